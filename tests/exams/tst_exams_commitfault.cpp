// The engine reports an I/O error from a commit that has taken effect (the
// journal is gone, so the file holds the new values): a submission whose
// answer or mark is stored is not reported as failed, and one that was not
// stored still is.

#include "data/currentdb.h"
#include "exams/answers.h"
#include "examseed.h"

#include <QtTest>

#include <sqlite3.h>

using namespace qorvel;
using namespace qorvel::test;

namespace {

// The default file system with a fault: the next deletion of a journal fails,
// after the file was deleted (the commit took effect) or instead of it (the
// journal stays hot and the next reader rolls the transaction back).
enum class Fault { None, AfterCommit, BeforeCommit };
Fault g_fault = Fault::None;
sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_shim;

int FaultyDelete(sqlite3_vfs*, const char* path, int syncDir) {
    const Fault fault = g_fault;
    if (fault == Fault::None || !QByteArray(path).endsWith("-journal"))
        return g_real->xDelete(g_real, path, syncDir);
    g_fault = Fault::None;
    if (fault == Fault::AfterCommit) g_real->xDelete(g_real, path, syncDir);
    return SQLITE_IOERR_DELETE;
}

} // namespace

class TestCommitFault : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        g_real = sqlite3_vfs_find(nullptr);
        QVERIFY(g_real != nullptr);
        g_shim = *g_real;
        g_shim.zName = "qorvel-faulty";
        g_shim.xDelete = &FaultyDelete;
        QCOMPARE(sqlite3_vfs_register(&g_shim, 1), SQLITE_OK);
    }
    void cleanupTestCase() { sqlite3_vfs_unregister(&g_shim); }

    void submissions_data() {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("mark");
        QTest::addColumn<bool>("committed");
        QTest::newRow("new answer, committed") << false << false << true;
        QTest::newRow("changed answer, committed") << true << false << true;
        QTest::newRow("mark, committed") << true << true << true;
        QTest::newRow("new answer, rolled back") << false << false << false;
        QTest::newRow("changed answer, rolled back") << true << false << false;
        QTest::newRow("mark, rolled back") << true << true << false;
    }

    void submissions() {
        QFETCH(bool, existing);
        QFETCH(bool, mark);
        QFETCH(bool, committed);
        TestEnv env;
        SeedPaper(env);
        const QString kind = QStringLiteral("简答题");
        if (existing) AddAnswer(env, kStudent1, kind, 3, QStringLiteral("旧答案"));
        (void)CurrentDb();
        g_fault = committed ? Fault::AfterCommit : Fault::BeforeCommit;
        bool refused = false;
        bool marked = false;
        try {
            if (mark)
                marked = SubmitMark(kPaper, kStudent1, kind, 3, QStringLiteral("4.5"));
            else
                SubmitAnswer(kPaper, kStudent1, kind, 3, QStringLiteral("新答案"));
        } catch (const DbError&) {
            refused = true;
        }
        QCOMPARE(g_fault, Fault::None); // the fault did strike
        QCOMPARE(refused, !committed);
        if (mark && committed) QVERIFY(marked);
        // What a fresh look at the file finds.
        const QVariant stored =
            env.scalar(QStringLiteral("SELECT %1 FROM 试卷Log WHERE 学生ID=? AND 题目编号=3")
                           .arg(mark ? QStringLiteral("得分") : QStringLiteral("答案")),
                       {kStudent1});
        const QVariant before = mark       ? QVariant()
                                : existing ? QVariant(QStringLiteral("旧答案"))
                                           : QVariant();
        QCOMPARE(stored, committed
                             ? QVariant(mark ? QStringLiteral("4.5") : QStringLiteral("新答案"))
                             : before);
        if (committed && !mark)
            QCOMPARE(env.scalar(QStringLiteral("SELECT 题目分值 FROM 试卷Log WHERE 学生ID=?"),
                                {kStudent1})
                         .toInt(),
                     5);
        // And the next submission goes through as usual.
        SubmitAnswer(kPaper, kStudent1, kind, 4, QStringLiteral("下一题"));
        QCOMPARE(StoredAnswer(kPaper, kStudent1, kind, 4), QStringLiteral("下一题"));
    }
};

QTEST_MAIN(TestCommitFault)
#include "tst_exams_commitfault.moc"
