// Start-up to the first window, as a whole process to be timed from outside
// (for instance with /usr/bin/time, the two commands taking turns):
//   bench_startup --make PAPERS FOLDER   writes FOLDER/Data.mdb with that many
//                                        papers of 50 questions
//   bench_startup FOLDER                 the program's start-up on FOLDER's
//                                        Data.mdb; ends once its first window
//                                        is shown
//   bench_startup --bare                 a bare Qt program: one window shown,
//                                        then the end

#include "app/forms.h"
#include "base/desktop.h"
#include "base/settings.h"
#include "data/currentdb.h"
#include "data/schema.h"
#include "program.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSqlQuery>
#include <QTimer>
#include <QWidget>

#include <cstdio>

using namespace qorvel;

namespace {

int Make(int papers, const QString& folder) {
    {
        QSqlDatabase db =
            OpenSqliteConnection(folder + QStringLiteral("/Data.mdb"), QStringLiteral("make"));
        CreateSchema(db);
        QSqlQuery(db).exec(QStringLiteral("BEGIN"));
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, 类型) "
                                 "VALUES (?, ?, ?, 2, '全部')"));
        for (int p = 0; p < papers; ++p)
            for (const QString& kind : KindNames())
                for (int n = 1; n <= 10; ++n) {
                    q.addBindValue(QStringLiteral("试卷%1").arg(p, 5, 10, QLatin1Char('0')));
                    q.addBindValue(kind);
                    q.addBindValue(n);
                    if (!q.exec()) return 1;
                }
        q.finish();
        QSqlQuery(db).exec(QStringLiteral("COMMIT"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("make"));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const QByteArray first = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (first == "--make" && argc == 4) {
        QCoreApplication app(argc, argv);
        return Make(QByteArray(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]));
    }
    QApplication app(argc, argv);
    if (first == "--bare") {
        QWidget w;
        w.resize(400, 300);
        w.show();
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
        return QApplication::exec();
    }
    if (first.isEmpty()) {
        std::fprintf(stderr, "usage: bench_startup FOLDER | --bare | --make PAPERS FOLDER\n");
        return 64;
    }
    // What the program does, beside the folder's Data.mdb.
    SetAppFolderForTesting(QString::fromLocal8Bit(first) + QLatin1Char('/'));
    QApplication::setApplicationName(QStringLiteral("Qorvel"));
    InstallProductionDesktop();
    RegisterAllWindows();
    StartUp();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    const int code = QApplication::exec();
    clsCurrentDb::reset();
    return code;
}
