#include "program.h"

#include "app/desktop.h"
#include "app/forms.h"
#include "data/currentdb.h"

#include <QApplication>

#if __has_include("signin/register.h")
#include "signin/register.h"
#define QORVEL_HAS_SIGNIN 1
#endif
#if __has_include("main/register.h")
#include "main/register.h"
#define QORVEL_HAS_MAIN 1
#endif
#if __has_include("papers/register.h")
#include "papers/register.h"
#define QORVEL_HAS_PAPERS 1
#endif
#if __has_include("exams/register.h")
#include "exams/register.h"
#define QORVEL_HAS_EXAMS 1
#endif

namespace qorvel {

void RegisterAllWindows() {
#ifdef QORVEL_HAS_SIGNIN
    RegisterSigninWindows();
#endif
#ifdef QORVEL_HAS_MAIN
    RegisterMainWindows();
#endif
#ifdef QORVEL_HAS_PAPERS
    RegisterPaperWindows();
#endif
#ifdef QORVEL_HAS_EXAMS
    RegisterExamWindows();
#endif
}

int RunProgram(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Qorvel"));
    InstallProductionDesktop();
    RegisterAllWindows();
    StartUp();
    const int code = QApplication::exec();
    // The connection goes before the application object it was made under.
    clsCurrentDb::reset();
    return code;
}

} // namespace qorvel
