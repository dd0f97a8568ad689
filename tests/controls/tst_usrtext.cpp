/*
 * Drives a UsrText control with synthetic keys, clicks, focus changes and pastes, then checks its
 * text, colours, signals and saved properties. Each case builds a TestEnv before any control,
 * because the control's messages and its moves to the next box are read back from env.desk. Cases
 * that depend on focus put the control in a Window and wait until that is active. Keys are sent by
 * type() or press() to the inner line edit, which is the control's focus proxy, while results are
 * read from the control. Slots ending in _data supply the rows for the slot of the same name.
 */
#include "base/messages.h"
#include "base/twips.h"
#include "controls/usrtext.h"
#include "support/testenv.h"

#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

using namespace qorvel;
using qorvel::test::TestEnv;

namespace {

// A window holding the control between two plain boxes.
struct Window {
    // Must stay the first member: the three boxes take it as parent in their initialisers, and it
    // deletes them when the struct goes. The order in which they are created is also Qt's default
    // tab order, which enter() relies on to find the focus in the after box.
    QWidget w;
    QLineEdit* before = new QLineEdit(&w);
    UsrText* usr = new UsrText(&w);
    QLineEdit* after = new QLineEdit(&w);
    Window() {
        before->setObjectName(QStringLiteral("before"));
        usr->setObjectName(QStringLiteral("UsrText1"));
        after->setObjectName(QStringLiteral("after"));
        // Placed by hand with no layout, so the sizes minimumHeight() gives the control are not
        // overridden by one.
        before->setGeometry(0, 0, 100, 24);
        usr->setGeometry(0, 30, 100, 24);
        after->setGeometry(0, 60, 100, 24);
        w.resize(200, 120);
    }
    // False when the window does not become active in time. Callers wrap it in QVERIFY, since
    // without an active window the focus changes they test would not arrive.
    bool showActive() {
        w.show();
        w.activateWindow();
        return QTest::qWaitForWindowActive(&w);
    }
};

// Sends one key click per character, with '\b', '<' and 0x7f standing for Backspace, Home and
// Delete. "12<\x7f" therefore types 12, goes to the start and deletes the 1, leaving "2". Other
// characters must be Latin-1, as toLatin1() turns the rest into 0, and '<' itself cannot be typed.
void type(QWidget* target, const QString& keys) {
    for (const QChar c : keys) {
        if (c == QLatin1Char('\b'))
            QTest::keyClick(target, Qt::Key_Backspace);
        else if (c == QLatin1Char('<'))
            QTest::keyClick(target, Qt::Key_Home);
        else if (c == QChar(0x7f)) // Delete, with the text X11 gives it
            QTest::sendKeyEvent(QTest::Click, target, Qt::Key_Delete, QString(c), Qt::NoModifier);
        else
            QTest::keyClick(target, c.toLatin1());
    }
}

// Editing keys as a space-separated script: "^A" is Ctrl with that letter,
// "S-Ins" Shift+Insert, "BS", "Del", "Home", "End", "Left", "Right"; any
// other token types its characters. x11 gives each key the text X11 gives it
// ("\x01" for Ctrl+A); otherwise the text is the letter, as other platforms
// and QTest give it.
void press(QWidget* target, const QString& script, bool x11) {
    // Blanks separate the tokens and empty parts are dropped, so a script cannot type a blank; a
    // row that needs one puts it on the clipboard.
    for (const QString& token : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Not sent as it stands: each branch below either sets a key or leaves through continue.
        Qt::Key key = Qt::Key_unknown;
        Qt::KeyboardModifiers mods = Qt::NoModifier;
        QString text;
        if (token.size() == 2 && token.at(0) == QLatin1Char('^')) {
            // The letter has to be a capital for the arithmetic to hold. For "^V", 'V' - 'A' is
            // 21, which gives Key_V with the text "\x16" in the X11 form and "v" in the other.
            const char letter = token.at(1).toLatin1();
            key = Qt::Key(Qt::Key_A + (letter - 'A'));
            mods = Qt::ControlModifier;
            text = x11 ? QString(QChar(letter - 'A' + 1)) : QString(QChar(letter - 'A' + 'a'));
        } else if (token == QLatin1String("S-Ins")) {
            key = Qt::Key_Insert;
            mods = Qt::ShiftModifier;
        } else if (token == QLatin1String("BS")) {
            key = Qt::Key_Backspace;
            text = QStringLiteral("\b");
        } else if (token == QLatin1String("Del")) {
            key = Qt::Key_Delete;
            // Without x11 Delete carries no text at all. A filter that judges keys by their text
            // could take 0x7f for a typed character, so both forms are tried.
            if (x11) text = QString(QChar(0x7f));
        } else if (token == QLatin1String("Home")) {
            key = Qt::Key_Home;
        } else if (token == QLatin1String("End")) {
            key = Qt::Key_End;
        } else if (token == QLatin1String("Left")) {
            key = Qt::Key_Left;
        } else if (token == QLatin1String("Right")) {
            key = Qt::Key_Right;
        } else {
            // Plain tokens such as "7" are sent in full by type(), so continue keeps them from the
            // single send below.
            type(target, token);
            continue;
        }
        // sendKeyEvent() takes the text as given, whereas keyClick() works it out from the key and
        // could not produce the X11 form.
        QTest::sendKeyEvent(QTest::Click, target, key, text, mods);
    }
}

// The colour the inner box is painted with. BackColor() gives the control's own number, and the
// two are compared separately so that a change reaching just one of them is noticed.
QColor base(const UsrText* u) {
    return u->inner()->palette().color(QPalette::Base);
}

} // namespace

// Qt Test runs the private slots in turn, the _data slot first and then the test once per row.
// There are no fields: each run makes its own environment and controls. The clipboard outlives a
// run, so the tests that paste set it themselves beforehand.
class TestUsrText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void newControlDefaults();
    void numbersOnly_data();
    void numbersOnly();
    void editingKeysInNumbersOnly_data();
    void editingKeysInNumbersOnly();
    void pasteOtherwiseThanByKey();
    void keyPressHandlerChangesCharacter();
    void keyDownHandlerChangesKey_data();
    void keyDownHandlerChangesKey();
    void keyUpHandlerChangesKey_data();
    void keyUpHandlerChangesKey();
    void enter_data();
    void enter();
    void focusColour();
    void noColourChange();
    void selectOnEntry_data();
    void selectOnEntry();
    void minimumHeight();
    void savedProperties();
    void propertyChanged();
    void longText();
};

void TestUsrText::newControlDefaults() {
    TestEnv env(false);
    UsrText u;
    QCOMPARE(u.Text(), QStringLiteral("Text1"));
    QCOMPARE(u.inner()->objectName(), QStringLiteral("txtText1"));
    QCOMPARE(u.isStyle(), 2);
    QCOMPARE(u.isColorGetFocus(), kDefaultFocusColour);
    // Red and blue differ here, 236 against 222, so a conversion that swapped them would fail.
    QCOMPARE(OleToColor(kDefaultFocusColour), QColor(236, 231, 222));
    QVERIFY(u.isChangeColorGetFocus());
    QVERIFY(!u.isNumber());
    QCOMPARE(u.BackColor(), kSysWindowBackground);
    QCOMPARE(u.ForeColor(), kSysWindowText);
    QCOMPARE(u.Appearance(), 1);
    QCOMPARE(u.Alignment(), 0);
    QVERIFY(u.Enabled());
    // Because of this proxy, setFocus() on the control in the later tests puts the caret in the
    // inner box that receives the keys.
    QCOMPARE(u.focusProxy(), static_cast<QWidget*>(u.inner()));
}

// The filter looks at single characters, not at whether the whole is a number: "1..2" passes with
// two points, while a minus sign is refused even at the start.
void TestUsrText::numbersOnly_data() {
    QTest::addColumn<bool>("number");
    QTest::addColumn<QString>("keys"); // "\b" Backspace, "<" Home, "\x7f" Delete
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("refusals");
    QTest::newRow("digits and point") << true << "12.5"
                                      << "12.5" << 0;
    QTest::newRow("letter refused") << true << "a"
                                    << "" << 1;
    // A refusal drops one character and does not stop the typing: 1 is kept, a is refused with one
    // message, 2 is kept, giving "12".
    QTest::newRow("letter among digits") << true << "1a2"
                                         << "12" << 1;
    QTest::newRow("backspace works") << true << "12\b"
                                     << "1" << 0;
    QTest::newRow("delete works") << true << "12<\x7f"
                                  << "2" << 0;
    QTest::newRow("points anywhere") << true << "1..2"
                                     << "1..2" << 0;
    QTest::newRow("minus refused") << true << "-1"
                                   << "1" << 1;
    QTest::newRow("blank refused") << true << " "
                                   << "" << 1;
    QTest::newRow("off: anything") << false << "a-1 "
                                   << "a-1 " << 0;
}

void TestUsrText::numbersOnly() {
    QFETCH(bool, number);
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(int, refusals);
    TestEnv env(false);
    Window win;
    QVERIFY(win.showActive());
    win.usr->SetIsNumber(number);
    // A new control holds "Text1", which would otherwise be part of the result.
    win.usr->SetText(QString());
    win.usr->setFocus();
    type(win.usr->inner(), keys);
    QCOMPARE(win.usr->Text(), text);
    // One recorded message per refused character. With the filter off, "a-1 " must leave the list
    // empty.
    QCOMPARE(env.desk.messages.size(), refusals);
    for (const auto& m : env.desk.messages) {
        QCOMPARE(m.prompt, QStringLiteral("该控件只能允许输入数字"));
        QCOMPARE(m.caption, ShortTitle());
        QCOMPARE(m.kind, MsgKind::Plain);
    }
    // Text set by the program is not filtered.
    win.usr->SetText(QStringLiteral("abc"));
    QCOMPARE(win.usr->Text(), QStringLiteral("abc"));
}

// The keys that edit rather than type are no characters to refuse: in a
// numbers-only box holding "123" (caret at its end) they work as in any box,
// and a paste is kept only when it is digits.
void TestUsrText::editingKeysInNumbersOnly_data() {
    QTest::addColumn<bool>("x11");
    QTest::addColumn<QString>("clipboard"); // before the keys
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clipboardAfter");
    QTest::addColumn<int>("refusals");
    // Runs the same eleven scripts with both forms of key text, making 22 rows. The prefix keeps
    // their names apart in the test output.
    for (const bool x11 : {true, false}) {
        const QByteArray p = x11 ? "X11 text: " : "letter text: ";
        // Starts a row and fills its first column, so the callers stream the remaining five. The
        // return type must be spelled out as a reference: a deduced one would copy QTestData,
        // which cannot be copied.
        auto row = [&](const char* name) -> QTestData& {
            return QTest::newRow((p + name).constData()) << x11;
        };
        // The 7 replaces the selected 123.
        row("select all, type") << ""
                                << "^A 7"
                                << "7"
                                << "" << 0;
        // Copying puts 123 on the clipboard, and End drops the selection. Without End the paste
        // would replace the selected text and leave "123".
        row("select all, copy, paste at the end") << ""
                                                  << "^A ^C End ^V"
                                                  << "123123"
                                                  << "123" << 0;
        // A point is as welcome in a paste as when typed: "123" and "4.5" join to "1234.5".
        row("paste digits") << "4.5"
                            << "^V"
                            << "1234.5"
                            << "4.5" << 0;
        row("paste digits, Shift+Insert") << "45"
                                          << "S-Ins"
                                          << "12345"
                                          << "45" << 0;
        row("cut") << ""
                   << "^A ^X"
                   << ""
                   << "123" << 0;
        // Undo takes back the typed 4 but not the "123" that SetText() put there.
        row("undo") << ""
                    << "4 ^Z"
                    << "123"
                    << "" << 0;
        // Home 9 gives 9123. From the end, two steps left put the caret before the 2, and 8 makes
        // 91823. One step right passes the 2, and 0 makes 918203.
        row("home, end, arrows") << ""
                                 << "Home 9 End Left Left 8 Right 0"
                                 << "918203"
                                 << "" << 0;
        // Backspace at the end leaves 12, then Home and Delete remove the 1.
        row("backspace, delete") << ""
                                 << "BS Home Del"
                                 << "2"
                                 << "" << 0;
        // A paste is refused as a whole: the 4 of "4a" is not kept either, and there is one
        // message for the paste rather than one per character.
        row("paste with a letter refused") << "4a"
                                           << "^V"
                                           << "123"
                                           << "4a" << 1;
        row("paste with a blank refused") << "4 5"
                                          << "^V"
                                          << "123"
                                          << "4 5" << 1;
        row("a letter is still refused") << ""
                                         << "a"
                                         << "123"
                                         << "" << 1;
    }
}

void TestUsrText::editingKeysInNumbersOnly() {
    QFETCH(bool, x11);
    QFETCH(QString, clipboard);
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(QString, clipboardAfter);
    QFETCH(int, refusals);
    TestEnv env(false);
    Window win;
    QVERIFY(win.showActive());
    win.usr->SetIsNumber(true);
    win.usr->SetText(QStringLiteral("123"));
    win.usr->setFocus();
    // Entering the box may select its text, since the default style 2 does so. Passing false moves
    // the caret behind the 3 without a selection, so the first key adds to the text instead of
    // replacing it.
    win.usr->inner()->end(false);
    // Set even when the row wants it empty, or the text left by the row before would still be
    // there.
    QGuiApplication::clipboard()->setText(clipboard);
    press(win.usr->inner(), keys, x11);
    QCOMPARE(win.usr->Text(), text);
    // Shows that copy and cut filled the clipboard, and that a paste, taken or refused, left it
    // alone.
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboardAfter);
    QCOMPARE(env.desk.messages.size(), refusals);
    for (const auto& m : env.desk.messages)
        QCOMPARE(m.prompt, QStringLiteral("该控件只能允许输入数字"));
}

// The context menu's paste (and a middle-button paste or a drop) keeps only
// digits too; the box with numbers-only off takes anything.
void TestUsrText::pasteOtherwiseThanByKey() {
    TestEnv env(false);
    Window win;
    QVERIFY(win.showActive());
    win.usr->SetIsNumber(true);
    win.usr->SetText(QStringLiteral("12"));
    win.usr->inner()->end(false);
    QGuiApplication::clipboard()->setText(QStringLiteral("3x"));
    // Calls the line edit's paste() directly, so no key event takes part. A filter that watched
    // keys alone would let this "3x" through.
    win.usr->inner()->paste();
    QCOMPARE(win.usr->Text(), QStringLiteral("12"));
    QGuiApplication::clipboard()->setText(QStringLiteral("3.4"));
    win.usr->inner()->paste();
    QCOMPARE(win.usr->Text(), QStringLiteral("123.4"));
    // Switching the rule off leaves the text as it is and lets the next paste add the x.
    win.usr->SetIsNumber(false);
    QGuiApplication::clipboard()->setText(QStringLiteral("x"));
    win.usr->inner()->paste();
    QCOMPARE(win.usr->Text(), QStringLiteral("123.4x"));
}

void TestUsrText::keyPressHandlerChangesCharacter() {
    TestEnv env(false);
    Window win;
    QVERIFY(win.showActive());
    win.usr->SetText(QString());
    win.usr->setFocus();
    // The handler gets the character by reference and its change is used: a becomes b, 0 cancels
    // the x, c passes unchanged, so "axc" gives "bc". A cancelled character is not a refusal and
    // brings no message.
    QObject::connect(win.usr, &UsrText::KeyPress, [](int& k) {
        if (k == 'a')
            k = 'b';
        else if (k == 'x')
            k = 0;
    });
    type(win.usr->inner(), QStringLiteral("axc"));
    QCOMPARE(win.usr->Text(), QStringLiteral("bc"));
    QVERIFY(env.desk.messages.isEmpty());
}

// Codes here are Windows virtual-key codes, not Qt keys: 8 is Backspace, 46 Delete, 36 Home, 35
// End, and a letter key has the code of its capital. Code 0 cancels the key. A cancelled key
// raises no KeyPress, so "xz" with X cancelled counts one.
void TestUsrText::keyDownHandlerChangesKey_data() {
    QTest::addColumn<bool>("number");
    QTest::addColumn<int>("from"); // key code the handler changes
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("keys"); // typed into "abc" with the caret at its end
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("keyPresses"); // KeyPress events raised
    // The handler sees 'X' although a small x is typed, and the changed key keeps the small case:
    // y, not Y.
    QTest::newRow("letter into another") << false << int('X') << int('Y') << "x"
                                         << "abcy" << 1;
    QTest::newRow("letter cancelled") << false << int('X') << 0 << "xz"
                                      << "abcz" << 1;
    QTest::newRow("backspace cancelled") << false << 8 << 0 << "\b"
                                         << "abc" << 0;
    QTest::newRow("delete cancelled") << false << 46 << 0 << "<\x7f"
                                      << "abc" << 0;
    // With Home turned into End the caret stays behind abc and z lands there; had the change been
    // lost, the text would be "zabc".
    QTest::newRow("home into end") << false << 36 << 35 << "<z"
                                   << "abcz" << 1;
    // The numbers-only rule judges the key after the handler's change, so the 7 passes without a
    // message. The letters abc are there because the program set them.
    QTest::newRow("letter into digit, numbers only") << true << int('X') << int('7') << "x"
                                                     << "abc7" << 1;
}

void TestUsrText::keyDownHandlerChangesKey() {
    QFETCH(bool, number);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(int, keyPresses);
    TestEnv env(false);
    Window win;
    QVERIFY(win.showActive());
    win.usr->SetIsNumber(number);
    win.usr->SetText(QStringLiteral("abc"));
    win.usr->setFocus();
    win.usr->inner()->end(false);
    QObject::connect(win.usr, &UsrText::KeyDown, [from, to](int& code, int&) {
        if (code == from) code = to;
    });
    // Counts KeyPress alone, which shows whether a key changed or cancelled in KeyDown still goes
    // on to the second event.
    int presses = 0;
    QObject::connect(win.usr, &UsrText::KeyPress, [&presses](int&) { ++presses; });
    type(win.usr->inner(), keys);
    QCOMPARE(win.usr->Text(), text);
    QCOMPARE(presses, keyPresses);
    QVERIFY(env.desk.messages.isEmpty());
}

namespace {
// The key releases that reach the box itself, after the control's filter.
struct ReleaseProbe : QObject {
    // Qt key codes, in order of arrival, as opposed to the virtual-key codes the KeyUp handler
    // sees.
    QList<int> keys;
    // Notes releases and returns false for every event, so the box still handles them.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyRelease) keys.append(static_cast<QKeyEvent*>(e)->key());
        return false;
    }
};
} // namespace

// Comparing whole lists also rules out a double delivery: after the change to 39 just Key_Right
// may arrive, not Key_Left as well.
void TestUsrText::keyUpHandlerChangesKey_data() {
    QTest::addColumn<int>("to"); // the code the handler gives Left (37); -1 leaves it
    QTest::addColumn<QList<int>>("reaching");
    QTest::newRow("unchanged") << -1 << QList<int>{Qt::Key_Left};
    QTest::newRow("changed") << 39 << QList<int>{Qt::Key_Right};
    QTest::newRow("cancelled") << 0 << QList<int>{};
}

void TestUsrText::keyUpHandlerChangesKey() {
    QFETCH(int, to);
    QFETCH(QList<int>, reaching);
    TestEnv env(false);
    Window win;
    QVERIFY(win.showActive());
    win.usr->setFocus();
    // The probe sees what the control's filter lets through or hands on.
    ReleaseProbe probe;
    // Qt calls the filter installed last first. The control's filter is taken off and put back
    // after the probe so that it runs ahead of it; otherwise the probe would see the release
    // before the handler could change or cancel it.
    win.usr->inner()->removeEventFilter(win.usr);
    win.usr->inner()->installEventFilter(&probe);
    win.usr->inner()->installEventFilter(win.usr);
    int seen = 0;
    QObject::connect(win.usr, &UsrText::KeyUp, [&seen, to](int& code, int&) {
        // Kept before the change, so it is 37 in all three rows.
        seen = code;
        if (to >= 0) code = to;
    });
    QTest::keyRelease(win.usr->inner(), Qt::Key_Left);
    QCOMPARE(seen, 37);
    QCOMPARE(probe.keys, reaching);
}

// Of the styles tried, 0 and 2 send Enter on to the next box, while 1 and 5 keep the focus where
// it is.
void TestUsrText::enter_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("moves");
    QTest::newRow("2 moves on") << 2 << true;
    QTest::newRow("1 stays") << 1 << false;
    QTest::newRow("0 moves on") << 0 << true;
    QTest::newRow("5 stays") << 5 << false;
}

void TestUsrText::enter() {
    QFETCH(int, style);
    QFETCH(bool, moves);
    TestEnv env(false);
    Window win;
    QVERIFY(win.showActive());
    win.usr->SetIsStyle(style);
    win.usr->SetIsNumber(true); // Enter passes the numbers-only rule
    win.usr->setFocus();
    QSignalSpy enterClick(win.usr, &UsrText::EnterClick);
    QSignalSpy lost(win.usr, &UsrText::LostFocus);
    QTest::keyClick(win.usr->inner(), Qt::Key_Return);
    // EnterClick comes once whether or not the style moves on.
    QCOMPARE(enterClick.size(), 1);
    QCOMPARE(env.desk.tabs, moves ? 1 : 0);
    // Lets events still waiting in the queue run, so a focus change that was posted is done before
    // it is checked.
    QCoreApplication::processEvents();
    QCOMPARE(win.after->hasFocus(), moves);
    QCOMPARE(win.usr->inner()->hasFocus(), !moves);
    QCOMPARE(lost.size(), moves ? 1 : 0);
    QVERIFY(env.desk.messages.isEmpty());
}

void TestUsrText::focusColour() {
    TestEnv env(false);
    Window win;
    QVERIFY(win.showActive());
    const QColor window = QApplication::palette().color(QPalette::Base);
    // OLE colours keep red in the lowest byte, so 0x0000FF is QColor(255, 0, 0).
    win.usr->SetBackColor(0x0000FFu); // red
    QCOMPARE(base(win.usr), QColor(255, 0, 0));
    win.usr->setFocus();
    // Gaining the focus changes the BackColor property itself, not just the painting, so a program
    // reading it meanwhile gets the focus colour.
    QCOMPARE(win.usr->BackColor(), kDefaultFocusColour);
    QCOMPARE(base(win.usr), QColor(236, 231, 222));
    QSignalSpy lost(win.usr, &UsrText::LostFocus);
    win.after->setFocus();
    QCOMPARE(lost.size(), 1);
    // The window background, whatever the colour was before.
    QCOMPARE(win.usr->BackColor(), kSysWindowBackground);
    QCOMPARE(base(win.usr), window);
}

void TestUsrText::noColourChange() {
    TestEnv env(false);
    Window win;
    QVERIFY(win.showActive());
    // With the switch off neither gaining nor losing the focus touches the colour; the green set
    // here would otherwise end as the window background, as the red does in focusColour().
    win.usr->SetIsChangeColorGetFocus(false);
    win.usr->SetBackColor(0x00FF00u);
    win.usr->setFocus();
    QCOMPARE(win.usr->BackColor(), 0x00FF00u);
    win.after->setFocus();
    QCOMPARE(win.usr->BackColor(), 0x00FF00u);
    QCOMPARE(base(win.usr), QColor(0, 255, 0));
}

void TestUsrText::selectOnEntry_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("selected");
    QTest::newRow("0 leaves the caret") << 0 << false;
    QTest::newRow("1 selects") << 1 << true;
    QTest::newRow("2 selects") << 2 << true;
}

void TestUsrText::selectOnEntry() {
    QFETCH(int, style);
    QFETCH(bool, selected);
    TestEnv env(false);
    Window win;
    QVERIFY(win.showActive());
    win.usr->SetIsStyle(style);
    win.usr->SetText(QStringLiteral("hello world"));
    // Puts the focus elsewhere so that the click below is what enters the control.
    win.before->setFocus();
    // Entered with a click: the click must not undo the selection.
    QTest::mouseClick(win.usr->inner(), Qt::LeftButton, {}, QPoint(20, 10));
    QVERIFY(win.usr->inner()->hasFocus());
    // A selection made through a posted event would not be there yet right after the click.
    QCoreApplication::processEvents();
    QCOMPARE(win.usr->inner()->selectedText(),
             selected ? QStringLiteral("hello world") : QString());
}

void TestUsrText::minimumHeight() {
    TestEnv env(false);
    Window win;
    QVERIFY(win.showActive());
    // A twip is 1/1440 inch, so at 96 pixels an inch 300 twips are 20 pixels. The height asked for
    // here, 200, is raised to 300; the 450 below is kept, which shows 300 to be a floor and not a
    // fixed height.
    win.usr->resize(Twips(1200), Twips(200));
    QCOMPARE(win.usr->height(), Twips(300));
    // The inner box must follow the corrected height, not the one asked for.
    QCOMPARE(win.usr->inner()->geometry(), win.usr->rect());
    win.usr->resize(Twips(1500), Twips(450));
    QCOMPARE(win.usr->height(), Twips(450));
    QCOMPARE(win.usr->inner()->geometry(), win.usr->rect());
}

void TestUsrText::savedProperties() {
    TestEnv env(false);
    UsrText fresh;
    QVariantMap bag;
    fresh.WriteProperties(bag);
    // Properties at their default are not written, so a fresh control leaves the bag empty. On
    // failure the message lists the keys found.
    QVERIFY2(bag.isEmpty(), qPrintable(bag.keys().join(QLatin1Char(','))));

    UsrText u;
    u.SetIsNumber(true);
    u.SetText(QStringLiteral("12"));
    u.SetIsStyle(1);
    u.SetAlignment(1);
    u.SetIsChangeColorGetFocus(false);
    u.SetIsColorGetFocus(0x123456u);
    u.SetForeColor(0x00FF00u);
    u.WriteProperties(bag);
    QCOMPARE(bag.value(QStringLiteral("IsNumber")), QVariant(true));
    // QVariantMap keys are case-sensitive, so a form saved under one spelling would not be found
    // under the other.
    QVERIFY(!bag.contains(QStringLiteral("isNumber")));
    // One key for each of the seven setters called above.
    QCOMPARE(bag.size(), 7);

    UsrText back;
    back.ReadProperties(bag);
    QVERIFY(back.isNumber());
    QCOMPARE(back.Text(), QStringLiteral("12"));
    QCOMPARE(back.isStyle(), 1);
    QCOMPARE(back.Alignment(), 1);
    QVERIFY(!back.isChangeColorGetFocus());
    QCOMPARE(back.isColorGetFocus(), 0x123456u);
    QCOMPARE(back.ForeColor(), 0x00FF00u);

    // Absent keys give the defaults.
    back.ReadProperties({});
    QVERIFY(!back.isNumber());
    QCOMPARE(back.Text(), QStringLiteral("Text1"));
    QCOMPARE(back.isStyle(), 2);
    QVERIFY(back.isChangeColorGetFocus());
    // The bag still holds the seven saved values; emptied, it shows whether the control, back at
    // its defaults, writes anything.
    bag.clear();
    back.WriteProperties(bag);
    QVERIFY(bag.isEmpty());
}

void TestUsrText::propertyChanged() {
    TestEnv env(false);
    UsrText u;
    QSignalSpy spy(&u, &UsrText::PropertyChanged);
    u.SetIsNumber(true);
    // Setting the numbers-only flag is not announced. The four setters that follow each raise the
    // signal once, with the property's name as first argument.
    QCOMPARE(spy.size(), 0);
    u.SetText(QStringLiteral("x"));
    u.SetIsStyle(0);
    u.SetBackColor(0u);
    u.SetEnabled(false);
    QCOMPARE(spy.size(), 4);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("Text"));
    // Reading a saved form is not a change.
    u.ReadProperties({});
    QCOMPARE(spy.size(), 4);
}

// No length limit: text longer than Qt's default maximum is kept and can
// still be typed onto.
void TestUsrText::longText() {
    TestEnv env(false);
    Window win;
    QVERIFY(win.showActive());
    // Qt's default maximum for a line edit is 32767 characters, so 40000 would be cut short if the
    // control left it in place.
    const QString longText(40000, QLatin1Char('x'));
    win.usr->SetText(longText);
    QCOMPARE(win.usr->Text(), longText);
    win.usr->setFocus();
    // Drops any selection made on entry, which the typed a would otherwise replace along with all
    // the text.
    win.usr->inner()->end(false);
    type(win.usr->inner(), QStringLiteral("ab"));
    QCOMPARE(win.usr->Text(), longText + QStringLiteral("ab"));
}

QTEST_MAIN(TestUsrText)
#include "tst_usrtext.moc"
