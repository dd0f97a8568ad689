// qorvel-exchange: spreadsheets in and out for scripted use.
//   qorvel-exchange import questions|students|teachers FILE [--db PATH] [--skip-refused]
//   qorvel-exchange export questions FILE [--db PATH]
//   qorvel-exchange export marks PAPER FILE [--db PATH]
// Without --db the database is Data.mdb beside the program, else the path
// stored in UserDefault.ini. An import with refused rows writes nothing,
// lists them on standard error and exits with 2; --skip-refused writes the
// accepted rows and still exits with 2. Other failures exit with 1.

#include "base/settings.h"
#include "data/currentdb.h"
#include "data/dialect.h"
#include "data/server.h"
#include "data/sqlutil.h"
#include "exchange/connection.h"
#include "exchange/exporter.h"
#include "exchange/importer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlQuery>

#include <memory>

#include <iostream>

using namespace qorvel;
using namespace qorvel::exchange;

namespace {

constexpr int kFailed = 1;
constexpr int kRefused = 2;

void Out(const QString& s) {
    std::cout << s.toStdString() << std::endl;
}
void Err(const QString& s) {
    std::cerr << s.toStdString() << std::endl;
}

int Usage() {
    Err(QStringLiteral(
        "用法:\n"
        "  qorvel-exchange import questions|students|teachers FILE [--db PATH] [--skip-refused]\n"
        "  qorvel-exchange export questions FILE [--db PATH]\n"
        "  qorvel-exchange export marks PAPER FILE [--db PATH]"));
    return kFailed;
}

QString DatabasePath(const QString& given) {
    if (!given.isEmpty()) return given;
    const QString local = AppFolder() + QStringLiteral("Data.mdb");
    if (!IsInstalled() && QFileInfo(local).isFile()) return local;
    return ReadSetting(QStringLiteral("DataBaseFilePath"));
}

std::optional<Target> TargetNamed(const QString& name) {
    if (name == QLatin1String("questions")) return Target::Questions;
    if (name == QLatin1String("students")) return Target::Students;
    if (name == QLatin1String("teachers")) return Target::Teachers;
    return std::nullopt;
}

int Import(Connection& db, Target target, const QString& file, bool skipRefused) {
    const Workbook book = ReadWorkbook(file);
    const ImportPlan plan = PlanImport(target, book, LoadExisting(db, target));
    for (const Refusal& r : plan.refused)
        Err(DescribeRefusal(r));
    if (!plan.refused.isEmpty() && !skipRefused) {
        Err(QStringLiteral("拒绝 %1 行,没有写入任何数据").arg(plan.refused.size()));
        return kRefused;
    }
    WritePlan(db, plan);
    Out(QStringLiteral("已导入: ") + DescribeAccepted(plan));
    if (!plan.refused.isEmpty()) {
        Err(QStringLiteral("拒绝 %1 行").arg(plan.refused.size()));
        return kRefused;
    }
    return 0;
}

// The server named under DatabaseServer in UserDefault.ini beside the tool.
class ServerConnection : public Connection {
public:
    explicit ServerConnection(const QString& conninfo) {
        OpenServerConnection(conninfo, m_name);
        if (!ServerHasSchema(database())) {
            Close();
            throw DbError(QStringLiteral("该数据库不是本系统的数据库: ") + conninfo);
        }
    }
    ~ServerConnection() override { Close(); }
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;
    QSqlDatabase database() override { return QSqlDatabase::database(m_name, false); }
    void transaction(const std::function<void()>& work) override {
        const QSqlDatabase db = database();
        Exec(db, QStringLiteral("BEGIN"));
        try {
            work();
            Exec(db, QStringLiteral("COMMIT"));
        } catch (...) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("ROLLBACK"));
            throw;
        }
    }

private:
    static void Exec(const QSqlDatabase& db, const QString& sql) {
        QSqlQuery q(db);
        if (!q.exec(sql)) ThrowSqlError(q.lastError());
    }
    void Close() {
        if (!QSqlDatabase::contains(m_name)) return;
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            if (db.isOpen()) db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    QString m_name = QStringLiteral("qorvel-exchange-server");
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    QString dbPath;
    const qsizetype at = args.indexOf(QStringLiteral("--db"));
    if (at >= 0) {
        if (at + 1 >= args.size()) return Usage();
        dbPath = args.at(at + 1);
        args.remove(at, 2);
    }
    const bool skipRefused = args.removeAll(QStringLiteral("--skip-refused")) > 0;
    if (args.size() < 3) return Usage();
    const QString verb = args.at(0);
    const QString what = args.at(1);

    const QString server =
        dbPath.isEmpty() ? ReadSetting(QString::fromLatin1(kDatabaseServerKey)).trimmed() : QString();
    const QString path = server.isEmpty() ? DatabasePath(dbPath) : server;
    if (path.isEmpty()) {
        Err(QStringLiteral("找不到数据库,请用 --db 指定 Data.mdb 的位置"));
        return kFailed;
    }
    try {
        std::unique_ptr<Connection> opened;
        if (server.isEmpty())
            opened = std::make_unique<FileConnection>(path);
        else
            opened = std::make_unique<ServerConnection>(server);
        Connection& db = *opened;
        if (verb == QLatin1String("import") && args.size() == 3) {
            const auto target = TargetNamed(what);
            if (!target) return Usage();
            return Import(db, *target, args.at(2), skipRefused);
        }
        if (verb == QLatin1String("export") && what == QLatin1String("questions") &&
            args.size() == 3) {
            const QString file = args.at(2);
            const bool csv = QFileInfo(file).suffix().compare(QLatin1String("csv"),
                                                              Qt::CaseInsensitive) == 0;
            for (const QString& f : SaveBook(file, BankBook(db, csv)))
                Out(QStringLiteral("已写入 ") + f);
            return 0;
        }
        if (verb == QLatin1String("export") && what == QLatin1String("marks") &&
            args.size() == 4) {
            for (const QString& f : SaveBook(args.at(3), MarkBook(db, args.at(2))))
                Out(QStringLiteral("已写入 ") + f);
            return 0;
        }
        return Usage();
    } catch (const ExchangeError& e) {
        Err(e.message());
    } catch (const DbError& e) {
        Err(QStringLiteral("数据库错误: ") + e.description());
    } catch (const std::exception& e) {
        Err(QString::fromUtf8(e.what()));
    }
    return kFailed;
}
