// Windows that fit: centring inside the available screen area, shrinking a
// window that is too large with its contents scrolling, minimum sizes, and
// controls that grow where the fonts need more room. A pretended small
// screen stands in for a 1280x800 display at 200 % (640x400 logical).

#include "app/forms.h"
#include "base/twips.h"
#include "support/testenv.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidget>
#include <QtTest>
#include <QVBoxLayout>

using namespace qorvel;
using qorvel::test::TestEnv;

namespace {

// A window of absolutely placed controls, like the designed windows: a
// list, a button in the bottom right corner, a hidden button.
class PlacedForm : public Form {
public:
    explicit PlacedForm(bool fixed) : Form(QStringLiteral("frmPlaced")) {
        if (fixed)
            setFixedDialogTwips(9000, 7200);
        else
            setClientSizeTwips(9000, 7200);
        list = new QTreeWidget(this);
        list->setObjectName(QStringLiteral("lvw"));
        PlaceTwips(list, 120, 120, 8760, 6000);
        last = NewButton(this, QStringLiteral("cmdLast"), QStringLiteral("提交"), 7800, 6600, 1000,
                         375);
        hidden = NewButton(this, QStringLiteral("cmdHidden"), QStringLiteral("附件"), 120, 6600,
                           1000, 375);
        hidden->hide();
    }
    QTreeWidget* list;
    QPushButton* last;
    QPushButton* hidden;
};

// A window whose layout follows its size, like the main window.
class LaidOutForm : public Form {
public:
    LaidOutForm() : Form(QStringLiteral("frmLaid")) {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("双击选题"), this));
        layout->addWidget(new QTreeWidget(this), 1);
        setClientSizeTwips(9000, 7200);
    }
};

bool Inside(const QRect& inner, const QRect& outer) {
    return outer.contains(inner.topLeft()) && outer.contains(inner.bottomRight());
}

} // namespace

class TestFitting : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() {
        DestroyAllForms();
        SetAvailableAreaForTesting(QRect());
    }

    void keepInside_data() {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("kept");
        QTest::newRow("inside stays") << QRect(10, 20, 300, 200) << QRect(10, 20, 300, 200);
        QTest::newRow("past the right edge")
            << QRect(500, 20, 300, 200) << QRect(340, 20, 300, 200);
        QTest::newRow("past the bottom") << QRect(10, 300, 300, 200) << QRect(10, 200, 300, 200);
        QTest::newRow("above the top") << QRect(10, -36, 300, 200) << QRect(10, 0, 300, 200);
        QTest::newRow("left of the left edge")
            << QRect(-50, 20, 300, 200) << QRect(0, 20, 300, 200);
        QTest::newRow("larger: top left kept in")
            << QRect(-20, -30, 700, 480) << QRect(0, 0, 700, 480);
    }
    void keepInside() {
        QFETCH(QRect, frame);
        QFETCH(QRect, kept);
        QCOMPARE(KeepInside(frame, QRect(0, 0, 640, 400)), kept);
        // An area that does not start at 0 (a panel on the left or on top).
        QCOMPARE(KeepInside(frame.translated(100, 30), QRect(100, 30, 640, 400)),
                 kept.translated(100, 30));
    }

    void fittedClientSize_data() {
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QSize>("fitted");
        QTest::newRow("fits") << QSize(593, 300) << QSize(593, 300);
        QTest::newRow("too high") << QSize(593, 473) << QSize(593, 370);
        QTest::newRow("too wide and high") << QSize(700, 473) << QSize(632, 370);
        QTest::newRow("exactly") << QSize(632, 370) << QSize(632, 370);
    }
    void fittedClientSize() {
        QFETCH(QSize, wanted);
        QFETCH(QSize, fitted);
        QCOMPARE(FittedClientSize(wanted, QMargins(4, 26, 4, 4), QRect(0, 0, 640, 400)), fitted);
    }

    // Too large for the screen: shrunk to it, the contents scroll, every
    // control is still there and the last one can be reached.
    void tooLargeScrolls_data() {
        QTest::addColumn<bool>("fixed");
        QTest::newRow("resizable") << false;
        QTest::newRow("fixed dialog") << true;
    }
    void tooLargeScrolls() {
        QFETCH(bool, fixed);
        const QRect area(0, 0, 640, 400);
        SetAvailableAreaForTesting(area);
        auto* f = new PlacedForm(fixed);
        const QSize designed = f->size();
        QVERIFY(designed.width() > 640 || designed.height() > 400);
        CentreOnScreen(f);
        f->show();
        QVERIFY(f->scrolls());
        QVERIFY(Inside(f->frameGeometry(), area));
        QCOMPARE(f->minimumSize() == f->maximumSize(), fixed);
        // The designed controls keep their names, places and visibility.
        QCOMPARE(f->findChild<QPushButton*>(QStringLiteral("cmdLast")), f->last);
        QCOMPARE(f->last->geometry(), QRect(Twips(7800), Twips(6600), Twips(1000), Twips(375)));
        QVERIFY(f->last->isVisible());
        QVERIFY(f->hidden->isHidden());
        QCOMPARE(f->last->window(), f);
        auto* scroll = f->findChild<QScrollArea*>();
        QVERIFY(scroll);
        QCOMPARE(scroll->widget()->size(), designed);
        // The bottom right button can be scrolled into view.
        scroll->ensureWidgetVisible(f->last);
        const QRect shown(f->last->mapTo(scroll->viewport(), QPoint(0, 0)), f->last->size());
        QVERIFY(scroll->viewport()->rect().contains(shown));
        // Showing it again changes nothing.
        const QRect before = f->geometry();
        f->hide();
        f->show();
        QCOMPARE(f->geometry(), before);
    }

    // The tab order a window sets (the sign-in windows do) is the one it has
    // once its controls scroll, not the order they were made in.
    void scrollingKeepsTabOrder_data() {
        QTest::addColumn<bool>("fixed");
        QTest::newRow("resizable") << false;
        QTest::newRow("fixed dialog") << true;
    }
    void scrollingKeepsTabOrder() {
        QFETCH(bool, fixed);
        SetAvailableAreaForTesting(QRect(0, 0, 640, 400));
        auto* f = new PlacedForm(fixed);
        auto* first = new QLineEdit(f);
        first->setObjectName(QStringLiteral("txtFirst"));
        PlaceTwips(first, 120, 6600, 1000, 375);
        auto* second = new QLineEdit(f);
        second->setObjectName(QStringLiteral("txtSecond"));
        PlaceTwips(second, 1300, 6600, 1000, 375);
        // Made list, cmdLast, cmdHidden, txtFirst, txtSecond; tabbed otherwise.
        QWidget::setTabOrder(second, first);
        QWidget::setTabOrder(first, f->last);
        QWidget::setTabOrder(f->last, f->list);
        const QList<QWidget*> wanted{second, first, f->last, f->list};
        f->show();
        QVERIFY(f->scrolls());
        QList<QWidget*> order;
        for (QWidget* w = second; order.size() < wanted.size(); w = w->nextInFocusChain()) {
            if (wanted.contains(w)) order.append(w);
            if (w->nextInFocusChain() == second) break;
        }
        QCOMPARE(order, wanted);
    }

    // Moved by the user, hidden and shown again: it stays where it was put,
    // as long as it is inside the area.
    void shownAgainStaysPut() {
        SetAvailableAreaForTesting(QRect(0, 0, 1280, 1024));
        auto* f = new PlacedForm(false);
        CentreOnScreen(f);
        f->show();
        f->move(20, 30);
        f->resize(f->size() + QSize(40, 20));
        const QRect placed = f->geometry();
        f->hide();
        f->show();
        QCOMPARE(f->geometry(), placed);
        f->hide();
        f->move(1200, 900); // partly off the area
        f->show();
        QVERIFY(QRect(0, 0, 1280, 1024).contains(f->frameGeometry()));
    }

    // A laid-out window whose layout cannot shrink to the area scrolls with
    // its layout: every control shown, inside the scrolled contents.
    void laidOutTooLargeScrolls() {
        SetAvailableAreaForTesting(QRect(0, 0, 320, 200));
        auto* f = new LaidOutForm;
        f->findChild<QTreeWidget*>()->setMinimumSize(500, 400);
        f->show();
        QVERIFY(f->scrolls());
        auto* scroll = f->findChild<QScrollArea*>();
        QVERIFY(scroll && scroll->widget()->layout());
        for (QWidget* w : {static_cast<QWidget*>(f->findChild<QLabel*>()),
                           static_cast<QWidget*>(f->findChild<QTreeWidget*>())}) {
            QVERIFY(w->isVisible());
            QCOMPARE(w->parentWidget(), scroll->widget());
        }
        QVERIFY(scroll->widget()->size().height() >= 400);
    }

    // A window that fits is left as designed, centred inside the area; a
    // resizable one cannot be made smaller than its contents.
    void fittingWindowUnchanged() {
        SetAvailableAreaForTesting(QRect(0, 0, 1280, 1024));
        auto* f = new PlacedForm(false);
        const QSize designed = f->size();
        CentreOnScreen(f);
        f->show();
        QVERIFY(!f->scrolls());
        QCOMPARE(f->size(), designed);
        QCOMPARE(f->minimumSize(), designed);
        QCOMPARE(f->frameGeometry().center(), QRect(0, 0, 1280, 1024).center());
        QCOMPARE(f->last->parentWidget(), f);

        // One that places its controls for any size itself keeps no minimum.
        auto* g = new PlacedForm(false);
        g->setObjectName(QStringLiteral("frmFollows"));
        g->setFollowsSize(true);
        g->show();
        QVERIFY(g->minimumSize().width() < designed.width());
        g->resize(designed / 2);
        QCOMPARE(g->size(), designed / 2);
    }

    // A window whose layout follows its size only shrinks.
    void laidOutWindowShrinks() {
        const QRect area(0, 0, 640, 400);
        SetAvailableAreaForTesting(area);
        auto* f = new LaidOutForm;
        CentreOnScreen(f);
        f->show();
        QVERIFY(Inside(f->frameGeometry(), area));
        QCOMPARE(f->frameGeometry().height(), 400);
        QVERIFY(!f->scrolls());
    }

    // Centred over a window near the screen's edge: kept inside the area.
    void centringKeepsInside() {
        const QRect area(0, 0, 640, 400);
        SetAvailableAreaForTesting(area);
        QWidget w;
        w.resize(300, 200);
        CentreOver(&w, QRect(500, 300, 200, 150));
        QCOMPARE(w.pos(), QPoint(340, 200));
        CentreOver(&w, QRect(-200, -100, 100, 100));
        QCOMPARE(w.pos(), QPoint(0, 0));
        QCOMPARE(CentredOn(&w), QRect(-200, -100, 100, 100));
    }

    // Hand-placed controls laid out for less room: the squeezable ones give
    // up height in proportion to what they can give, a list beside them
    // shrinks along, the rest keep their size and move up; the designed
    // places come back with the room; below the floors nothing moves.
    void squeezeInto() {
        QWidget window;
        window.resize(400, 300);
        auto* side = new QTreeWidget(&window); // down the left, beside both boxes
        side->setGeometry(0, 20, 80, 260);
        auto* upper = new QTreeWidget(&window);
        upper->setGeometry(100, 20, 280, 100);
        auto* lower = new QTreeWidget(&window);
        lower->setGeometry(100, 130, 280, 60);
        auto* line = new QLineEdit(&window);
        line->setGeometry(100, 200, 280, 24);
        auto* button = new QPushButton(&window);
        button->setGeometry(300, 240, 80, 30);
        const QList<Squeezable> squeezable{{upper, 40}, {lower, 20}};
        QVERIFY(SqueezeInto(&window, QSize(400, 220), squeezable));
        // 80 to give: 60 and 40 can be given, so 48 and 32.
        QCOMPARE(upper->geometry(), QRect(100, 20, 280, 52));
        QCOMPARE(lower->geometry(), QRect(100, 82, 280, 28));
        QCOMPARE(line->geometry(), QRect(100, 120, 280, 24));
        QCOMPARE(button->geometry(), QRect(300, 160, 80, 30));
        QCOMPARE(side->geometry(), QRect(0, 20, 80, 180));
        // Narrower too: the right-hand column gives up width; the one-line box
        // shrinks with it, the button keeps to the right edge.
        QVERIFY(SqueezeInto(&window, QSize(360, 220),
                            squeezable + QList<Squeezable>{{upper, 200, Qt::Horizontal}}));
        QCOMPARE(upper->geometry(), QRect(100, 20, 240, 52));
        QCOMPARE(line->geometry(), QRect(100, 120, 240, 24));
        QCOMPARE(button->geometry(), QRect(260, 160, 80, 30));
        QCOMPARE(side->geometry().width(), 80);
        // Back to the designed places, from wherever they are now.
        QVERIFY(SqueezeInto(&window, QSize(400, 300), squeezable));
        QCOMPARE(upper->geometry(), QRect(100, 20, 280, 100));
        QCOMPARE(button->geometry(), QRect(300, 240, 80, 30));
        // Too low for the floors: refused, nothing moved.
        QVERIFY(!SqueezeInto(&window, QSize(400, 190), squeezable));
        QCOMPARE(upper->geometry(), QRect(100, 20, 280, 100));
        QCOMPARE(lower->geometry(), QRect(100, 130, 280, 60));
    }

    // A control that grows moves the controls after it and the window along.
    void growControl() {
        QWidget window;
        window.setFixedSize(400, 300);
        auto* list = new QWidget(&window);
        list->setGeometry(10, 40, 60, 200);
        auto* right = new QWidget(&window);
        right->setGeometry(80, 40, 300, 100);
        auto* below = new QWidget(&window);
        below->setGeometry(80, 138, 300, 100); // overlaps right by 2 pixels
        auto* heading = new QWidget(&window);
        heading->setGeometry(10, 10, 40, 20);
        GrowControl(list, {100, 200});
        QCOMPARE(list->geometry(), QRect(10, 40, 100, 200));
        QCOMPARE(right->geometry(), QRect(120, 40, 300, 100));
        QCOMPARE(below->geometry(), QRect(120, 138, 300, 100));
        QCOMPARE(heading->geometry(), QRect(10, 10, 40, 20));
        QCOMPARE(window.size(), QSize(440, 300));
        QCOMPARE(window.minimumSize(), window.maximumSize());
        GrowControl(right, {300, 130});
        QCOMPARE(right->geometry(), QRect(120, 40, 300, 130));
        QCOMPARE(below->geometry(), QRect(120, 168, 300, 100));
        QCOMPARE(window.size(), QSize(440, 300)); // still holds them
        // Large enough already: nothing moves.
        GrowControl(list, {50, 100});
        QCOMPARE(list->geometry(), QRect(10, 40, 100, 200));
    }
};

QTEST_MAIN(TestFitting)
#include "tst_app_fitting.moc"
