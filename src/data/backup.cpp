#include "data/backup.h"

#include "data/currentdb.h"
#include "data/dberror.h"
#include "data/query.h"
#include "data/schema.h"
#include "data/sqlutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(QORVEL_HAVE_SQLITE3)
#include <sqlite3.h>
#endif

namespace qorvel {

namespace {

QString SystemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// A free name beside dest for the copy being made.
QString TemporaryBeside(const QString& dest) {
    const QFileInfo info(dest);
    QByteArray name = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") +
                                        info.fileName() + QStringLiteral(".part-XXXXXX"));
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        throw DbError(QStringLiteral("无法在 %1 中新建文件: %2")
                          .arg(QDir::toNativeSeparators(info.absolutePath()), SystemError(errno)));
    ::close(fd);
    return QFile::decodeName(name);
}

void RefuseExisting(const QString& dest) {
    if (QFileInfo::exists(dest) || QFileInfo(dest).isSymLink())
        throw DbError(QStringLiteral("文件已存在,不会覆盖: ") + dest);
    if (!QFileInfo(QFileInfo(dest).absolutePath()).isDir())
        throw DbError(QStringLiteral("没有这个文件夹: ") + QFileInfo(dest).absolutePath());
}

// The checked copy takes dest's name, never replacing a file that appeared
// there meanwhile.
void MoveIntoPlace(const QString& temp, const QString& dest) {
    const QByteArray from = QFile::encodeName(temp);
    const QByteArray to = QFile::encodeName(QFileInfo(dest).absoluteFilePath());
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return;
    }
    const int code = errno;
    if (code == EEXIST) throw DbError(QStringLiteral("文件已存在,不会覆盖: ") + dest);
    // A file system without hard links (a share): the name was free a moment ago.
    if ((code == EPERM || code == EOPNOTSUPP || code == ENOSYS) && !QFileInfo::exists(dest) &&
        ::rename(from.constData(), to.constData()) == 0)
        return;
    throw DbError(QStringLiteral("无法写入 %1: %2").arg(dest, SystemError(code)));
}

// SQLite's integrity check, and our tables in it.
void CheckCopy(const QString& path) {
    const QStringList found = CheckDatabaseIntegrity(path);
    if (found != QStringList{QStringLiteral("ok")})
        throw DbError(QStringLiteral("副本未通过完整性检查: ") + found.join(QStringLiteral("; ")));
    const QString name = QStringLiteral("qorvel-backup-check");
    bool ours = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            ours = q.exec(QStringLiteral(
                       "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='试卷'")) &&
                   q.next() && q.value(0).toInt() > 0;
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!ours) throw DbError(QStringLiteral("副本中没有本系统的表"));
}

class RemoveUnlessKept {
public:
    explicit RemoveUnlessKept(QString path) : m_path(std::move(path)) {}
    ~RemoveUnlessKept() {
        if (m_kept) return;
        QFile::remove(m_path);
        QFile::remove(m_path + QStringLiteral("-journal"));
    }
    RemoveUnlessKept(const RemoveUnlessKept&) = delete;
    RemoveUnlessKept& operator=(const RemoveUnlessKept&) = delete;
    void keep() { m_kept = true; }

private:
    QString m_path;
    bool m_kept = false;
};

#if defined(QORVEL_HAVE_SQLITE3)
struct Handle {
    sqlite3* db = nullptr;
    ~Handle() { sqlite3_close_v2(db); }
};

[[noreturn]] void ThrowSqlite(sqlite3* db, const QString& what) {
    throw DbError(what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db)),
                  sqlite3_errcode(db) == SQLITE_BUSY || sqlite3_errcode(db) == SQLITE_LOCKED);
}
#endif

constexpr int kBusyTimeoutMs = 5000;
// A database busy this long without a step getting through is given up.
constexpr int kGiveUpMs = 120000;

} // namespace

BackupReport BackupDatabaseFile(const QString& source, const QString& dest,
                                const BackupOptions& options) {
    const QString from = QFileInfo(source).absoluteFilePath();
    if (!QFileInfo(from).isFile()) throw DbError(QStringLiteral("没有这个数据库文件: ") + from);
    const QString problem = DatabaseFileProblem(from);
    if (!problem.isEmpty()) throw DbError(problem);
    RefuseExisting(dest);
#if defined(QORVEL_HAVE_SQLITE3)
    Handle src;
    // Read and write if the file allows (an interrupted write's journal is
    // then rolled back as every desktop would); otherwise read only.
    if (sqlite3_open_v2(QFile::encodeName(from).constData(), &src.db, SQLITE_OPEN_READWRITE,
                        nullptr) != SQLITE_OK)
        ThrowSqlite(src.db, QStringLiteral("无法打开 ") + from);
    sqlite3_busy_timeout(src.db, kBusyTimeoutMs);
    {
        // The file must be one of ours before anything is copied.
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(
                src.db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='试卷'", -1,
                &st, nullptr) != SQLITE_OK)
            ThrowSqlite(src.db, QStringLiteral("无法读取 ") + from);
        const bool ours = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) > 0;
        sqlite3_finalize(st);
        if (!ours) throw DbError(QStringLiteral("该文件不是本系统的数据库"));
    }

    const QString temp = TemporaryBeside(dest);
    RemoveUnlessKept cleanup(temp);
    BackupReport report;
    {
        Handle copy;
        if (sqlite3_open_v2(QFile::encodeName(temp).constData(), &copy.db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            ThrowSqlite(copy.db, QStringLiteral("无法新建 ") + temp);
        sqlite3_backup* backup = sqlite3_backup_init(copy.db, "main", src.db, "main");
        if (!backup) ThrowSqlite(copy.db, QStringLiteral("无法开始备份"));
        int busyMs = 0;
        int lastRemaining = -1;
        int rc = SQLITE_OK;
        for (;;) {
            report.oneStep = report.restarts >= options.restartsBeforeOneStep;
            rc = sqlite3_backup_step(backup, report.oneStep ? -1 : qMax(1, options.pagesPerStep));
            if (rc == SQLITE_DONE) break;
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
                // Another desktop is writing: its commit is a moment away.
                if ((busyMs += 20) > kGiveUpMs) break;
                QThread::msleep(20);
                continue;
            }
            if (rc != SQLITE_OK) break;
            busyMs = 0;
            const int remaining = sqlite3_backup_remaining(backup);
            // No fewer left than before: another desktop wrote, the copy began anew.
            if (lastRemaining >= 0 && remaining >= lastRemaining) ++report.restarts;
            lastRemaining = remaining;
            if (options.betweenSteps) options.betweenSteps();
        }
        report.pages = sqlite3_backup_pagecount(backup);
        const int finished = sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE || finished != SQLITE_OK) {
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                throw DbError(QStringLiteral("数据库一直忙,无法完成备份,请稍后再试"), true);
            ThrowSqlite(copy.db, QStringLiteral("备份失败"));
        }
    }
    CheckCopy(temp);
    // The copy may be read by whoever may read the database, as far as the
    // user's umask allows.
    struct stat st {};
    if (::stat(QFile::encodeName(from).constData(), &st) == 0) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(QFile::encodeName(temp).constData(), st.st_mode & 0666 & ~mask);
    }
    report.bytes = QFileInfo(temp).size();
    MoveIntoPlace(temp, dest);
    cleanup.keep();
    return report;
#else
    (void)options;
    throw DbError(QStringLiteral("本程序编译时没有 SQLite 的开发文件 (libsqlite3-dev),无法备份"));
#endif
}

QList<CopiedTable> CopyServerToFile(const QSqlDatabase& server, const QString& dest,
                                    QStringList* notes) {
    RefuseExisting(dest);
    const QString temp = TemporaryBeside(dest);
    RemoveUnlessKept cleanup(temp);
    QFile::remove(temp); // the file is made by SQLite, as a new database
    const QString name = QStringLiteral("qorvel-server-to-file");
    QList<CopiedTable> copied;
    QString failure;
    {
        QSqlDatabase file;
        const auto serverExec = [&](const QString& sql) { Query(server, sql).exec(); };
        const auto fileExec = [&](const QString& sql, const QVariantList& values = {}) {
            QSqlQuery q(file);
            if (!q.prepare(sql)) ThrowSqlError(q.lastError());
            ExecBound(q, values);
            q.finish();
        };
        try {
            file = OpenSqliteConnection(temp, name);
            // One snapshot of the server: desktops writing meanwhile change
            // nothing of what is copied.
            serverExec(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
            fileExec(QStringLiteral("BEGIN IMMEDIATE"));
            // The people keys come after the rows: a server whose rows break
            // one (its upgrade left the key out) is copied all the same, and
            // the file leaves that key out too.
            for (const QString& statement : schema::FileStatements(false))
                fileExec(statement);
            for (const schema::Table& t : schema::Tables()) {
                if (t.savedQuery) continue;
                // A database made by an earlier version may lack a table.
                if (!ServerTableExists(server, t.name)) continue;
                CopiedTable done{t.name, 0};
                QStringList quoted, bracketed, marks;
                QString autoCol;
                for (const schema::Column& c : t.columns) {
                    quoted << QLatin1Char('"') + c.name + QLatin1Char('"');
                    bracketed << QLatin1Char('[') + c.name + QLatin1Char(']');
                    marks << QStringLiteral("?");
                    if (c.type == schema::Type::AutoNumber) autoCol = c.name;
                }
                Query read(server, QStringLiteral("SELECT ") + quoted.join(QLatin1Char(',')) +
                                       QStringLiteral(" FROM \"") + t.name +
                                       QStringLiteral("\" ORDER BY rowid"));
                read.exec();
                QSqlQuery write(file);
                if (!write.prepare(QStringLiteral("INSERT INTO [") + t.name +
                                   QStringLiteral("] (") + bracketed.join(QLatin1Char(',')) +
                                   QStringLiteral(") VALUES (") + marks.join(QLatin1Char(',')) +
                                   QLatin1Char(')')))
                    ThrowSqlError(write.lastError());
                while (read.next()) {
                    QVariantList row;
                    for (int i = 0; i < t.columns.size(); ++i)
                        row << read.value(i);
                    ExecBound(write, row);
                    ++done.rows;
                }
                write.finish();
                if (!autoCol.isEmpty()) {
                    // Numbers the server gave and lost with their rows are not
                    // given again by the file either.
                    Query seq(server,
                              QStringLiteral("SELECT coalesce(pg_sequence_last_value("
                                             "pg_get_serial_sequence($1, $2)::regclass), 0)"));
                    seq.exec({QString(QLatin1Char('"') + t.name + QLatin1Char('"')), autoCol});
                    const qint64 highest = seq.next() ? seq.value(0).toLongLong() : 0;
                    seq.finish();
                    if (highest > 0) {
                        fileExec(QStringLiteral(
                                     "UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = ?"),
                                 {highest, t.name});
                        fileExec(
                            QStringLiteral(
                                "INSERT INTO sqlite_sequence (name, seq) SELECT ?, ? "
                                "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = ?)"),
                            {t.name, highest, t.name});
                    }
                }
                copied << done;
            }
            QStringList unmade;
            const QStringList keys = schema::MakeFilePeopleKeys(file, unmade);
            if (notes) *notes << keys << unmade;
            fileExec(QStringLiteral("COMMIT"));
            serverExec(QStringLiteral("COMMIT"));
        } catch (const DbError& e) {
            failure = e.description();
            try {
                serverExec(QStringLiteral("ROLLBACK"));
            } catch (const DbError&) {
                // The connection went: so did its transaction.
            }
        }
        if (file.isOpen()) file.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!failure.isEmpty()) throw DbError(failure);
    CheckCopy(temp);
    MoveIntoPlace(temp, dest);
    cleanup.keep();
    return copied;
}

} // namespace qorvel
