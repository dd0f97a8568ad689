// The grid model and the bound boxes over a record set.

#include "data/binding.h"
#include "data/currentdb.h"
#include "support/fixturesql.h"
#include "support/testenv.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTextEdit>
#include <QtTest>

using namespace qorvel;
using namespace qorvel::test;
using qorvel::test::TestEnv;

namespace {

// Two teachers, the second without age.
std::unique_ptr<RecordSet> Teachers(TestEnv& env) {
    // The database numbers the rows as they go in, so 王 becomes 教师编号 1 and 李 number 2. Tests below
    // count on that when they name a row by WHERE 教师编号=1 or by its position in the set.
    env.exec(
        QStringLiteral("INSERT INTO 教师 (教师名称, 教师年龄, 学校) VALUES ('王', '40', '一中')"));
    env.exec(QStringLiteral("INSERT INTO 教师 (教师名称, 学校) VALUES ('李', '二中')"));
    return CurrentDb().OpenRecordset(
        Fx(QStringLiteral("Select 教师编号, 教师名称, 教师年龄, 学校 From 教师")));
}

} // namespace

// Each test opens its own environment and a fresh set from Teachers, then works through
// RecordSetModel or FieldBinder. Both are given a plain pointer to the set, which the test's
// unique_ptr keeps. The set and the widgets are declared before the binder, and the set before the
// model, so the users of the set are destroyed first.
class TestBinding : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modelShowsEveryColumn();
    void gridClickMakesRowCurrent();
    void cellEditWritesIntoRow();
    void refusedClickIsShown();
    void detachAndAttachAgain();
    void boxesFollowCurrentRow();
    void typingWritesIntoRow();
    void boundBoxesHaveNoLengthLimit();
    void longTextShowsItsStart();
    void combos_data();
    void combos();
};

void TestBinding::modelShowsEveryColumn() {
    TestEnv env;
    auto rs = Teachers(env);
    RecordSetModel model(rs.get());
    QCOMPARE(model.columnCount(), 4);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("教师名称"));
    // Columns count from 0 in the order of the Select, so column 2 is 教师年龄 and row 0 is 王.
    QCOMPARE(model.data(model.index(0, 2), Qt::DisplayRole).toString(), QStringLiteral("40"));
    const QVariant none = model.data(model.index(1, 2), Qt::DisplayRole);
    QVERIFY(!none.isNull() && none.toString().isEmpty()); // null shown as empty text
    QVERIFY(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    // A caption set by hand belongs to the model and not to the set: it must still be there after
    // the set is taken away and given back.
    QVERIFY(model.setHeaderData(1, Qt::Horizontal, QStringLiteral("名称")));
    model.setRecordSet(nullptr);
    model.setRecordSet(rs.get());
    QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("名称"));

    // Rows of the query qryExam can't be written back, so their cells must not offer editing.
    auto view = CurrentDb().OpenRecordset(Fx(QStringLiteral("Select * From qryExam")));
    RecordSetModel readOnly(view.get());
    QVERIFY(!(readOnly.flags(readOnly.index(0, 0)) & Qt::ItemIsEditable));
}

void TestBinding::gridClickMakesRowCurrent() {
    TestEnv env;
    auto rs = Teachers(env);
    RecordSetModel model(rs.get());
    QTableView grid;
    model.attach(&grid);
    grid.resize(400, 200);
    grid.show();
    // The cell's rectangle and the click both need a grid that is laid out on the screen, so the
    // test waits for the window first.
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    // The spy starts after attach, so it counts the click's move and none made while the grid was
    // being connected.
    QSignalSpy moved(rs.get(), &RecordSet::MoveComplete);
    const QRect cell = grid.visualRect(model.index(1, 1));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    // AbsolutePosition counts from 1 and the model's rows from 0: a click in model row 1 gives
    // position 2. One click must cause one move, even though grid and set follow each other.
    QCOMPARE(rs->AbsolutePosition(), 2);
    QCOMPARE(moved.count(), 1);
    // And the grid follows moves made elsewhere.
    rs->MoveFirst();
    QCOMPARE(grid.currentIndex().row(), 0);
}

void TestBinding::cellEditWritesIntoRow() {
    TestEnv env;
    auto rs = Teachers(env);
    RecordSetModel model(rs.get());
    QVERIFY(model.setData(model.index(1, 2), QStringLiteral("33"), Qt::EditRole));
    QCOMPARE(rs->AbsolutePosition(), 2); // editing a row makes it current
    QCOMPARE(rs->Fields(QStringLiteral("教师年龄")).toString(), QStringLiteral("33"));
    // rowPending takes the row counted from 0, so the row at position 2 is asked for as 1. The
    // edit waits in the set until the move below.
    QVERIFY(rs->rowPending(1));
    rs->MoveFirst(); // stored on leaving
    QCOMPARE(env.scalar(QStringLiteral("SELECT 教师年龄 FROM 教师 WHERE 教师名称='李'")).toString(),
             QStringLiteral("33"));
}

// The row left behind was changed elsewhere: the click is refused, the box
// says why, and the grid stays on the row.
void TestBinding::refusedClickIsShown() {
    TestEnv env;
    auto rs = Teachers(env);
    RecordSetModel model(rs.get());
    QTableView grid;
    model.attach(&grid);
    // This leaves an unsaved edit in row 1. The UPDATE after it changes the same column in the
    // database behind the set's back, so the set can't store the row when the grid tries to leave
    // it.
    rs->SetField(QStringLiteral("学校"), QStringLiteral("三中"));
    env.exec(QStringLiteral("UPDATE 教师 SET 学校='四中' WHERE 教师编号=1"));
    // The move is made through the selection model, which needs no visible window, unlike the
    // mouse click in gridClickMakesRowCurrent.
    grid.selectionModel()->setCurrentIndex(model.index(1, 0), QItemSelectionModel::ClearAndSelect);
    QCOMPARE(rs->AbsolutePosition(), 1);
    QCOMPARE(grid.currentIndex().row(), 0);
    QCOMPARE(env.desk.messages.size(), 1);
    QCOMPARE(env.desk.messages.first().kind, MsgKind::Plain);
    QVERIFY(env.desk.messages.first().prompt.contains(QStringLiteral("其他用户")));
    // The refusal must not cost the user his text: the row still holds 三中, not the 四中 now in the
    // database.
    QCOMPARE(rs->Fields(QStringLiteral("学校")).toString(), QStringLiteral("三中"));
}

void TestBinding::detachAndAttachAgain() {
    TestEnv env;
    auto rs = Teachers(env);
    RecordSetModel model(rs.get());
    QTableView grid;
    model.attach(&grid);
    // The model stays in the grid without a set and must report an empty table, as the view may
    // ask for sizes at any time.
    model.setRecordSet(nullptr);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
    env.exec(QStringLiteral("INSERT INTO 教师 (教师名称) VALUES ('张')"));
    // The set grows from two rows to three while the model is detached, so the model has to read
    // the size afresh when the set is given back.
    rs->Requery();
    model.setRecordSet(rs.get());
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(grid.model()->rowCount(), 3);
    // A requery while attached resets the rows as well.
    env.exec(QStringLiteral("INSERT INTO 教师 (教师名称) VALUES ('赵')"));
    rs->Requery();
    QCOMPARE(grid.model()->rowCount(), 4);
    // The row being added counts at once, which makes five, and giving it up takes the count back
    // to four. The grid must hear of both.
    rs->AddNew();
    QCOMPARE(grid.model()->rowCount(), 5);
    rs->CancelUpdate();
    QCOMPARE(grid.model()->rowCount(), 4);
}

void TestBinding::boxesFollowCurrentRow() {
    TestEnv env;
    auto rs = Teachers(env);
    QLineEdit name;
    QTextEdit age;
    QPlainTextEdit school;
    // The binder is given the set here, but each box is filled by its own bind call: the first
    // checks below come before any move.
    FieldBinder binder(rs.get());
    binder.bind(&name, QStringLiteral("教师名称"));
    binder.bind(&age, QStringLiteral("教师年龄"));
    binder.bind(&school, QStringLiteral("学校"));
    QCOMPARE(name.text(), QStringLiteral("王"));
    QCOMPARE(age.toPlainText(), QStringLiteral("40"));
    rs->MoveNext();
    QCOMPARE(name.text(), QStringLiteral("李"));
    QCOMPARE(age.toPlainText(), QString()); // null shows empty
    QCOMPARE(school.toPlainText(), QStringLiteral("二中"));
    QVERIFY(!rs->rowPending(rs->currentRow())); // showing a row writes nothing
    // The row being added has no values yet, so the boxes must empty themselves and not go on
    // showing 李's row.
    rs->AddNew();
    QCOMPARE(name.text(), QString());
    QCOMPARE(school.toPlainText(), QString());
    rs->CancelUpdate();
    rs->MoveFirst();
    QCOMPARE(name.text(), QStringLiteral("王"));
}

void TestBinding::boundBoxesHaveNoLengthLimit() {
    TestEnv env;
    auto rs = Teachers(env);
    QLineEdit name;
    QComboBox school;
    school.setEditable(true);
    FieldBinder binder(rs.get());
    binder.bind(&name, QStringLiteral("教师名称"));
    binder.bind(&school, QStringLiteral("学校"));
    // A QLineEdit takes 32767 characters unless told otherwise and cuts what is longer. 40000 is
    // beyond that, so the test fails if binding leaves the limit in place on the box or on the
    // line edit inside the combo.
    const QString text(40000, QLatin1Char('n'));
    name.setText(text);
    school.setEditText(text);
    QCOMPARE(rs->Fields(QStringLiteral("教师名称")).toString().size(), 40000);
    QCOMPARE(rs->Fields(QStringLiteral("学校")).toString().size(), 40000);
}

// A one-line box too narrow for its value shows how it begins, not its end;
// typing still goes where the caret is put.
void TestBinding::longTextShowsItsStart() {
    TestEnv env;
    auto rs = Teachers(env);
    const QString text =
        QStringLiteral("下列排序算法中平均时间复杂度为 O(n log n) 的是").repeated(4);
    // The long text goes into the second row and MoveFirst stores it. The boxes are then bound
    // while the first row is current, so the long value reaches them by a move and not by bind.
    rs->MoveNext();
    rs->SetField(QStringLiteral("教师名称"), text);
    rs->SetField(QStringLiteral("学校"), text);
    rs->MoveFirst();
    QLineEdit name;
    QComboBox school;
    school.setEditable(true);
    name.resize(120, name.sizeHint().height());
    school.resize(120, school.sizeHint().height());
    FieldBinder binder(rs.get());
    binder.bind(&name, QStringLiteral("教师名称"));
    binder.bind(&school, QStringLiteral("学校"));
    rs->MoveNext();
    QCOMPARE(name.text(), text);
    QCOMPARE(name.cursorPosition(), 0);
    QCOMPARE(school.currentText(), text);
    QCOMPARE(school.lineEdit()->cursorPosition(), 0);
    // The caret goes to the end without selecting, so the key adds to the text and does not
    // replace it.
    name.end(false);
    QTest::keyClicks(&name, QStringLiteral("!"));
    QCOMPARE(rs->Fields(QStringLiteral("教师名称")).toString(), text + QStringLiteral("!"));
    // The typed character is written into the row, and that write must not make the binder show
    // the value again and throw the caret back to 0.
    QCOMPARE(name.cursorPosition(), text.size() + 1);
}

void TestBinding::typingWritesIntoRow() {
    TestEnv env;
    auto rs = Teachers(env);
    QLineEdit name;
    QPlainTextEdit school;
    FieldBinder binder(rs.get());
    binder.bind(&name, QStringLiteral("教师名称"));
    binder.bind(&school, QStringLiteral("学校"));
    name.setFocus();
    name.end(false); // a shown value has its caret at the start
    QTest::keyClicks(&name, QStringLiteral("x"));
    QCOMPARE(rs->Fields(QStringLiteral("教师名称")).toString(), QStringLiteral("王x"));
    // Setting the text from code counts as a change just as typing does, so the binder must write
    // it into the row too.
    school.setPlainText(QStringLiteral("三中"));
    QCOMPARE(rs->Fields(QStringLiteral("学校")).toString(), QStringLiteral("三中"));
    rs->MoveNext();
    QCOMPARE(env.rows(QStringLiteral("SELECT 教师名称, 学校 FROM 教师 WHERE 教师编号=1")).first(),
             (QVariantList{QStringLiteral("王x"), QStringLiteral("三中")}));
    // Typing into an added row, then storing it.
    rs->AddNew();
    name.insert(QStringLiteral("新老师")); // as typed (key clicks carry Latin-1 only)
    rs->UpdateBatch(adAffectAll);
    QCOMPARE(
        env.scalar(QStringLiteral("SELECT count(*) FROM 教师 WHERE 教师名称='新老师'")).toInt(), 1);
}

void TestBinding::combos_data() {
    QTest::addColumn<bool>("editable");
    QTest::newRow("pick list") << false;
    QTest::newRow("editable") << true;
}

void TestBinding::combos() {
    QFETCH(bool, editable);
    TestEnv env;
    auto rs = Teachers(env);
    QComboBox school;
    school.setEditable(editable);
    school.addItems({QStringLiteral("一中"), QStringLiteral("二中"), QStringLiteral("三中")});
    FieldBinder binder(rs.get());
    binder.bind(&school, QStringLiteral("学校"));
    QCOMPARE(school.currentText(), QStringLiteral("一中"));
    rs->MoveNext();
    QCOMPARE(school.currentText(), QStringLiteral("二中"));
    QVERIFY(!rs->rowPending(rs->currentRow()));
    // Unlike the move before it, which left the row without a pending change, choosing an entry
    // must write. Index 2 is 三中, counted from 0.
    school.setCurrentIndex(2); // picking
    QCOMPARE(rs->Fields(QStringLiteral("学校")).toString(), QStringLiteral("三中"));
    // 四中 is not in the list, so just the editable box can hold it; the row must take the text as
    // it stands.
    if (editable) {
        school.setEditText(QStringLiteral("四中"));
        QCOMPARE(rs->Fields(QStringLiteral("学校")).toString(), QStringLiteral("四中"));
    }
    rs->MoveFirst();
    QCOMPARE(school.currentText(), QStringLiteral("一中"));
}

QTEST_MAIN(TestBinding)
#include "tst_data_binding.moc"
