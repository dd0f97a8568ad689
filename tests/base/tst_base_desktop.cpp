// The scripted desktop every window test relies on; the production file
// chooser on a small screen.

#include "base/desktop.h"
#include "base/twips.h"
#include "base/wordprocessor.h"
#include "support/testenv.h"

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace qorvel;
using qorvel::test::ScriptedDesktop;

// Qt Test runs the private slots one after another and feeds fileChooserFitsTheScreen the rows of
// its _data namesake. The first four tests drive the scripted desktop, and the last one swaps in
// the production desktop for its own duration.
class TestDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void installsAndRestores();
    void answersFromQueues();
    void tickersFireInOrder();
    void wordProcessor();
    void fileChooserFitsTheScreen_data();
    void fileChooserFitsTheScreen();
};

// Constructing a ScriptedDesktop installs it and leaving its scope puts back the one before, so
// nested desktops unwind like a stack: outer, inner, outer, then whatever was there at the start.
void TestDesktop::installsAndRestores() {
    Desktop* before = installedDesktop();
    {
        ScriptedDesktop outer;
        QCOMPARE(&desktop(), static_cast<Desktop*>(&outer));
        {
            ScriptedDesktop inner;
            QCOMPARE(&desktop(), static_cast<Desktop*>(&inner));
        }
        QCOMPARE(&desktop(), static_cast<Desktop*>(&outer));
        // Ending the program is recorded here and the call returns, so the test can go on to read
        // the flag and the count.
        desktop().endProgram(3);
        QVERIFY(outer.ended);
        QCOMPARE(outer.endCount, 1);
    }
    QCOMPARE(installedDesktop(), before);
}

// With nothing queued a message box gives the agreeing answer of its kind, Yes for YesNo and Ok
// for OkCancel. A queued answer takes precedence over that.
void TestDesktop::answersFromQueues() {
    ScriptedDesktop d;
    QCOMPARE(d.messageBox("a", "c", MsgKind::YesNo), Answer::Yes);
    QCOMPARE(d.messageBox("b", "c", MsgKind::OkCancel), Answer::Ok);
    d.queueAnswer(Answer::No);
    QStringList seenWhileOpen;
    // The hook is set after two boxes have already been answered, so it sees "c" alone while
    // prompts() holds all three.
    d.whileShown = [&](const ScriptedDesktop::Shown& s) { seenWhileOpen.append(s.prompt); };
    QCOMPARE(d.messageBox("c", "c", MsgKind::YesNo), Answer::No);
    QCOMPARE(d.prompts(), (QStringList{"a", "b", "c"}));
    QCOMPARE(seenWhileOpen, QStringList{"c"});
    QCOMPARE(d.lastPrompt(), QStringLiteral("c"));

    // With no queued input the box counts as cancelled and gives nullopt, not the initial text
    // "init".
    QCOMPARE(d.inputBox("p", "t", "init"), std::nullopt);
    d.queueInput(QStringLiteral("/a/Data.mdb"));
    QCOMPARE(d.inputBox("p2", "t", QString()),
             std::optional<QString>(QStringLiteral("/a/Data.mdb")));
    QCOMPARE(d.inputBoxes.size(), 2);
    QCOMPARE(d.inputInitials.first(), QStringLiteral("init"));

    d.clearRecords();
    QVERIFY(d.messages.isEmpty());
    QVERIFY(d.inputBoxes.isEmpty());
}

// Time moves only through advance(), which steps the clock to each due tick before raising it. The
// log therefore shows the time of the tick, 400 or 800, and not the end of the advance.
void TestDesktop::tickersFireInOrder() {
    ScriptedDesktop d;
    QObject owner;
    Ticker* second = d.createTicker(&owner);
    Ticker* fast = d.createTicker(&owner);
    QStringList log;
    const QDateTime start = d.clock;
    QObject::connect(second, &Ticker::tick,
                     [&] { log.append(QStringLiteral("1s@%1").arg(start.msecsTo(d.clock))); });
    QObject::connect(fast, &Ticker::tick, [&] {
        log.append(QStringLiteral("400@%1").arg(start.msecsTo(d.clock)));
        // The size counts the entries of both tickers. It reaches four at 1200 ms, after 400, 800,
        // 1000 and 1200, so a ticker is also stopped from inside its own tick here.
        if (log.size() >= 4) fast->stop();
    });
    second->start(1000);
    fast->start(400);
    QVERIFY(second->isActive());
    QCOMPARE(second->interval(), 1000);
    // One millisecond short of the slower ticker's first tick.
    d.advance(999);
    QCOMPARE(log, (QStringList{"400@400", "400@800"}));
    d.advance(1601);
    // The fast one stops itself after its fourth tick.
    QCOMPARE(log, (QStringList{"400@400", "400@800", "1s@1000", "400@1200", "1s@2000"}));
    QVERIFY(!fast->isActive());
    // The clock ends at the sum of the advances, 999 + 1601, and not at the last tick at 2000.
    QCOMPARE(start.msecsTo(d.clock), 2600);
    second->stop();
    d.advance(5000);
    QCOMPARE(log.size(), 5);
    delete second; // a ticker may go before the desktop
    d.advance(1000);
}

void TestDesktop::wordProcessor() {
    ScriptedDesktop d;
    try {
        d.createWordProcessor();
        // Reached only if the call above returns, so a missing exception fails the test.
        QFAIL("no word processor expected");
    } catch (const WordProcessorError& e) {
        QCOMPARE(e.description(), QStringLiteral("没有可用的文字处理程序"));
    }
    // An empty factory leaves nothing to build from, and the default maker must report that with
    // the same exception type.
    setWordProcessorFactory({});
    QVERIFY_THROWS_EXCEPTION(WordProcessorError, makeDefaultWordProcessor());
}

// Qt's chooser is larger than a small (or a scaled) screen; it must fit, so
// its buttons stay reachable. It offers the initial file and gives back the
// one chosen.
void TestDesktop::fileChooserFitsTheScreen_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("accept");
    QTest::newRow("save, chosen") << int(FileDialogKind::Save) << true;
    QTest::newRow("save, cancelled") << int(FileDialogKind::Save) << false;
    QTest::newRow("open, cancelled") << int(FileDialogKind::Open) << false;
}
// fileDialog() blocks until the chooser closes, so a timer callback plays the user from inside
// that wait: it measures the window, notes the offered file, then accepts or cancels.
void TestDesktop::fileChooserFitsTheScreen() {
    QFETCH(int, kind);
    QFETCH(bool, accept);
    QTemporaryDir dir;
    const QRect area(0, 0, 420, 300);
    SetAvailableAreaForTesting(area);
    Desktop* before = installedDesktop();
    InstallProductionDesktop();
    // A failed check returns from the function at once. The guard still puts back the earlier
    // desktop and clears the test area, so later tests do not inherit them.
    const auto restore = qScopeGuard([&] {
        setDesktop(before);
        SetAvailableAreaForTesting({});
    });

    QRect frame;
    QStringList offered;
    int tries = 0;
    const QString chosen = dir.filePath(QStringLiteral("b.pdf"));
    // A named std::function can hand itself to the timer again. With 20 ms between tries and a
    // limit of 100 it looks for about two seconds.
    std::function<void()> look = [&] {
        auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!chooser) {
            // Never left waiting on a box that did not come.
            if (++tries < 100) QTimer::singleShot(20, look);
            return;
        }
        // The offscreen platform frames a window only once it is shown, so
        // the window itself is what must fit.
        frame = chooser->geometry();
        offered = chooser->selectedFiles();
        if (accept) {
            chooser->selectFile(chosen);
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the chooser's own version still runs.
            static_cast<QDialog*>(chooser)->accept();
        } else {
            chooser->reject();
        }
    };
    QTimer::singleShot(0, look);
    const std::optional<QString> answer = desktop().fileDialog(
        FileDialogKind(kind), QStringLiteral("导出PDF"), QStringLiteral("PDF 文档 (*.pdf)"),
        dir.filePath(QStringLiteral("a.pdf")));

    // The rectangle stays invalid if no chooser was ever found, so this line catches a box that
    // did not come.
    QVERIFY(frame.isValid());
    QVERIFY2(frame.width() <= area.width() && frame.height() <= area.height(),
             qPrintable(QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height())));
    if (FileDialogKind(kind) == FileDialogKind::Save)
        QCOMPARE(offered, QStringList{dir.filePath(QStringLiteral("a.pdf"))});
    // Accepting must give b.pdf, which was picked in the chooser, and not the offered a.pdf.
    // Cancelling gives nullopt.
    QCOMPARE(answer, accept ? std::optional<QString>(chosen) : std::nullopt);
}

QTEST_MAIN(TestDesktop)
#include "tst_base_desktop.moc"
