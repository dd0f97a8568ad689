// Backups: a database file copied while another desktop goes on writing
// (SQLite's online backup, started again when overtaken, at last in one
// step), checked before it takes its name; a server's database copied into a
// new file; both through qorvel-newdb too.

#include "data/backup.h"
#include "data/currentdb.h"
#include "data/schema.h"
#include "data/server.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

using namespace qorvel;
using qorvel::test::TestEnv;

namespace {

// What one run of the tool left behind; code is -1 when it did not start or crashed, so a test
// expecting 0 or 1 fails then.
struct Run {
    int code;
    QString out;
    QString err;
};

// Runs the qorvel-newdb program, whose path the build passes in as a macro, and waits up to two
// minutes for it to end.
Run NewDb(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(QORVEL_NEWDB), args);
    if (!p.waitForStarted()) return {-1, {}, {}};
    // Gives the tool an end of input at once, so it cannot sit waiting for something to be typed.
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// A file that cannot be opened gives the same empty result as an empty one, so compare it with
// content that is not empty.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Rows of a file, for comparing a copy with what it was copied from.
QList<QVariantList> FileRows(const QString& path, const QString& sql) {
    QList<QVariantList> out;
    const QString name = QStringLiteral("backup-read");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // Read-only, so reading cannot alter the copy under test, and a missing file fails to open
        // instead of being created empty.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        // This function returns a value, so QVERIFY, which returns without one, cannot be used; a
        // failure ends the whole run.
        if (!db.open()) qFatal("cannot open %s", qPrintable(path));
        QSqlQuery q(db);
        if (!q.exec(sql)) qFatal("%s", qPrintable(sql));
        while (q.next()) {
            QVariantList row;
            // Values become text but a null stays an invalid QVariant, so a null and an empty
            // string still count as different.
            for (int i = 0; i < q.record().count(); ++i)
                row << (q.isNull(i) ? QVariant() : q.value(i).toString());
            out << row;
        }
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

// Brings rows from the test's own connection into the form FileRows() gives. Drivers may return a
// number as an integer or as text; as strings both read "5".
QList<QVariantList> AsText(const QList<QVariantList>& rows) {
    QList<QVariantList> out;
    for (const QVariantList& r : rows) {
        QVariantList t;
        for (const QVariant& v : r)
            t << (v.isNull() ? QVariant() : v.toString());
        out << t;
    }
    return out;
}

// Rows in every kind of table: auto-numbers, a paper, answers, a lost number.
void Fill(TestEnv& env) {
    // Creates three types and then deletes the last, leaving the numbers 1 and 2 in use and 3
    // given but lost. The copy tests look for that 3 in sqlite_sequence, which the rows alone
    // would not reveal.
    for (int i = 1; i <= 3; ++i)
        env.exec(QStringLiteral("INSERT INTO 类型 (类型名称) VALUES (?)"),
                 {QStringLiteral("类%1").arg(i)});
    env.exec(QStringLiteral("DELETE FROM 类型 WHERE 类型名称 = '类3'"));
    env.exec(QStringLiteral("INSERT INTO 选择题 (题目, 答案, A, B, C, D, 难易度, 类型) "
                            "VALUES ('一加一', 'B', '1', '2', '3', '4', '容易', '类1')"));
    env.exec(QStringLiteral(
        "INSERT INTO 学生 (班级, 考号, 名称, 类型) VALUES ('一班', '1001', '张三', '类1')"));
    env.exec(QStringLiteral("INSERT INTO tblUser (userID, UserName, Password, UserLevel) "
                            "VALUES (1, 'admin', 'x', 1)"));
    // Two papers of one question each, so the catalogue checked in serverCopiedIntoAFile() must
    // show two names.
    for (const QString& paper : {QStringLiteral("乙卷"), QStringLiteral("甲卷")})
        env.exec(QStringLiteral("INSERT INTO 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, 类型) "
                                "VALUES (?, '选择题', 1, 5, '全部')"),
                 {paper});
    env.exec(
        QStringLiteral("INSERT INTO 试卷Log (试卷名称, 题目类型, 题目编号, 题目分值, 类型, 学生ID, "
                       "答案, 得分) VALUES ('甲卷', '选择题', 1, 5, '全部', '1001', 'B', '5')"));
}

// Each query sorts its rows, because the lists are compared place by place. Tests also pick
// entries by position, 4 for the papers and 5 for the log, so a query added before those shifts
// them.
const QStringList kCompared{
    QStringLiteral("SELECT ID, 类型名称 FROM 类型 ORDER BY ID"),
    QStringLiteral("SELECT ID, 题目, 答案, A, B, C, D, 难易度, 类型 FROM 选择题 ORDER BY ID"),
    QStringLiteral("SELECT 学生编号, 班级, 考号, 名称, 类型 FROM 学生 ORDER BY 学生编号"),
    QStringLiteral("SELECT userID, UserName, Password, UserLevel FROM tblUser ORDER BY userID"),
    QStringLiteral(
        "SELECT 试卷名称, 题目类型, 题目编号, 题目分值, 类型 FROM 试卷 ORDER BY 试卷名称"),
    QStringLiteral("SELECT 试卷名称, 学生ID, 答案, 得分 FROM 试卷Log ORDER BY 试卷名称"),
};

// The table name goes into the SQL text because a placeholder can stand for a value but not for a
// name.
qint64 Count(TestEnv& env, const QString& table) {
    return env.scalar(QStringLiteral("SELECT count(*) FROM [%1]").arg(table)).toLongLong();
}

} // namespace

class TestBackup : public QObject {
    Q_OBJECT

private:
    // Shared by most of the tests, which remove their copies when done. backupIsACheckedCopy()
    // expects its copy to be the sole file here, and a backup refuses a name already taken, so a
    // leftover would fail a later test or row.
    QTemporaryDir m_out;

private slots:
    void backupIsACheckedCopy() {
        // The tests are split by mode: those that back up a file are skipped when the environment
        // runs on a server, and those that copy from a server are skipped when it does not.
        if (TestEnv::serverMode()) QSKIP("a database file");
        TestEnv env;
        Fill(env);
        const QString dest = m_out.filePath(QStringLiteral("copy.mdb"));
        const BackupReport report = BackupDatabaseFile(env.dbPath(), dest);
        QVERIFY(report.pages > 0);
        QCOMPARE(report.bytes, QFileInfo(dest).size());
        // Nobody else writes during this copy, so it must finish without starting again.
        QCOMPARE(report.restarts, 0);
        // SQLite's integrity check answers with the single row "ok" when it finds nothing wrong.
        QCOMPARE(CheckDatabaseIntegrity(dest), QStringList{QStringLiteral("ok")});
        for (const QString& sql : kCompared)
            QCOMPARE(FileRows(dest, sql), AsText(env.rows(sql)));
        // The highest number left in the table is 2, so the 3 can only come from the sequence
        // being copied too; without it the copy would give 3 out a second time.
        QCOMPARE(
            FileRows(dest, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name='类型'")),
            (QList<QVariantList>{{QStringLiteral("3")}}));
        // Nothing but the copy is left beside it.
        QCOMPARE(QDir(m_out.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("copy.mdb")});
        QFile::remove(dest);
    }

    // Another desktop commits between two steps: the copy starts again and
    // holds what was committed; one that never stops is copied in one step.
    void backupWhileAnotherDesktopWrites_data() {
        QTest::addColumn<int>("writes");
        QTest::addColumn<int>("restarts");
        QTest::addColumn<bool>("oneStep");
        // Each write between steps costs one restart, and after the second the copy runs through.
        QTest::newRow("two writes") << 2 << 2 << false;
        // Far more writes than there are pauses, so one comes at each of them. After three
        // restarts the copy stops trying in steps and takes the file in one.
        QTest::newRow("never stops") << 1000000 << 3 << true;
    }
    void backupWhileAnotherDesktopWrites() {
        if (TestEnv::serverMode()) QSKIP("a database file");
        QFETCH(int, writes);
        QFETCH(int, restarts);
        QFETCH(bool, oneStep);
        TestEnv env;
        Fill(env);
        // Enough pages that a copy takes several steps.
        for (int i = 0; i < 200; ++i)
            env.exec(QStringLiteral("INSERT INTO 简答题 (题目, 答案) VALUES (?, ?)"),
                     {QString(300, QChar(u'题')), QString(300, QChar(u'答'))});
        int written = 0;
        BackupOptions options;
        // The 200 rows hold 600 characters each, three bytes apiece in UTF-8: some 360,000 bytes,
        // or about 88 pages of 4096 bytes. At 8 pages a step that makes about eleven steps, with
        // room for writes in between.
        options.pagesPerStep = 8;
        // Called by the copy between steps. It commits through the test's own connection, not the
        // one copying, which is what makes SQLite's online backup begin again. Once the row's
        // number of writes is reached it does nothing.
        options.betweenSteps = [&] {
            if (written >= writes) return;
            ++written;
            env.exec(QStringLiteral("INSERT INTO 简答题 (题目, 答案) VALUES ('新', '新')"));
        };
        const QString dest = m_out.filePath(QStringLiteral("busy.mdb"));
        const BackupReport report = BackupDatabaseFile(env.dbPath(), dest, options);
        QCOMPARE(report.restarts, restarts);
        QCOMPARE(report.oneStep, oneStep);
        QCOMPARE(CheckDatabaseIntegrity(dest), QStringList{QStringLiteral("ok")});
        // Every row committed before the last copy began is in it.
        QCOMPARE(FileRows(dest, QStringLiteral("SELECT count(*) FROM 简答题"))
                     .value(0)
                     .value(0)
                     .toLongLong(),
                 Count(env, QStringLiteral("简答题")));
        // The second row uses the same name and would be refused if this copy were still there.
        QFile::remove(dest);
    }

    void refusedBackupWritesNothing_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("reason");
        QTest::newRow("existing copy") << "existing" << QStringLiteral("文件已存在,不会覆盖");
        QTest::newRow("not ours") << "foreign" << QStringLiteral("不是本系统的数据库");
        QTest::newRow("no database") << "missing" << QStringLiteral("没有这个数据库文件");
        QTest::newRow("no folder") << "folder" << QStringLiteral("没有这个文件夹");
    }
    void refusedBackupWritesNothing() {
        if (TestEnv::serverMode()) QSKIP("a database file");
        QFETCH(QString, what);
        QFETCH(QString, reason);
        TestEnv env;
        // A folder of its own rather than the shared one, so that its listing before and after
        // shows exactly what the refused backup left.
        QTemporaryDir out;
        QString source = env.dbPath();
        QString dest = out.filePath(QStringLiteral("copy.mdb"));
        if (what == QLatin1String("existing")) {
            // The file is declared inside this block, so it is closed and its text written out
            // before the backup looks at it.
            QFile f(dest);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("yesterday");
        } else if (what == QLatin1String("foreign")) {
            // A sound SQLite file with one unrelated table, so the refusal has to come from what
            // it contains and not from its format.
            source = out.filePath(QStringLiteral("other.db"));
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            db.setDatabaseName(source);
            QVERIFY(db.open());
            QSqlQuery(db).exec(QStringLiteral("CREATE TABLE t (x)"));
            db.close();
            // Lets go of the last handle on the connection; removeDatabase() would otherwise find
            // it still in use.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("other"));
        } else if (what == QLatin1String("missing")) {
            source = out.filePath(QStringLiteral("none.mdb"));
        } else {
            // The folder "none" is not created, so the destination has nowhere to go.
            dest = out.filePath(QStringLiteral("none/copy.mdb"));
        }
        const QStringList before = QDir(out.path()).entryList(QDir::Files | QDir::Hidden);
        try {
            BackupDatabaseFile(source, dest);
            // Reached when no exception came; QFAIL records the failure and leaves the test.
            QFAIL("the backup was made");
        } catch (const DbError& e) {
            QVERIFY2(e.description().contains(reason), qPrintable(e.description()));
        }
        // Same names as before, hidden files included, so no half-made or temporary file remains
        // after a refusal.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), before);
        if (what == QLatin1String("existing")) QCOMPARE(ReadAll(dest), QByteArray("yesterday"));
    }

    void backupCommand() {
        if (TestEnv::serverMode()) QSKIP("a database file");
        TestEnv env;
        Fill(env);
        const QString dest = m_out.filePath(QStringLiteral("tool.mdb"));
        Run run = NewDb({QStringLiteral("--backup"), env.dbPath(), dest});
        QCOMPARE(run.code, 0);
        QVERIFY2(run.out.contains(QStringLiteral("已备份")), qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("完整性检查通过")), qPrintable(run.out));
        // Entry 4 lists the papers. One table is enough here, since backupIsACheckedCopy()
        // compares them all.
        QCOMPARE(FileRows(dest, kCompared.at(4)), AsText(env.rows(kCompared.at(4))));
        // Once more onto the same name: refused, said on standard error.
        run = NewDb({QStringLiteral("--backup"), env.dbPath(), dest});
        // A refusal ends with code 1 and leaves standard output empty, so a calling script can
        // tell it from a success by either.
        QCOMPARE(run.code, 1);
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.contains(QStringLiteral("不会覆盖")), qPrintable(run.err));
        QFile::remove(dest);
    }

    // The server's database into a new file, which then works as a file
    // made by qorvel-newdb does.
    void serverCopiedIntoAFile() {
        if (!TestEnv::serverMode()) QSKIP("a database on a server");
        TestEnv env;
        Fill(env);
        const QString dest = m_out.filePath(QStringLiteral("from-server.mdb"));
        QList<CopiedTable> copied;
        {
            // A second connection under its own name, closed and out of scope before the name is
            // removed. The same name can then be opened again further down.
            QSqlDatabase server = OpenServerConnection(env.server(), QStringLiteral("to-file"));
            copied = CopyServerToFile(server, dest);
            server.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("to-file"));
        QCOMPARE(CheckDatabaseIntegrity(dest), QStringList{QStringLiteral("ok")});
        // Each table's reported number of rows is held against a fresh count on the server, so the
        // report is checked as well as the data.
        for (const CopiedTable& t : std::as_const(copied))
            QCOMPARE(t.rows, Count(env, t.table));
        for (const QString& sql : kCompared)
            QCOMPARE(FileRows(dest, sql), AsText(env.rows(sql)));
        // The number the server gave and lost is not given again.
        QCOMPARE(
            FileRows(dest, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name='类型'")),
            (QList<QVariantList>{{QStringLiteral("3")}}));
        // The main list's catalogue is there, one row a paper, in name order.
        QCOMPARE(FileRows(dest, QStringLiteral("SELECT 试卷名称 FROM 试卷目录 ORDER BY 试卷名称")),
                 (QList<QVariantList>{{QStringLiteral("乙卷")}, {QStringLiteral("甲卷")}}));
        // Once more onto the same name: refused.
        {
            QSqlDatabase server = OpenServerConnection(env.server(), QStringLiteral("to-file"));
            QVERIFY_THROWS_EXCEPTION(DbError, CopyServerToFile(server, dest));
            server.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("to-file"));

        // The tool does the same and says what it copied, no password shown.
        const QString tool = m_out.filePath(QStringLiteral("tool-server.mdb"));
        // The made-up password in the connection text is there to be looked for: it must not turn
        // up in what the tool prints to standard output.
        const Run run =
            NewDb({QStringLiteral("--server"), env.server() + QStringLiteral(" password=geheim"),
                   QStringLiteral("--to"), tool});
        QCOMPARE(run.code, 0);
        // Fill() puts a single row in this table.
        QVERIFY2(run.out.contains(QStringLiteral("试卷Log: 1 行")), qPrintable(run.out));
        QVERIFY(!run.out.contains(QStringLiteral("geheim")));
        QCOMPARE(FileRows(tool, kCompared.at(5)), AsText(env.rows(kCompared.at(5))));
        QFile::remove(dest);
        QFile::remove(tool);
    }

    // A server whose upgrade had to leave a people key out (two students of
    // one exam number but for letter case): the copy takes every row, leaves
    // that key out of the file too and names the rows; the other keys are
    // made, and the file upgrades as one made so would.
    void serverRowsBreakingAKeyCopied() {
        if (!TestEnv::serverMode()) QSKIP("a database on a server");
        TestEnv env;
        // The two numbers below count as the same under the unique key, so the key has to be gone
        // before both can be inserted.
        env.withoutPeopleKeys();
        for (const char* number : {"A0010001", "a0010001"})
            env.exec(QStringLiteral("INSERT INTO 学生 (考号, 名称) VALUES (?, '重号')"),
                     {QString::fromLatin1(number)});
        const QString dest = m_out.filePath(QStringLiteral("breaking.mdb"));
        QStringList notes;
        {
            QSqlDatabase server = OpenServerConnection(env.server(), QStringLiteral("to-file"));
            // The third argument collects remarks on keys that were made or left out; the copy
            // itself goes through without an exception.
            CopyServerToFile(server, dest, &notes);
            server.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("to-file"));
        // Sorted by the students' own numbers, so the rows come in the order they were inserted,
        // both spellings unchanged.
        QCOMPARE(FileRows(dest, QStringLiteral("SELECT 考号 FROM 学生 ORDER BY 学生编号")),
                 (QList<QVariantList>{{QStringLiteral("A0010001")}, {QStringLiteral("a0010001")}}));
        const QString joined = notes.join(QLatin1Char('\n'));
        // The note names the key and counts the two spellings as one value with 2 rows, which
        // tells the user what to look for.
        QVERIFY2(joined.contains(QStringLiteral("唯一键 学生_考号 (学生.考号) 没有建立")) &&
                     joined.contains(QStringLiteral("「A0010001」有 2 行")),
                 qPrintable(joined));
        QVERIFY2(joined.contains(QStringLiteral("新增唯一键 教师_教师名称")), qPrintable(joined));
        // The second column is 1 for a unique index and 0 for another. Both names are found, so
        // the key on exam numbers still has an index under its name, just not a unique one, while
        // the teachers' key is unique.
        QCOMPARE(FileRows(dest, QStringLiteral(
                                    "SELECT name, sql LIKE 'CREATE UNIQUE%' FROM sqlite_master "
                                    "WHERE name IN ('学生_考号', '教师_教师名称') ORDER BY name")),
                 (QList<QVariantList>{{QStringLiteral("学生_考号"), QStringLiteral("0")},
                                      {QStringLiteral("教师_教师名称"), QStringLiteral("1")}}));
        // Rows that still break the key do not make the upgrade fail: it ends with 0 and names the
        // missing key again.
        const Run upgrade = NewDb({QStringLiteral("--upgrade"), dest});
        QCOMPARE(upgrade.code, 0);
        QVERIFY2(upgrade.out.contains(QStringLiteral("唯一键 学生_考号 (学生.考号) 没有建立")),
                 qPrintable(upgrade.out));
        QFile::remove(dest);
    }
};

QTEST_MAIN(TestBackup)
#include "tst_data_backup.moc"
