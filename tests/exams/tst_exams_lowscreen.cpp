// The exam-taking and grading windows on a small screen at a large scale
// (1280 x 800 at 192 dpi; with QORVEL_TEST_SCALE=100 the 640 x 400 at 96 dpi
// that QT_SCALE_FACTOR=2 gives): each fits without scrolling,
// with what the student or the teacher works with in view and nothing laid
// over anything else; only a screen lower still lets the contents scroll.

#include "app/forms.h"
#include "base/twips.h"
#include "exams/frmexamlog.h"
#include "exams/frmstudentlog.h"
#include "exams/register.h"
#include "examseed.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

using namespace qorvel;
using namespace qorvel::test;

namespace {

// Pixels per 100 % of the screen's scale: 2 at 192 dpi, 1 at 96 dpi.
int scale() {
    return qEnvironmentVariable("QORVEL_TEST_SCALE") == QLatin1String("100") ? 1 : 2;
}

const QStringList kExamControls{"lblTime", "Label1_0", "lstTx",    "lstTm", "txtContent",
                                "Label2",  "txtDN",    "Command1", "cmdEnd"};
const QStringList kGradingControls{"lstStudent", "lstTx",  "lstTm", "txtContent", "txtV",  "Label3",
                                   "txtHd",      "Label2", "txtDN", "Command1",   "cmdEnd"};

} // namespace

class TestExamsLowScreen : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;

    Form* open(const QString& name) {
        if (name == QLatin1String("frmExamLog"))
            return OpenPaperWindow<frmExamLog>(name, kPaper, QString::fromLatin1(kRoleStudent),
                                               kStudent1);
        return OpenPaperWindow<frmStudentLog>(name, kPaper, QString::fromLatin1(kRoleTeacher),
                                              QStringLiteral("王老师"));
    }

private Q_SLOTS:
    void initTestCase() {
        RegisterExamWindows();
        QCOMPARE(QApplication::primaryScreen()->availableGeometry().height(), 400 * scale());
        QCOMPARE(QApplication::primaryScreen()->logicalDotsPerInch(), 96.0 * scale());
    }
    void init() {
        env = std::make_unique<TestEnv>();
        SeedPaper(*env);
        AddAnswer(*env, kStudent1, QStringLiteral("简答题"), 3, QStringLiteral("甲答3"));
    }
    void cleanup() {
        env.reset();
        SetAvailableAreaForTesting(QRect());
    }

    void fits_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("height"); // of the screen area windows may take
        QTest::addColumn<bool>("scrolls");
        for (const char* name : {"frmExamLog", "frmStudentLog"}) {
            const QByteArray n(name);
            QTest::newRow(n + " whole screen")
                << QString::fromLatin1(name) << 400 * scale() << false;
            // A window manager's title bar (30 at 100 %) and a desktop panel (27).
            QTest::newRow(n + " less a title bar and a panel")
                << QString::fromLatin1(name) << (400 - 30 - 27) * scale() << false;
            QTest::newRow(n + " lower still") << QString::fromLatin1(name) << 260 * scale() << true;
        }
    }
    void fits() {
        QFETCH(QString, name);
        QFETCH(int, height);
        QFETCH(bool, scrolls);
        const QRect area(0, 0, 640 * scale(), height);
        SetAvailableAreaForTesting(area);
        Form* w = open(name);
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QVERIFY2(area.contains(w->frameGeometry()),
                 qPrintable(QStringLiteral("%1x%2").arg(w->width()).arg(w->height())));
        QCOMPARE(w->scrolls(), scrolls);
        if (scrolls) return;
        const QStringList& names =
            name == QLatin1String("frmExamLog") ? kExamControls : kGradingControls;
        QList<QWidget*> boxes;
        for (const QString& control : names) {
            auto* c = w->findChild<QWidget*>(control);
            QVERIFY2(c && c->isVisible(), qPrintable(control));
            QVERIFY2(w->rect().contains(QRect(c->mapTo(w, QPoint(0, 0)), c->size())),
                     qPrintable(control));
            if (!qobject_cast<QLabel*>(c)) boxes << c;
        }
        // Lists, boxes and buttons lie side by side, never over one another
        // (the designed boxes touch by a border here and there).
        for (QWidget* a : boxes)
            for (QWidget* b : boxes) {
                const QRect both = a->geometry().intersected(b->geometry());
                QVERIFY2(a == b || both.isEmpty() ||
                             std::min(both.width(), both.height()) <= Twips(15),
                         qPrintable(a->objectName() + QLatin1Char('/') + b->objectName()));
            }
        // The one-line boxes and buttons keep their height; what gave up
        // lines still shows what it must.
        auto* txtDN = w->findChild<QLineEdit*>(QStringLiteral("txtDN"));
        QCOMPARE(txtDN->height(), Twips(375));
        QCOMPARE(w->findChild<QPushButton*>(QStringLiteral("Command1"))->height(), Twips(375));
        const auto lines = [&](const char* box) {
            auto* b = w->findChild<QPlainTextEdit*>(QString::fromLatin1(box));
            return b->viewport()->height() / b->fontMetrics().lineSpacing();
        };
        if (name == QLatin1String("frmExamLog")) {
            // A multiple-choice question and its four options.
            QVERIFY(lines("txtContent") >= 5);
        } else {
            for (const char* box : {"txtContent", "txtV", "txtHd"})
                QVERIFY2(lines(box) >= 2, box);
            // 自动评分 and 成绩分析 beside 提交, whole and in view, over nothing else.
            QList<QWidget*> row;
            for (const char* button : {"Command1", "cmdAutoMark", "cmdStats"}) {
                auto* b = w->findChild<QPushButton*>(QString::fromLatin1(button));
                QVERIFY2(b && b->isVisible(), button);
                QVERIFY2(w->rect().contains(b->geometry()), button);
                QVERIFY2(b->fontMetrics().horizontalAdvance(b->text()) < b->width(), button);
                row << b;
            }
            for (QWidget* b : std::as_const(row))
                for (QWidget* c : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                    if (c != b && c->isVisible() && !c->inherits("QLabel"))
                        QVERIFY2(!c->geometry().intersects(b->geometry()),
                                 qPrintable(b->objectName() + QStringLiteral(" over ") +
                                            c->objectName()));
        }
        auto* questions = w->findChild<QListWidget*>(QStringLiteral("lstTm"));
        QVERIFY(questions->height() >= 3 * questions->fontMetrics().height());
        w->close();
    }

    // Where the design fits, nothing moves.
    void designKeptWhereItFits() {
        SetAvailableAreaForTesting(QRect(0, 0, 1280 * scale(), 800 * scale()));
        Form* w = open(QStringLiteral("frmExamLog"));
        QVERIFY(w && !w->scrolls());
        QCOMPARE(w->findChild<QWidget*>(QStringLiteral("txtContent"))->geometry(),
                 QRect(Twips(1320), Twips(2880), Twips(7575), Twips(2655)));
        QCOMPARE(w->findChild<QWidget*>(QStringLiteral("Command1"))->geometry(),
                 QRect(Twips(6480), Twips(6240), Twips(615), Twips(375)));
    }
};

int main(int argc, char** argv) {
    // The offscreen platform with one screen of 1280 x 800 at 192 dpi, or
    // 640 x 400 at 96 dpi.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    const int k = scale();
    file.write(QStringLiteral(R"({"screens":[{"name":"low","x":0,"y":0,"width":%1,"height":%2,)"
                              R"("logicalDpi":%3,"logicalBaseDpi":%3,"dpr":1}]})")
                   .arg(640 * k)
                   .arg(400 * k)
                   .arg(96 * k)
                   .toLatin1());
    file.close();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config.toLocal8Bit());
    QApplication app(argc, argv);
    TestExamsLowScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_exams_lowscreen.moc"
