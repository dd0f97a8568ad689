// The program's start-up maps neither the office's libraries, libxlsxwriter,
// libpq nor libsodium: each is loaded on its first call, and the call then
// works as if it had been linked.

#include "app/forms.h"
#include "base/password.h"
#include "data/dberror.h"
#include "data/server.h"
#include "exchange/exporter.h"
#include "program.h"
#include "support/testenv.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace qorvel;
using qorvel::test::TestEnv;

namespace {

// Whether a shared object whose file name starts with prefix is mapped.
bool Mapped(const QByteArray& prefix) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) qFatal("no /proc/self/maps");
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.lastIndexOf('/');
        if (slash >= 0 && line.mid(slash + 1).startsWith(prefix)) return true;
    }
    return false;
}

} // namespace

class TestLazyLibs : public QObject {
    Q_OBJECT

private slots:
    void startUpMapsNone() {
        if (TestEnv::serverMode()) QSKIP("a server is libpq's first use");
        TestEnv env;
        RegisterAllWindows();
        StartUp();
        QVERIFY(FindForm(QStringLiteral("frmLogo")));
        for (const char* lib : {"libuno_", "libxlsxwriter.so", "libpq.so", "libsodium.so"})
            QVERIFY2(!Mapped(lib), lib);
    }

    // Each first call loads its library and gives the library's answer.
    void firstCallLoads() {
        QVERIFY(!Mapped("libpq.so"));
        QCOMPARE(NormalizeConnInfo(QStringLiteral("host=db dbname=qorvel")),
                 QStringLiteral("dbname='qorvel' host='db'"));
        QVERIFY(Mapped("libpq.so"));
        QVERIFY_THROWS_EXCEPTION(DbError, NormalizeConnInfo(QStringLiteral("host='db")));

        QVERIFY(!Mapped("libsodium.so"));
        const QString hash = HashPassword(QStringLiteral("geheim"));
        QVERIFY(Mapped("libsodium.so"));
        QVERIFY(VerifyPassword(hash, QStringLiteral("geheim")).ok);
        QVERIFY(!VerifyPassword(hash, QStringLiteral("falsch")).ok);

        QVERIFY(!Mapped("libxlsxwriter.so"));
        QTemporaryDir dir;
        const QString xlsx = dir.filePath(QStringLiteral("a.xlsx"));
        exchange::OutSheet sheet;
        sheet.name = QStringLiteral("表");
        sheet.rows = {{QStringLiteral("题目"), 2.5}};
        exchange::WriteXlsx(xlsx, {sheet});
        QVERIFY(Mapped("libxlsxwriter.so"));
        QFile f(xlsx);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.read(2) == "PK");
    }
};

QTEST_MAIN(TestLazyLibs)
#include "tst_app_lazylibs.moc"
