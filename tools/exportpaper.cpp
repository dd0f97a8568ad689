// The paper document writer run from the command line: its messages go to
// standard error, nothing is ever shown, and the office it starts is its own.

#include "exportpaper.h"

#include "base/headlessdesktop.h"
#include "base/wordprocessor.h"
#include "data/currentdb.h"
#include "papers/writer/libreoffice.h"
#include "papers/writer/modwordrpt.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <iostream>

using namespace qorvel;

namespace {

// Every box is its bare text on standard error, answered as if closed.
class ConsoleDesktop : public HeadlessDesktop {
public:
    ConsoleDesktop() {
        wordProcessor = [] { return MakeHiddenWordProcessor(); };
    }
    Answer messageBox(const QString& prompt, const QString&, MsgKind kind) override {
        ++messages;
        std::cerr << prompt.toStdString() << std::endl;
        return Closed(kind);
    }
};

} // namespace

namespace {
constexpr const char* kUsage =
    "用法: qorvel-exchange export paper PAPER FILE [--db PATH] [--key]\n"
    "  把试卷 PAPER (加 --key 时为其答案) 保存为 FILE, 按扩展名为 .pdf、.odt 或 .docx";
} // namespace

int ExportPaperCommand(const QStringList& args, bool key, const QString& database, bool server) {
    if (args.size() != 2 || args.at(0).startsWith(QStringLiteral("--")) ||
        args.at(1).startsWith(QStringLiteral("--"))) {
        std::cerr << kUsage << std::endl;
        return 1;
    }
    const QString paper = args.at(0);
    const QString file = args.at(1);
    if (!DocumentFormatOf(file)) {
        std::cerr << QStringLiteral("不支持的文件类型: %1 (只能是 .pdf、.odt 或 .docx)")
                         .arg(file)
                         .toStdString()
                  << std::endl;
        return 1;
    }
    if (database.isEmpty()) {
        std::cerr << "找不到数据库,请用 --db 指定 Data.mdb 的位置" << std::endl;
        return 1;
    }
    ConsoleDesktop console;
    Desktop* previous = installedDesktop();
    setDesktop(&console);
    UseDatabaseAt(database, server);
    int status = 1;
    // A database that does not open has said why already.
    if (CurrentDb().isOpen() &&
        ExportPaperDocument(paper, file, key ? PaperContent::AnswerKey : PaperContent::Paper)) {
        std::cout << QStringLiteral("已写入 ").toStdString() << file.toStdString() << std::endl;
        status = 0;
    }
    clsCurrentDb::reset();
    UseDatabaseAt({});
    setDesktop(previous);
    return status;
}
