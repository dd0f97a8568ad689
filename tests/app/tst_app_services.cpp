#include "app/forms.h"
#include "app/hub.h"
#include "app/services.h"
#include "base/messages.h"
#include "controls/usrtext.h"
#include "data/dberror.h"
#include "support/fixturesql.h"
#include "support/testenv.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QtTest>

using namespace qorvel;
using namespace qorvel::test;
using qorvel::test::TestEnv;

namespace {

// A main window stand-in: big, placed away from the origin.
class FakeMain : public Form, public MainHub {
public:
    FakeMain() : Form(QStringLiteral("frmMain")) {
        setCaption(QStringLiteral("主窗口"));
        setGeometry(100, 80, 800, 600);
    }
    void Form_Load() override { ++loads; }
    void ListViewLoadData() override {}
    void Logo() override {}
    QProgressBar* ProgressBar() override { return nullptr; }
    int loads = 0;
};

// A window with three required fields, in creation order: plain box, UsrText,
// plain box; plus one box that is not required.
class RequiredForm : public Form {
public:
    RequiredForm() : Form(QStringLiteral("frmRequired")) {
        optional = new QLineEdit(this);
        optional->setObjectName(QStringLiteral("txtOptional"));
        first = new QLineEdit(this);
        first->setObjectName(QStringLiteral("txtFirst"));
        SetTag(first, QStringLiteral("1"));
        usr = new UsrText(this);
        usr->setObjectName(QStringLiteral("UsrName"));
        SetTag(usr, QStringLiteral("1"));
        last = new QLineEdit(this);
        last->setObjectName(QStringLiteral("txtLast"));
        SetTag(last, QStringLiteral("1"));
    }
    QLineEdit* optional;
    QLineEdit* first;
    UsrText* usr;
    QLineEdit* last;
};

} // namespace

class TestServices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void titlesAndMessageBoxes();
    void confirmDelete_data();
    void confirmDelete();
    void decorateCaptionsOnce();
    void setTopmostModes_data();
    void setTopmostModes();
    void checkRequired_data();
    void checkRequired();
    void lookupValue();
    void countRows();
    void comboFillers();
    void setUpWindowCentresAndFills();
    void visitControlsInCreationOrder();
    void reportErrors();
    void openDocument();
};

void TestServices::titlesAndMessageBoxes() {
    TestEnv env(false);
    QCOMPARE(AppTitle(), QStringLiteral("QorvelQorvel"));
    QCOMPARE(MessageCaption(), QStringLiteral("Qorvel-QorvelQorvel"));
    QVERIFY(!ShortTitle().isEmpty());
    QVERIFY(ShortTitle() != MessageCaption());

    env.desk.queueAnswer(Answer::Cancel);
    QCOMPARE(ShowMessage(QStringLiteral("问"), MsgKind::OkCancel), Answer::Cancel);
    PlainMessage(QStringLiteral("平"));
    QCOMPARE(env.desk.messages.size(), 2);
    QCOMPARE(env.desk.messages[0].caption, MessageCaption());
    QCOMPARE(env.desk.messages[0].kind, MsgKind::OkCancel);
    QCOMPARE(env.desk.messages[1].prompt, QStringLiteral("平"));
    QCOMPARE(env.desk.messages[1].caption, ShortTitle());
    QCOMPARE(env.desk.messages[1].kind, MsgKind::Plain);
}

void TestServices::confirmDelete_data() {
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("yes") << Answer::Yes << true;
    QTest::newRow("no") << Answer::No << false;
}

void TestServices::confirmDelete() {
    QFETCH(Answer, answer);
    QFETCH(bool, confirmed);
    TestEnv env(false);
    env.desk.queueAnswer(answer);
    QCOMPARE(ConfirmDelete(), confirmed);
    QCOMPARE(env.desk.lastPrompt(), QStringLiteral("您确认删除对应的信息?"));
    QCOMPARE(env.desk.messages.last().kind, MsgKind::YesNo);
}

void TestServices::decorateCaptionsOnce() {
    TestEnv env(false);
    RegisterForm(QStringLiteral("frmA"), [] {
        auto* f = new Form(QStringLiteral("frmA"));
        f->setCaption(QStringLiteral("题库"));
        return f;
    });
    RegisterForm(QStringLiteral("frmB"), [] {
        auto* f = new Form(QStringLiteral("frmB"));
        f->setCaption(QStringLiteral("关于 QorvelQorvel"));
        return f;
    });
    Form* a = UseForm(QStringLiteral("frmA")); // loaded, hidden
    DecorateCaptions();
    DecorateCaptions();
    QCOMPARE(a->caption(), QStringLiteral("题库-QorvelQorvel"));
    // Created later: decorated the next time; one already holding the title
    // text stays as it is.
    Form* b = UseForm(QStringLiteral("frmB"));
    DecorateCaptions();
    QCOMPARE(b->caption(), QStringLiteral("关于 QorvelQorvel"));
    QCOMPARE(a->caption(), QStringLiteral("题库-QorvelQorvel"));
    // Plain widgets are not windows of the program.
    QWidget plain;
    plain.setWindowTitle(QStringLiteral("x"));
    DecorateCaptions();
    QCOMPARE(plain.windowTitle(), QStringLiteral("x"));
}

void TestServices::setTopmostModes_data() {
    QTest::addColumn<bool>("startOnTop");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("onTop");
    QTest::newRow("-1 sets") << false << -1 << true;
    QTest::newRow("-2 clears") << true << -2 << false;
    QTest::newRow("-1 again") << true << -1 << true;
    QTest::newRow("0 leaves normal") << false << 0 << false;
    QTest::newRow("1 leaves on top") << true << 1 << true;
    QTest::newRow("-3 leaves on top") << true << -3 << true;
}

void TestServices::setTopmostModes() {
    QFETCH(bool, startOnTop);
    QFETCH(int, mode);
    QFETCH(bool, onTop);
    TestEnv env(false);
    Form w(QStringLiteral("frmTop"));
    w.setWindowFlag(Qt::WindowStaysOnTopHint, startOnTop);
    w.show();
    SetTopmost(&w, mode);
    QCOMPARE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
    QVERIFY(w.isVisible());
    // A hidden window stays hidden.
    Form hidden(QStringLiteral("frmHidden"));
    SetTopmost(&hidden, mode);
    QVERIFY(!hidden.isVisible());
}

void TestServices::checkRequired_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("usr");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("focused"); // empty: check passes
    QTest::newRow("all empty: first in creation order") << ""
                                                        << ""
                                                        << ""
                                                        << "txtFirst";
    QTest::newRow("UsrText counts") << "a"
                                    << ""
                                    << ""
                                    << "UsrName";
    QTest::newRow("last only") << "a"
                               << "b"
                               << ""
                               << "txtLast";
    QTest::newRow("spaces are filled") << " "
                                       << "  "
                                       << " "
                                       << "";
    QTest::newRow("all filled") << "a"
                                << "b"
                                << "c"
                                << "";
}

void TestServices::checkRequired() {
    QFETCH(QString, first);
    QFETCH(QString, usr);
    QFETCH(QString, last);
    QFETCH(QString, focused);
    TestEnv env(false);
    RequiredForm w;
    w.first->setText(first);
    w.usr->SetText(usr);
    w.last->setText(last);
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.optional->setFocus();

    const bool ok = CheckRequired(&w);
    QCOMPARE(ok, focused.isEmpty());
    if (focused.isEmpty()) {
        QVERIFY(env.desk.messages.isEmpty());
        QCOMPARE(QApplication::focusWidget(), w.optional);
        return;
    }
    QCOMPARE(env.desk.prompts(), QStringList{QStringLiteral("必填项,不允许为空!")});
    QCOMPARE(env.desk.messages[0].kind, MsgKind::Information);
    QWidget* target = w.findChild<QWidget*>(focused);
    QVERIFY(target);
    QVERIFY(target->hasFocus());
}

void TestServices::lookupValue() {
    TestEnv env;
    env.exec(QStringLiteral("INSERT INTO 教师 (教师名称, 教师年龄) VALUES (?, ?)"),
             {QStringLiteral("王老师"), QStringLiteral("41")});
    env.exec(QStringLiteral("INSERT INTO 教师 (教师名称, 教师年龄) VALUES (?, NULL)"),
             {QStringLiteral("李老师")});
    const Statement& age = Fx(QStringLiteral("Select [教师年龄] From [教师] Where 教师名称 = ?"));
    QCOMPARE(LookupValue(age, {QStringLiteral("王老师")}), QStringLiteral("41"));
    QCOMPARE(LookupValue(age, {QStringLiteral("李老师")}), QString());
    QCOMPARE(LookupValue(age, {QStringLiteral("nobody")}), QString());
    // A value that looks like SQL is only a value.
    QCOMPARE(LookupValue(age, {QStringLiteral("x' or '1'='1")}), QString());
    QVERIFY_THROWS_EXCEPTION(
        DbError,
        LookupValue(Fx(QStringLiteral("Select [教师年龄] From [无此表] Where 教师名称 = ?")), {1}));
}

void TestServices::countRows() {
    TestEnv env;
    QCOMPARE(CountRows(QStringLiteral("学校")), 0);
    for (int i = 0; i < 3; ++i)
        env.exec(QStringLiteral("INSERT INTO 学校 (名称) VALUES (?)"),
                 {QStringLiteral("校%1").arg(i)});
    QCOMPARE(CountRows(QStringLiteral("学校")), 3);
    QVERIFY_THROWS_EXCEPTION(DbError, CountRows(QStringLiteral("无此表")));
}

void TestServices::comboFillers() {
    TestEnv env;
    for (const char* name : {"计算机", "会计"})
        env.exec(QStringLiteral("INSERT INTO 类型 (类型名称) VALUES (?)"),
                 {QString::fromUtf8(name)});
    for (const char* name : {"一中", "二中"})
        env.exec(QStringLiteral("INSERT INTO 学校 (名称) VALUES (?)"), {QString::fromUtf8(name)});
    env.exec(QStringLiteral("INSERT INTO 班级 (名称) VALUES (?)"), {QStringLiteral("一班")});

    auto items = [](QComboBox* c) {
        QStringList list;
        for (int i = 0; i < c->count(); ++i)
            list.append(c->itemText(i));
        return list;
    };

    QComboBox section;
    section.addItem(QStringLiteral("全部"));
    FillCategoryCombo(&section);
    QCOMPARE(items(&section), (QStringList{QStringLiteral("全部"), QStringLiteral("计算机"),
                                           QStringLiteral("会计")}));
    FillCategoryCombo(&section);
    QCOMPARE(section.count(), 5);
    QCOMPARE(section.itemText(0), QStringLiteral("全部"));

    QComboBox school;
    school.setEditable(true);
    school.addItems({QStringLiteral("旧"), QStringLiteral("项")});
    school.setEditText(QStringLiteral("typed"));
    FillSchoolCombo(&school);
    QCOMPARE(items(&school), (QStringList{QStringLiteral("一中"), QStringLiteral("二中")}));
    QCOMPARE(school.currentText(), QString());

    QComboBox klass;
    klass.addItem(QStringLiteral("旧"));
    FillClassCombo(&klass);
    QCOMPARE(items(&klass), QStringList{QStringLiteral("一班")});
}

void TestServices::setUpWindowCentresAndFills() {
    TestEnv env;
    env.exec(QStringLiteral("INSERT INTO 类型 (类型名称) VALUES (?)"), {QStringLiteral("计算机")});
    env.exec(QStringLiteral("INSERT INTO 学校 (名称) VALUES (?)"), {QStringLiteral("一中")});
    env.exec(QStringLiteral("INSERT INTO 班级 (名称) VALUES (?)"), {QStringLiteral("一班")});
    RegisterForm(QStringLiteral("frmMain"), [] { return new FakeMain; });

    Form w(QStringLiteral("frmEdit"));
    w.setCaption(QStringLiteral("编辑"));
    w.resize(200, 100);
    auto* section = new QComboBox(&w);
    section->setObjectName(QStringLiteral("comSection"));
    section->addItem(QStringLiteral("全部"));
    auto* school = new QComboBox(&w);
    school->setObjectName(QStringLiteral("comSchool"));
    auto* klass = new QComboBox(&w);
    klass->setObjectName(QStringLiteral("comClass"));
    auto* other = new QComboBox(&w);
    other->setObjectName(QStringLiteral("comOther"));

    QVERIFY(!FindForm(QStringLiteral("frmMain")));
    SetUpWindow(&w);
    auto* main = dynamic_cast<FakeMain*>(FindForm(QStringLiteral("frmMain")));
    QVERIFY(main);
    QCOMPARE(main->loads, 1);
    QVERIFY(!main->isVisible()); // created hidden
    QVERIFY(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(w.frameGeometry().center(), main->frameGeometry().center());
    QCOMPARE(w.caption(), QStringLiteral("编辑-QorvelQorvel"));
    QCOMPARE(main->caption(), QStringLiteral("主窗口-QorvelQorvel"));
    QCOMPARE(section->count(), 2);
    QCOMPARE(school->itemText(0), QStringLiteral("一中"));
    QCOMPARE(klass->itemText(0), QStringLiteral("一班"));
    QCOMPARE(other->count(), 0);

    // The second window finds the same main window.
    Form w2(QStringLiteral("frmEdit2"));
    SetUpWindow(&w2);
    QCOMPARE(main->loads, 1);
    QCOMPARE(MainWindow(), static_cast<MainHub*>(main));
}

void TestServices::visitControlsInCreationOrder() {
    TestEnv env(false);
    Form w(QStringLiteral("frmVisit"));
    auto* a = new QLabel(&w);
    a->setObjectName(QStringLiteral("a"));
    auto* box = new QWidget(&w);
    box->setObjectName(QStringLiteral("box"));
    auto* inner = new QLabel(box);
    inner->setObjectName(QStringLiteral("inner"));
    auto* b = new QLabel(&w);
    b->setObjectName(QStringLiteral("b"));
    auto* owned = new Form(QStringLiteral("frmOwned"), &w); // a window, not a control
    Q_UNUSED(owned);
    QStringList seen;
    VisitControls(&w, [&](QWidget* c) { seen.append(c->objectName()); });
    QCOMPARE(seen, (QStringList{"a", "box", "inner", "b"}));
    SetTag(b, QStringLiteral("1"));
    QCOMPARE(Tag(b), QStringLiteral("1"));
    QCOMPARE(Tag(a), QString());
}

void TestServices::reportErrors() {
    TestEnv env(false);
    QVERIFY(ReportErrors([] {}));
    QVERIFY(env.desk.messages.isEmpty());
    QVERIFY(!ReportErrors([] { throw DbError(QStringLiteral("数据库忙")); }));
    QVERIFY(!ReportErrors([] { throw std::runtime_error("plain failure"); }));
    QCOMPARE(env.desk.prompts(),
             (QStringList{QStringLiteral("数据库忙"), QStringLiteral("plain failure")}));
    QCOMPARE(env.desk.messages[0].caption, ShortTitle());
}

void TestServices::openDocument() {
    TestEnv env(false);
    OpenDocument(env.folder() + QStringLiteral("doc/a.odt"));
    QCOMPARE(env.desk.openedDocuments, QStringList{env.folder() + QStringLiteral("doc/a.odt")});
}

QTEST_MAIN(TestServices)
#include "tst_app_services.moc"
