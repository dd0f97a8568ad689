#include "program.h"

#include "app/forms.h"
#include "base/desktop.h"
#include "data/currentdb.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "editors/register.h"
#include "exams/register.h"
#include "exams/statsregister.h"
#include "exchange/register.h"
#include "main/register.h"
#include "papers/register.h"
#include "signin/register.h"
#include "users/register.h"

namespace qorvel {

void RegisterAllWindows() {
    RegisterSigninWindows();
    RegisterMainWindows();
    RegisterUserWindows();
    RegisterEditorWindows();
    RegisterPaperWindows();
    RegisterExamWindows();
    RegisterStatsWindow();
    RegisterExchangeWindows();
}

int RunProgram(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Qorvel"));
    // Qt's own texts (the file chooser, the standard buttons of its dialogs)
    // in Chinese like the rest of the program, when the translations are there.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    InstallProductionDesktop();
    RegisterAllWindows();
    StartUp();
    const int code = QApplication::exec();
    // The connection goes before the application object it was made under.
    clsCurrentDb::reset();
    return code;
}

} // namespace qorvel
