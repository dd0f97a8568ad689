// qorvel-exchange: spreadsheets in and out for scripted use; --help lists the
// commands. Without --db the database is the server named under
// DatabaseServer in UserDefault.ini beside the program, else Data.mdb beside
// it, else the path stored in UserDefault.ini. An import with refused rows
// writes nothing, lists them on standard error and exits with 2;
// --skip-refused writes the accepted rows and still exits with 2; --dry-run
// shows what would be written and writes nothing. Other failures exit with 1.

#include "base/settings.h"
#include "cli.h"
#include "data/currentdb.h"
#include "data/server.h"
#include "data/sqlutil.h"
#include "exchange/connection.h"
#include "exchange/exporter.h"
#include "exchange/importer.h"
#include "exportpaper.h"
#include "markcommands.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlQuery>

#include <functional>
#include <memory>

using namespace qorvel;
using namespace qorvel::exchange;

namespace {

constexpr int kFailed = 1;
constexpr int kRefused = 2;

using cli::Err;
using cli::Out;

const char* kTool = "qorvel-exchange";

const QString& UsageText() {
    static const QString text = QStringLiteral(
        "用法:\n"
        "  qorvel-exchange import questions|students|teachers FILE [--db PATH]\n"
        "                  [--skip-refused] [--dry-run] [--add-names] [--add-again]\n"
        "  qorvel-exchange export questions FILE [--db PATH] [--encoding utf-8|gb18030]\n"
        "  qorvel-exchange export marks PAPER FILE [--db PATH] [--by-class] [--encoding ...]\n"
        "  qorvel-exchange export template questions|students|teachers FILE [--db PATH]\n"
        "  qorvel-exchange export paper PAPER FILE [--db PATH] [--key]\n"
        "  qorvel-exchange export stats PAPER FILE [--db PATH]\n"
        "  qorvel-exchange mark PAPER [--db PATH]\n"
        "  qorvel-exchange --help | --version\n"
        "\n"
        "FILE: .xlsx .xls .ods .csv; 导入试题另可用 Aiken、GIFT 格式的 .txt .gift。\n"
        "  --db PATH       数据库文件(默认: UserDefault.ini 中的服务器或 Data.mdb)\n"
        "  --skip-refused  有被拒绝的行时仍写入其余的行(退出码仍为 2)\n"
        "  --dry-run       只显示将写入什么,不写入任何数据\n"
        "  --add-names     把行中用到而类型、班级、学校表中没有的名称加入这些表\n"
        "  --add-again     题库中已有的相同题目(同类型、同题目)也再导入一次\n"
        "  --by-class      成绩单中每个班级另有一张工作表\n"
        "  --key           导出试卷的答案(.pdf .odt .docx)\n"
        "  --encoding E    CSV 的编码: utf-8(带 BOM,默认)或 gb18030\n"
        "退出码: 0 成功; 1 失败; 2 有被拒绝的行。");
    return text;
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

struct ImportRun {
    bool skipRefused = false;
    bool dryRun = false;
    ImportOptions options;
};

int Import(Connection& db, Target target, const QString& file, const ImportRun& run) {
    const Workbook book = ReadWorkbook(file);
    const ImportPlan plan = PlanImport(target, book, LoadExisting(db, target));
    for (const Refusal& n : plan.notes)
        Err(QStringLiteral("提示: ") + DescribeRefusal(n));
    for (const TableRows& t : plan.tables)
        for (int r = 0; r < t.rows.size(); ++r)
            if (!t.warnings.at(r).isEmpty())
                Err(QStringLiteral("注意: ") +
                    DescribeRefusal({t.origins.at(r).sheet, t.origins.at(r).row,
                                     t.warnings.at(r).join(QStringLiteral("; "))}));
    for (const Refusal& r : plan.refused)
        Err(DescribeRefusal(r));
    if (plan.inBank() > 0)
        Err(QStringLiteral("题库中已有其中 %1 道题(同类型、同题目),%2")
                .arg(plan.inBank())
                .arg(run.options.addAgain ? QStringLiteral("按 --add-again 再次导入")
                                          : QStringLiteral("不再导入(--add-again 可再次导入)")));
    const QString missing = DescribeMissingNames(plan);
    if (!missing.isEmpty())
        Err(QStringLiteral("表中没有的名称: ") + missing +
            (run.options.addMissingNames ? QStringLiteral(",按 --add-names 加入")
                                         : QStringLiteral("(--add-names 可加入)")));
    if (!plan.refused.isEmpty() && !run.skipRefused) {
        Err(QStringLiteral("拒绝 %1 行,没有写入任何数据").arg(plan.refused.size()));
        return kRefused;
    }
    if (run.dryRun) {
        Out(QStringLiteral("将导入: ") + DescribeWrite(plan, run.options) +
            QStringLiteral("(试运行,没有写入任何数据)"));
    } else {
        WritePlan(db, plan, run.options);
        Out(QStringLiteral("已导入: ") + DescribeWrite(plan, run.options));
    }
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
            throw DbError(QStringLiteral("该数据库不是本系统的数据库: ") +
                          ConnInfoForDisplay(conninfo));
        }
    }
    ~ServerConnection() override { Close(); }
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;
    QSqlDatabase database() override { return QSqlDatabase::database(m_name, false); }
    void transaction(const std::function<void()>& work) override {
        ConnectionTransaction(database(), work);
    }

private:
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
    cli::Arguments args(QCoreApplication::arguments().mid(1));
    if (const auto done = cli::Standard(args, kTool, UsageText())) return *done;
    const QString dbPath = args.value(QStringLiteral("--db")).value_or(QString());
    ImportRun run;
    run.skipRefused = args.flag(QStringLiteral("--skip-refused"));
    run.dryRun = args.flag(QStringLiteral("--dry-run"));
    run.options.addMissingNames = args.flag(QStringLiteral("--add-names"));
    run.options.addAgain = args.flag(QStringLiteral("--add-again"));
    MarkOptions marks;
    marks.byClass = args.flag(QStringLiteral("--by-class"));
    CsvEncoding encoding = CsvEncoding::Utf8Bom;
    if (const auto e = args.value(QStringLiteral("--encoding"))) {
        if (e->compare(QLatin1String("gb18030"), Qt::CaseInsensitive) == 0)
            encoding = CsvEncoding::Gb18030;
        else if (e->compare(QLatin1String("utf-8"), Qt::CaseInsensitive) != 0 &&
                 e->compare(QLatin1String("utf8"), Qt::CaseInsensitive) != 0)
            return cli::UsageError(kTool, QStringLiteral("未知的编码: ") + *e +
                                              QStringLiteral("(可用 utf-8 或 gb18030)"));
    }
    const bool key = args.flag(QStringLiteral("--key"));
    if (!args.error().isEmpty()) return cli::UsageError(kTool, args.error());
    const QStringList words = args.words();
    const QString verb = words.value(0);
    const QString what = words.value(1);
    // The command is known before a database is opened for it.
    std::function<int(Connection&)> command;
    if (verb == QLatin1String("import") && words.size() == 3) {
        const auto target = TargetNamed(what);
        if (!target) return cli::UsageError(kTool, QStringLiteral("不能导入: ") + what);
        command = [&, target](Connection& db) { return Import(db, *target, words.at(2), run); };
    } else if (verb == QLatin1String("export") && what == QLatin1String("questions") &&
               words.size() == 3) {
        command = [&](Connection& db) {
            const QString file = words.at(2);
            const bool csv =
                QFileInfo(file).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0;
            for (const QString& f : SaveBook(file, BankBook(db, csv), {}, encoding))
                Out(QStringLiteral("已写入 ") + f);
            return 0;
        };
    } else if (verb == QLatin1String("export") && what == QLatin1String("marks") &&
               words.size() == 4) {
        command = [&](Connection& db) {
            // Read here: reading a setting keeps its default in the tool's
            // settings file, which no other command should change.
            marks.passPercent = PassPercent();
            for (const QString& f :
                 SaveBook(words.at(3), MarkBook(db, words.at(2), marks), {}, encoding))
                Out(QStringLiteral("已写入 ") + f);
            return 0;
        };
    } else if ((verb == QLatin1String("mark") && words.size() == 2) ||
               (verb == QLatin1String("export") && what == QLatin1String("stats") &&
                words.size() == 4)) {
        command = [&](Connection& db) { return RunMarkCommand(db, words).value_or(kFailed); };
    } else if (verb == QLatin1String("export") && what == QLatin1String("paper")) {
        // Opens the database itself, with an office of its own.
    } else if (verb == QLatin1String("export") && what == QLatin1String("template") &&
               words.size() == 4) {
        const auto target = TargetNamed(words.at(2));
        if (!target) return cli::UsageError(kTool, QStringLiteral("没有这种模板: ") + words.at(2));
        command = [&, target](Connection& db) {
            for (const QString& f : SaveBook(words.at(3), TemplateBook(db, *target), {}, encoding))
                Out(QStringLiteral("已写入 ") + f);
            return 0;
        };
    } else {
        return cli::UsageError(kTool, words.isEmpty() ? QStringLiteral("缺少命令")
                                                      : QStringLiteral("无法理解的命令: ") +
                                                            words.join(QLatin1Char(' ')));
    }

    if (key && !(verb == QLatin1String("export") && what == QLatin1String("paper")))
        return cli::UsageError(kTool, QStringLiteral("选项 --key 只用于 export paper"));

    const QString server = dbPath.isEmpty()
                               ? ReadSetting(QString::fromLatin1(kDatabaseServerKey)).trimmed()
                               : QString();
    const QString path = server.isEmpty() ? DatabasePath(dbPath) : server;
    if (verb == QLatin1String("export") && what == QLatin1String("paper")) {
        return ExportPaperCommand(words.mid(2), key, path, !server.isEmpty());
    }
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
        return command(*opened);
    } catch (const ExchangeError& e) {
        Err(e.message());
    } catch (const DbError& e) {
        // The server's reason may quote the connection string.
        Err(QStringLiteral("数据库错误: ") + ConnInfoForDisplay(e.description()));
    } catch (const std::exception& e) {
        Err(QString::fromUtf8(e.what()));
    }
    return kFailed;
}
