// Record sets: moves and positions, bookmarks, adding, storing, cancelling,
// deleting, requery, filter and clone, optimistic locking and read-only sets.

#include "data/currentdb.h"
#include "data/engine.h"
#include "data/pq.h"
#include "support/fixturesql.h"
#include "support/testenv.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <functional>

using namespace qorvel;
using namespace qorvel::test;
using qorvel::test::TestEnv;

namespace {

const Statement& All() {
    // Columns come back as ID at index 0 and 类型名称 at index 1, which is why the tests read names
    // with at(1) or valueAt(row, 1). The text has no ORDER BY, yet the tests expect the rows in ID
    // order.
    return Fx(QStringLiteral("Select * From 类型"));
}

// Three categories a, b, c (IDs 1, 2, 3).
void Fill(TestEnv& env) {
    // The insert order fixes the IDs, and tests name rows by them: WHERE ID=2 means b and ID=3
    // means c. Another name or another order here would break those tests.
    for (const char* name : {"a", "b", "c"})
        env.exec(QStringLiteral("INSERT INTO 类型 (类型名称) VALUES (?)"),
                 {QString::fromLatin1(name)});
}

// Reads the name in the current row, a pending value included. With no current row Fields throws
// DbError, and several tests use this call to prove just that.
QString Name(const RecordSet& rs) {
    return rs.Fields(QStringLiteral("类型名称")).toString();
}

// Reads the table through the test environment and not through a record set, so a change still
// pending in a set does not show. Comparing this with Name tells a typed value from a written one.
QStringList Stored(TestEnv& env) {
    QStringList out;
    for (const auto& row : env.rows(QStringLiteral("SELECT 类型名称 FROM 类型 ORDER BY ID")))
        out << row.at(0).toString();
    return out;
}

// Only DbError counts as a refusal; another kind of exception passes through and fails the test.
// The result is a plain bool, so the caller can go on to check that the refused call changed
// nothing.
bool Throws(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const DbError&) {
        return true;
    }
    return false;
}

} // namespace

// Qt Test runs the private slots in the order declared here, and a slot named with _data supplies
// the rows for the slot of the same name without it. Cases set up their own TestEnv and the class
// has no fields, so nothing passes from one case to the next, or from the first run in main to the
// second.
class TestRecordSet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptySet();
    void movesAndPositions();
    void fieldsByName();
    void bookmarkRoundTrip();
    void addThenCancel();
    void addThenUpdateFillsAutoNumber();
    void changeStoredOnLeave_data();
    void changeStoredOnLeave();
    void cancelDropsChange();
    void unstoredNewRowNotTypedIntoIsDropped();
    void deleteShowsFollowingRow();
    void deleteOnlyRow();
    void requeryShowsOtherChanges();
    void conflict_data();
    void conflict();
    void readOnly_data();
    void readOnly();
    void filterAndClone();
    void willChangeCanRefuse();
    void storeCheck_data();
    void storeCheck();
    void storeForm_data();
    void storeForm();
    void closeReleases();
    void textsTakenOutLastAndStayApart();
    void valuesAsTheDriverGives();
    void serverValuesAsTheDriverGives();
    void manyRowsAsTheDriverGives();
};

// The check sees the values as read and as they will be stored; throwing
// keeps the row pending and writes nothing, whatever stores it.
void TestRecordSet::storeCheck_data() {
    QTest::addColumn<int>("how"); // 0 UpdateBatch, 1 Update, 2 leaving, 3 new row
    QTest::newRow("UpdateBatch") << 0;
    QTest::newRow("Update") << 1;
    QTest::newRow("leaving the row") << 2;
    QTest::newRow("new row") << 3;
}

void TestRecordSet::storeForm_data() {
    QTest::addColumn<int>("how"); // 1 Update, 2 leaving the row, 3 a new row by UpdateBatch
    QTest::newRow("update") << 1;
    QTest::newRow("leaving the row") << 2;
    QTest::newRow("new row") << 3;
}

// A value typed into the column is stored in the column's form, however the
// row is stored; the other rows, as read, are left as they are.
void TestRecordSet::storeForm() {
    QFETCH(int, how);
    TestEnv env;
    Fill(env);
    // The blanks around b are there to catch a form applied too widely: if the row were put
    // through trim and upper case it would read B in the table at the end.
    env.exec(QStringLiteral("UPDATE 类型 SET 类型名称 = ' b ' WHERE ID = 2"));
    auto rs = CurrentDb().OpenRecordset(All());
    rs->SetStoreForm(rs->FieldIndex(QStringLiteral("类型名称")),
                     [](const QVariant& v) { return QVariant(v.toString().trimmed().toUpper()); });
    QList<QVariantList> checked;
    // Records what the check is handed, so the test can tell whether the form was applied before
    // the check or after it. A plain append never throws, so nothing is refused here.
    rs->SetStoreCheck([&](const QVariantList&, const QVariantList& values) { checked << values; });
    if (how == 3) rs->AddNew();
    rs->SetField(QStringLiteral("类型名称"), QStringLiteral(" x "));
    if (how == 1)
        rs->Update();
    else if (how == 2)
        rs->MoveNext();
    else
        rs->UpdateBatch();
    // One entry means one check for the one row stored: rows that were only read are not checked.
    // The entry already holds X and not the typed text, so the form runs before the check.
    QCOMPARE(checked.size(), 1);
    QCOMPARE(checked[0].at(1).toString(), QStringLiteral("X"));
    // The shown value is the stored one; " b ", never typed, stays.
    QCOMPARE(rs->valueAt(how == 3 ? 3 : 0, 1).toString(), QStringLiteral("X"));
    QCOMPARE(Stored(env),
             how == 3 ? (QStringList{"a", " b ", "c", "X"}) : (QStringList{"X", " b ", "c"}));
}

// Tries the same store twice, first with a check that throws and then with one that lets it pass.
// The second try shows that a refusal leaves the row in a state that can still be stored.
void TestRecordSet::storeCheck() {
    QFETCH(int, how);
    TestEnv env;
    Fill(env);
    auto rs = CurrentDb().OpenRecordset(All());
    QList<QVariantList> seen;
    bool refuse = true;
    rs->SetStoreCheck([&](const QVariantList& stored, const QVariantList& values) {
        // Appends two lists per call, the values as read and then the values to be stored. After
        // one call seen[0] is the old row and seen[1] the new one.
        seen << stored << values;
        if (refuse) throw DbError(QStringLiteral("不行"));
    });
    if (how == 3) rs->AddNew();
    rs->SetField(QStringLiteral("类型名称"), QStringLiteral("x"));
    // Kept as a lambda so that the refused and the accepted try run the very same call. For
    // leaving the row this works only because the refused MoveNext leaves the cursor on it.
    auto store = [&] {
        if (how == 1)
            rs->Update();
        else if (how == 2)
            rs->MoveNext();
        else
            rs->UpdateBatch();
    };
    QVERIFY(Throws(store));
    QCOMPARE(seen.size(), 2);
    // A new row was never read, so its list of stored values is empty; for a row that was read,
    // the list holds the old name a.
    QCOMPARE(seen[0].isEmpty(), how == 3);
    if (how != 3) QCOMPARE(seen[0].at(1).toString(), QStringLiteral("a"));
    QCOMPARE(seen[1].at(1).toString(), QStringLiteral("x"));
    // The typed value is still shown after the refusal, while the table keeps its three old names.
    // Both matter: losing the value or writing it would each be wrong.
    QCOMPARE(Name(*rs), QStringLiteral("x"));
    QCOMPARE(Stored(env), (QStringList{"a", "b", "c"}));
    refuse = false;
    store();
    QVERIFY(Stored(env).contains(QStringLiteral("x")));
}

// A set without rows is at both ends at once and has no current row, yet it knows its columns.
// Moves, field reads, the bookmark and Delete are refused with DbError.
void TestRecordSet::emptySet() {
    TestEnv env;
    auto rs = CurrentDb().OpenRecordset(All());
    QVERIFY(rs->Bof());
    QVERIFY(rs->Eof());
    QCOMPARE(rs->RecordCount(), 0);
    QCOMPARE(rs->AbsolutePosition(), int(adPosUnknown));
    QCOMPARE(rs->FieldCount(), 2);
    // The spy is set up before the refused calls, so the zero at the end shows that none of them
    // reported a move.
    QSignalSpy moved(rs.get(), &RecordSet::MoveComplete);
    QVERIFY(Throws([&] { rs->MoveFirst(); }));
    QVERIFY(Throws([&] { rs->MoveLast(); }));
    QVERIFY(Throws([&] { rs->MoveNext(); }));
    QVERIFY(Throws([&] { rs->MovePrevious(); }));
    QVERIFY(Throws([&] { (void)rs->Fields(QStringLiteral("ID")); }));
    QVERIFY(Throws([&] { (void)rs->Bookmark(); }));
    QVERIFY(Throws([&] { rs->Delete(); }));
    QCOMPARE(moved.count(), 0);
}

void TestRecordSet::movesAndPositions() {
    TestEnv env;
    Fill(env);
    auto rs = CurrentDb().OpenRecordset(All());
    QSignalSpy moved(rs.get(), &RecordSet::MoveComplete);
    QCOMPARE(rs->RecordCount(), 3);
    // Positions count from 1, and a freshly opened set with rows stands on the first one. Indexes
    // given to valueAt count from 0, so position 1 is row 0 there.
    QCOMPARE(rs->AbsolutePosition(), 1);
    QVERIFY(!rs->Bof() && !rs->Eof());

    // One move with the place it must lead to. The steps form a chain, each starting where the one
    // before ended, so changing their order changes the expected positions.
    struct Step {
        void (RecordSet::*move)();
        int position;
        QString name; // empty: no current row
    };
    const Step steps[] = {
        {&RecordSet::MoveNext, 2, "b"},       {&RecordSet::MoveNext, 3, "c"},
        {&RecordSet::MoveNext, adPosEOF, ""}, {&RecordSet::MovePrevious, 3, "c"},
        {&RecordSet::MoveFirst, 1, "a"},      {&RecordSet::MovePrevious, adPosBOF, ""},
        {&RecordSet::MoveLast, 3, "c"},       {&RecordSet::MoveFirst, 1, "a"},
    };
    int expectedMoves = 0;
    for (const Step& s : steps) {
        (rs.get()->*s.move)();
        // Exactly one signal for one move, also when the move ends before the first or after the
        // last row.
        QCOMPARE(moved.count(), ++expectedMoves);
        QCOMPARE(rs->AbsolutePosition(), s.position);
        // Past either end there is no current row, so reading a field must throw instead of giving
        // the last value seen.
        if (s.name.isEmpty())
            QVERIFY(Throws([&] { (void)Name(*rs); }));
        else
            QCOMPARE(Name(*rs), s.name);
    }
    // The chain ended on a, so this step goes before the first row. That is allowed once; the next
    // MovePrevious has nowhere to go and throws. The same holds at the other end with MoveNext.
    rs->MovePrevious();
    QVERIFY(rs->Bof() && !rs->Eof());
    QVERIFY(Throws([&] { rs->MovePrevious(); }));
    rs->MoveLast();
    rs->MoveNext();
    QVERIFY(rs->Eof() && !rs->Bof());
    QVERIFY(Throws([&] { rs->MoveNext(); }));
    const int before = moved.count();
    // With three rows the positions 1 to 3 can be set; 4 is refused and does not lead to the end
    // of the set.
    QVERIFY(Throws([&] { rs->SetAbsolutePosition(4); }));
    QCOMPARE(moved.count(), before); // a refused move raises nothing
    rs->SetAbsolutePosition(2);
    QCOMPARE(Name(*rs), QStringLiteral("b"));
}

void TestRecordSet::fieldsByName() {
    TestEnv env;
    env.exec(QStringLiteral("INSERT INTO 学生 (考号, 名称) VALUES ('100120060001', 'x')"));
    auto rs = CurrentDb().OpenRecordset(Fx(QStringLiteral("Select * From 学生")));
    QCOMPARE(rs->Fields(QStringLiteral("考号")).toString(), QStringLiteral("100120060001"));
    // Reads the same field twice: the second read must give what the first gave.
    QCOMPARE(rs->Fields(QStringLiteral("学生编号")), rs->Fields(QStringLiteral("学生编号")));
    QVERIFY(rs->Fields(QStringLiteral("学校")).isNull()); // null stays null
    QCOMPARE(rs->FieldIndex(QStringLiteral("考号")), 1);
    // Where 1=0 gives no rows, so the index is found from the columns alone and needs no current
    // row.
    auto ids = CurrentDb().OpenRecordset(Fx(QStringLiteral("Select ID From 类型 Where 1=0")));
    QCOMPARE(ids->FieldIndex(QStringLiteral("id")), 0); // names ignore letter case
    // FieldIndex reports an unknown name with -1, while Fields and SetField throw for it. Code
    // that passes an index on has to test for -1 itself.
    QCOMPARE(rs->FieldIndex(QStringLiteral("没有")), -1);
    QVERIFY(Throws([&] { (void)rs->Fields(QStringLiteral("没有")); }));
    QVERIFY(Throws([&] { rs->SetField(QStringLiteral("没有"), 1); }));
}

void TestRecordSet::bookmarkRoundTrip() {
    TestEnv env;
    Fill(env);
    auto rs = CurrentDb().OpenRecordset(All());
    rs->MoveNext();
    // A bookmark is a positive number that stays with its row. The test does not assume it equals
    // the position; it only requires that another row has a different one.
    const int mark = rs->Bookmark();
    QVERIFY(mark > 0);
    rs->MoveLast();
    QVERIFY(rs->Bookmark() != mark);
    QSignalSpy moved(rs.get(), &RecordSet::MoveComplete);
    rs->SetBookmark(mark);
    QCOMPARE(moved.count(), 1);
    QCOMPARE(Name(*rs), QStringLiteral("b"));
    QCOMPARE(rs->AbsolutePosition(), 2);
    // 0 and 99 belong to no row in this set of three and are refused; the checks cover a number
    // below the valid ones and one above them.
    QVERIFY(Throws([&] { rs->SetBookmark(0); }));
    QVERIFY(Throws([&] { rs->SetBookmark(99); }));
}

// The new row counts at once: with three rows read, AddNew makes RecordCount 4 and moves to
// position 4 with empty fields. CancelUpdate takes the row out again, typed value included, and
// the bookmark taken earlier still finds b.
void TestRecordSet::addThenCancel() {
    TestEnv env;
    Fill(env);
    auto rs = CurrentDb().OpenRecordset(All());
    rs->MoveNext();
    const int mark = rs->Bookmark();
    QSignalSpy moved(rs.get(), &RecordSet::MoveComplete);
    rs->AddNew();
    QCOMPARE(moved.count(), 1);
    QCOMPARE(rs->RecordCount(), 4);
    QCOMPARE(rs->AbsolutePosition(), 4);
    QVERIFY(rs->Fields(QStringLiteral("类型名称")).isNull());
    rs->SetField(QStringLiteral("类型名称"), QStringLiteral("d"));
    rs->CancelUpdate();
    QCOMPARE(rs->RecordCount(), 3);
    rs->SetBookmark(mark);
    QCOMPARE(Name(*rs), QStringLiteral("b"));
    // Storing everything after the cancel shows that no trace of the new row is left pending; a
    // leftover would turn up in the table as d.
    rs->UpdateBatch(adAffectAll);
    QCOMPARE(Stored(env), (QStringList{"a", "b", "c"}));

    // The same on an empty table leaves it empty.
    auto empty = CurrentDb().OpenRecordset(Fx(QStringLiteral("Select * From 学校")));
    empty->AddNew();
    empty->CancelUpdate();
    QVERIFY(empty->Bof() && empty->Eof());
    QCOMPARE(env.scalar(QStringLiteral("SELECT count(*) FROM 学校")).toInt(), 0);
}

void TestRecordSet::addThenUpdateFillsAutoNumber() {
    TestEnv env;
    Fill(env);
    env.exec(QStringLiteral("DELETE FROM 类型 WHERE ID=3")); // a number is never given twice
    auto rs = CurrentDb().OpenRecordset(All());
    rs->AddNew();
    rs->SetField(QStringLiteral("类型名称"), QStringLiteral("新"));
    QVERIFY(rs->rowPending(rs->currentRow()));
    rs->UpdateBatch(adAffectAll);
    QVERIFY(!rs->rowPending(rs->currentRow()));
    // Rows 1 and 2 are left, so numbering from the highest ID present would give 3. The set must
    // show 4, the number the database gave, without a requery.
    QCOMPARE(rs->Fields(QStringLiteral("ID")).toInt(), 4);
    QCOMPARE(env.scalar(QStringLiteral("SELECT ID FROM 类型 WHERE 类型名称='新'")).toInt(), 4);
    rs->MoveLast();
    QCOMPARE(Name(*rs), QStringLiteral("新"));
    // The position counts rows and not IDs: the new row has ID 4 but is the third of three.
    QCOMPARE(rs->AbsolutePosition(), 3);
    // A stored new row can be changed again.
    rs->SetField(QStringLiteral("类型名称"), QStringLiteral("更新"));
    rs->Update();
    QCOMPARE(Stored(env), (QStringList{"a", "b", "更新"}));
}

void TestRecordSet::changeStoredOnLeave_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("MoveNext") << 0;
    QTest::newRow("MoveFirst") << 1;
    QTest::newRow("Bookmark") << 2;
    QTest::newRow("AddNew") << 3;
    QTest::newRow("MoveTo (grid click)") << 4;
}

// The cursor stands on b with B2 typed in, and the five cases are five ways to leave that row. No
// store is called in any of them, so B2 in the table can only come from the leaving itself.
void TestRecordSet::changeStoredOnLeave() {
    QFETCH(int, how);
    TestEnv env;
    Fill(env);
    auto rs = CurrentDb().OpenRecordset(All());
    const int first = rs->Bookmark();
    rs->MoveNext();
    rs->SetField(QStringLiteral("类型名称"), QStringLiteral("B2"));
    QCOMPARE(Stored(env), (QStringList{"a", "b", "c"})); // not yet
    switch (how) {
    case 0:
        rs->MoveNext();
        break;
    case 1:
        rs->MoveFirst();
        break;
    case 2:
        rs->SetBookmark(first);
        break;
    case 3:
        rs->AddNew();
        break;
    case 4:
        // The target must differ from the current row, or nothing would be left. Counted from 0
        // the cursor is on row 1, so 2 is the row of c.
        rs->MoveTo(2);
        break;
    }
    QCOMPARE(Stored(env), (QStringList{"a", "B2", "c"}));
    // A new row typed into is stored when the cursor leaves it, too.
    if (how == 3) {
        rs->SetField(QStringLiteral("类型名称"), QStringLiteral("d"));
        rs->MoveFirst();
        QCOMPARE(Stored(env), (QStringList{"a", "B2", "c", "d"}));
    }
}

// The typed value shows at once and the cancel brings back the value read. The move afterwards
// would store a pending change, so the unchanged table proves that none remained.
void TestRecordSet::cancelDropsChange() {
    TestEnv env;
    Fill(env);
    auto rs = CurrentDb().OpenRecordset(All());
    rs->SetField(QStringLiteral("类型名称"), QStringLiteral("x"));
    QCOMPARE(Name(*rs), QStringLiteral("x"));
    rs->CancelUpdate();
    QCOMPARE(Name(*rs), QStringLiteral("a"));
    rs->MoveLast();
    QCOMPARE(Stored(env), (QStringList{"a", "b", "c"}));
}

// In contrast to a row with a typed value, which is stored on leaving, an untouched new row
// disappears from the set and writes nothing.
void TestRecordSet::unstoredNewRowNotTypedIntoIsDropped() {
    TestEnv env;
    Fill(env);
    auto rs = CurrentDb().OpenRecordset(All());
    rs->AddNew();
    rs->MoveFirst();
    QCOMPARE(rs->RecordCount(), 3);
    QCOMPARE(Stored(env).size(), 3);
}

void TestRecordSet::deleteShowsFollowingRow() {
    TestEnv env;
    Fill(env);
    auto rs = CurrentDb().OpenRecordset(All());
    rs->MoveNext();
    rs->Delete(adAffectCurrent);
    QCOMPARE(Stored(env), (QStringList{"a", "c"})); // at once
    QCOMPARE(rs->RecordCount(), 2);
    // After a delete there is no current row: the position is unknown and a field read throws
    // until the next move.
    QCOMPARE(rs->AbsolutePosition(), int(adPosUnknown));
    QVERIFY(Throws([&] { (void)Name(*rs); }));
    // The cursor stays in the gap the deleted row left, so one MoveNext gives c and does not skip
    // it. A loop that deletes and then moves on therefore visits every row once.
    rs->MoveNext(); // the row that followed
    QCOMPARE(Name(*rs), QStringLiteral("c"));
    rs->Delete();
    // The row just deleted was the last, so the same step now leads to the end of the set.
    rs->MoveNext();
    QVERIFY(rs->Eof());
    rs->MoveLast(); // the new last row
    QCOMPARE(Name(*rs), QStringLiteral("a"));
}

void TestRecordSet::deleteOnlyRow() {
    TestEnv env;
    env.exec(QStringLiteral("INSERT INTO 类型 (类型名称) VALUES ('only')"));
    auto rs = CurrentDb().OpenRecordset(All());
    rs->Delete();
    rs->MoveNext();
    QVERIFY(rs->Eof() && rs->Bof());
    QCOMPARE(rs->RecordCount(), 0);
    QCOMPARE(Stored(env), QStringList());
}

// Requery throws away the pending change, reads the rows again and goes back to the first one.
// Leaving a row normally stores it, so the c in the final list shows that this does not happen
// here.
void TestRecordSet::requeryShowsOtherChanges() {
    TestEnv env;
    Fill(env);
    auto rs = CurrentDb().OpenRecordset(All());
    rs->MoveLast();
    rs->SetField(QStringLiteral("类型名称"), QStringLiteral("discarded"));
    env.exec(QStringLiteral("INSERT INTO 类型 (类型名称) VALUES ('d')"));
    env.exec(QStringLiteral("UPDATE 类型 SET 类型名称='A' WHERE ID=1"));
    // Both spies start after MoveLast, so the single move and single reset they count come from
    // Requery alone.
    QSignalSpy moved(rs.get(), &RecordSet::MoveComplete);
    QSignalSpy reset(rs.get(), &RecordSet::rowsReset);
    rs->Requery();
    QCOMPARE(moved.count(), 1);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(rs->RecordCount(), 4);
    QCOMPARE(rs->AbsolutePosition(), 1);
    QCOMPARE(Name(*rs), QStringLiteral("A"));
    QCOMPARE(Stored(env), (QStringList{"A", "b", "c", "d"}));
}

void TestRecordSet::conflict_data() {
    QTest::addColumn<QString>("elsewhere");
    QTest::newRow("changed") << "UPDATE 类型 SET 类型名称='other' WHERE ID=2";
    QTest::newRow("deleted") << "DELETE FROM 类型 WHERE ID=2";
}

// The set reads b, then the row is changed or deleted behind its back, then the set tries to store
// its own value. The store must find that the row is no longer as it was read and refuse.
void TestRecordSet::conflict() {
    QFETCH(QString, elsewhere);
    TestEnv env;
    Fill(env);
    auto rs = CurrentDb().OpenRecordset(All());
    rs->MoveNext();
    env.exec(elsewhere);
    rs->SetField(QStringLiteral("类型名称"), QStringLiteral("mine"));
    try {
        rs->UpdateBatch(adAffectAll);
        QFAIL("a row changed elsewhere must not be overwritten");
    } catch (const DbError& e) {
        // Checks for the words about other users, so that a DbError with another cause, such as a
        // faulty statement, does not pass for a conflict.
        QVERIFY(e.description().contains(QStringLiteral("其他用户")));
    }
    QCOMPARE(Name(*rs), QStringLiteral("mine")); // pending values kept
    QVERIFY(rs->rowPending(rs->currentRow()));
    // The row is still pending, so the move tries to store it again and meets the same conflict.
    // The way out is to cancel or to requery, since a move cannot leave the row.
    QVERIFY(Throws([&] { rs->MoveNext(); })); // leaving fails the same way, cursor stays
    QCOMPARE(rs->AbsolutePosition(), 2);
    QVERIFY(!Stored(env).contains(QStringLiteral("mine")));
    // The other side's delete fails a delete here too.
    auto again = CurrentDb().OpenRecordset(All());
    again->MoveLast();
    // The other side changes c to z after the second set has read it. Delete compares with the
    // values read too, so it is refused and z stays.
    env.exec(QStringLiteral("UPDATE 类型 SET 类型名称='z' WHERE ID=3"));
    QVERIFY(Throws([&] { again->Delete(); }));
    QCOMPARE(Stored(env).last(), QStringLiteral("z"));
}

// Two different grounds for a read-only set: the first five rows have statements whose rows do not
// stand for single rows of one table, the last has a plain table opened with a read-only lock.
void TestRecordSet::readOnly_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("lock");
    QTest::newRow("view") << "Select * From qryExam" << int(adLockOptimistic);
    QTest::newRow("grouped") << "Select 试卷名称 From 试卷 Group By 试卷名称"
                             << int(adLockOptimistic);
    QTest::newRow("distinct") << "Select Distinct 试卷名称 From 试卷" << int(adLockOptimistic);
    QTest::newRow("join") << "Select * From 试卷 a Join 试卷Log b On a.试卷名称=b.试卷名称"
                          << int(adLockOptimistic);
    QTest::newRow("count") << "Select Count(*) From 试卷" << int(adLockOptimistic);
    QTest::newRow("read-only lock") << "Select * From 试卷" << int(adLockReadOnly);
}

void TestRecordSet::readOnly() {
    QFETCH(QString, sql);
    QFETCH(int, lock);
    TestEnv env;
    // One row in each table is enough for the statements to return something: the join needs the
    // same 试卷名称 on both sides, here p.
    env.exec(QStringLiteral("INSERT INTO 试卷 VALUES ('p', '选择题', 1, 5, '全部')"));
    env.exec(QStringLiteral("INSERT INTO 试卷Log (试卷名称, 学生ID) VALUES ('p', '100120060001')"));
    auto rs = CurrentDb().OpenRecordset(Fx(sql), {}, adOpenKeyset, static_cast<LockType>(lock));
    QVERIFY(rs->isReadOnly());
    QVERIFY(rs->RecordCount() >= 1);
    try {
        rs->SetField(0, QStringLiteral("x"));
        QFAIL("a read-only set must refuse writes");
    } catch (const DbError& e) {
        // The message must name the read-only state. Merely throwing would also fit a field that
        // could not be set for some other reason.
        QVERIFY(e.description().contains(QStringLiteral("只读")));
    }
    QVERIFY(Throws([&] { rs->AddNew(); }));
    QVERIFY(Throws([&] { rs->Delete(); }));
    // Still one row, so neither the refused AddNew nor the refused Delete reached the table.
    QCOMPARE(env.scalar(QStringLiteral("SELECT count(*) FROM 试卷")).toInt(), 1);
}

// A clone has its own cursor and its own filter but shares the rows with the set it came from. The
// first half checks what is separate, the second what is shared.
void TestRecordSet::filterAndClone() {
    TestEnv env;
    for (const char* name : {"x", "y", "X", "z"})
        env.exec(QStringLiteral("INSERT INTO 类型 (类型名称) VALUES (?)"),
                 {QString::fromLatin1(name)});
    auto rs = CurrentDb().OpenRecordset(All());
    auto twin = rs->Clone();
    QCOMPARE(twin->RecordCount(), 4);
    QCOMPARE(twin->AbsolutePosition(), 1);

    rs->SetFilter(QStringLiteral("类型名称"), QStringLiteral("x"));
    QVERIFY(rs->filtered());
    QCOMPARE(rs->RecordCount(), 2);   // "x" and "X": text ignores case
    QCOMPARE(twin->RecordCount(), 4); // the clone keeps its own view
    // Moves follow the filter: the last row is X, the third of the four rows, and not z.
    rs->MoveLast();
    QCOMPARE(Name(*rs), QStringLiteral("X"));
    rs->ClearFilter();
    QCOMPARE(rs->RecordCount(), 4);

    // Changes are shared: one cursor writes, the other sees it.
    twin->MoveLast();
    twin->SetField(QStringLiteral("类型名称"), QStringLiteral("zz"));
    // Read before Update, so even a value not yet stored is visible through the other cursor. Row
    // 3 counted from 0 is the fourth row, the one the clone is on.
    QCOMPARE(rs->valueAt(3, 1).toString(), QStringLiteral("zz"));
    twin->Update();
    QCOMPARE(Stored(env).last(), QStringLiteral("zz"));
    twin->MoveFirst();
    twin->Delete();
    QCOMPARE(rs->RecordCount(), 3);
    // The rows move up for both: with x deleted through the clone, row 0 of the first set is y.
    QCOMPARE(rs->valueAt(0, 1).toString(), QStringLiteral("y"));
}

void TestRecordSet::willChangeCanRefuse() {
    TestEnv env;
    Fill(env);
    auto rs = CurrentDb().OpenRecordset(All());
    int asked = 0;
    bool refuse = false;
    // The answer goes back through the reference, so the slot has to run before the signal
    // returns. That holds here because sender and receiver live in the same thread and the
    // connection is direct.
    connect(rs.get(), &RecordSet::WillChangeRecord, this, [&](bool& cancel) {
        ++asked;
        cancel = refuse;
    });
    rs->SetField(QStringLiteral("类型名称"), QStringLiteral("a1"));
    QCOMPARE(asked, 1);
    refuse = true;
    // The signal is raised for storing as well as for typing, and a refusal throws in both cases.
    // The value accepted earlier, a1, stays pending and is stored once the slot agrees.
    QVERIFY(Throws([&] { rs->Update(); }));
    QVERIFY(Throws([&] { rs->SetField(QStringLiteral("类型名称"), QStringLiteral("a2")); }));
    QCOMPARE(Name(*rs), QStringLiteral("a1"));
    refuse = false;
    rs->Update();
    QCOMPARE(Stored(env).first(), QStringLiteral("a1"));
}

// Close differs from leaving a row: it drops the pending change and does not store it. Afterwards
// the set looks empty, at both ends with no rows, and refuses to move.
void TestRecordSet::closeReleases() {
    TestEnv env;
    Fill(env);
    auto rs = CurrentDb().OpenRecordset(All());
    rs->SetField(QStringLiteral("类型名称"), QStringLiteral("lost"));
    rs->Close();
    QVERIFY(!rs->isOpen());
    QVERIFY(rs->Bof() && rs->Eof());
    QCOMPARE(rs->RecordCount(), 0);
    QVERIFY(Throws([&] { rs->MoveFirst(); }));
    QCOMPARE(Stored(env).first(), QStringLiteral("a")); // unstored changes are lost
}

// A text taken from a set keeps its value whatever happens to the set
// afterwards (changed rows, new rows, the set closed), and changing the text
// taken changes nothing in the set.
void TestRecordSet::textsTakenOutLastAndStayApart() {
    TestEnv env;
    Fill(env);
    auto rs = CurrentDb().OpenRecordset(All());
    // Not const, because the test appends to it below; the set must still show a afterwards.
    QString first = Name(*rs);
    rs->MoveNext();
    const QString second = Name(*rs);
    first += QStringLiteral("-changed");
    rs->MoveFirst();
    QCOMPARE(Name(*rs), QStringLiteral("a"));
    rs->SetField(QStringLiteral("类型名称"), QStringLiteral("甲乙"));
    rs->Update();
    rs->AddNew();
    rs->SetField(QStringLiteral("类型名称"), QStringLiteral("新"));
    rs->Update();
    rs->MoveFirst();
    QCOMPARE(Name(*rs), QStringLiteral("甲乙"));
    rs->Close();
    // Destroys the set before the texts are compared, so a text that merely pointed into the set's
    // memory would be caught here.
    rs.reset();
    QCOMPARE(first, QStringLiteral("a-changed"));
    QCOMPARE(second, QStringLiteral("b"));
    QCOMPARE(Stored(env), (QStringList{"甲乙", "b", "c", "新"}));
}

void TestRecordSet::valuesAsTheDriverGives() {
    if (TestEnv::serverMode()) QSKIP("the file's own reading against its driver");
    TestEnv env;
    const QString sql =
        QStringLiteral("Select Null As n, 42 As i, 2.5 As d, '题' As t, x'00ff' As b, "
                       "? As p1, ? As p2, ? As p3, ? As p4, ? As p5, ? As p6");
    // Chosen for their edges: a null text beside an empty one, bytes with their length given, a
    // number too large for 32 bits, and a semicolon that must stay part of the text.
    const QVariantList params{true,
                              QString(),
                              QStringLiteral(""),
                              QByteArray("\x01\x02", 2),
                              qlonglong(1) << 40,
                              QStringLiteral("a;b")};
    auto rs = CurrentDb().OpenRecordset(sql, params);
    QSqlQuery q(env.direct());
    q.prepare(sql);
    // Values are bound by position, so they must be added in the order of the list, the same order
    // the set receives them in.
    for (const QVariant& v : params)
        q.addBindValue(v);
    QVERIFY(q.exec() && q.next());
    QCOMPARE(rs->FieldCount(), q.record().count());
    for (int i = 0; i < rs->FieldCount(); ++i) {
        QCOMPARE(rs->FieldName(i), q.record().fieldName(i));
        const QVariant mine = rs->Fields(i);
        const QVariant theirs = q.value(i);
        QCOMPARE(mine.isNull(), theirs.isNull());
        QCOMPARE(mine.metaType(), theirs.metaType());
        // For nulls the type has already been compared and there is no value to compare.
        if (!mine.isNull()) QCOMPARE(mine, theirs);
    }
    QVERIFY(rs->Fields(QStringLiteral("p2")).isNull()); // a null text binds as NULL
    QVERIFY(!rs->Fields(QStringLiteral("p3")).isNull());
}

// The server's values as Qt's driver gives them, every kind the program's
// tables hold and a few more, bound values among them; a whole number comes
// as the file gives it (qlonglong), where the driver makes a positive one a
// qulonglong (also when the set reads through the driver).
void TestRecordSet::serverValuesAsTheDriverGives() {
    if (!TestEnv::serverMode()) QSKIP("the server's values");
    TestEnv env;
    // The casts fix the type of each parameter, as the server cannot tell it from a bare
    // placeholder in a select list. They also decide which type the column comes back with.
    const QString sql = QStringLiteral(
        "Select Null As n, 42 As i, 1099511627776::bigint As big, -5::bigint As neg, 2.5 As d, "
        "0.1::float8 As f, '题' As t, '' As e, true As b, '2026-12-22'::date As dt, "
        "Null::bigint As nb, $1::text As p1, $2::text As p2, $3::bytea As p3, $4::bigint As p4, "
        "$5::text As p5, $6::boolean As p6, $7::float8 As p7, $8::text As p8");
    const QVariantList params{QString(),
                              QStringLiteral(""),
                              QByteArray("\x01\x00\xff", 3),
                              qlonglong(1) << 40,
                              QStringLiteral("a;b'c\\d"),
                              true,
                              0.1,
                              QStringLiteral("𠀀😀 全角１")};
    auto rs = CurrentDb().OpenRecordset(sql, params);
    QSqlQuery q(env.direct());
    q.prepare(sql);
    for (const QVariant& v : params)
        q.addBindValue(v);
    QVERIFY(q.exec() && q.next());
    QCOMPARE(rs->RecordCount(), 1);
    QCOMPARE(rs->FieldCount(), q.record().count());
    for (int i = 0; i < rs->FieldCount(); ++i) {
        QCOMPARE(rs->FieldName(i), q.record().fieldName(i));
        const QVariant mine = rs->Fields(i);
        const QVariant theirs = q.value(i);
        QCOMPARE(mine.isNull(), theirs.isNull());
        // Tells a null text from an empty one, which compare as equal in QString.
        QCOMPARE(mine.toString().isNull(), theirs.toString().isNull());
        if (theirs.metaType().id() == QMetaType::ULongLong) {
            QCOMPARE(mine.metaType().id(), int(QMetaType::LongLong));
            QCOMPARE(mine.toULongLong(), theirs.toULongLong());
            // Skips the type check below, which would fail on purpose-made differences: 42 is a
            // qlonglong here and a qulonglong from the driver, with the same value.
            continue;
        }
        QCOMPARE(mine.metaType(), theirs.metaType());
        if (!mine.isNull()) QCOMPARE(mine, theirs);
    }
    QVERIFY(rs->Fields(QStringLiteral("p1")).isNull());
    QVERIFY(!rs->Fields(QStringLiteral("p2")).isNull());
    QCOMPARE(rs->Fields(QStringLiteral("p3")).toByteArray(), QByteArray("\x01\x00\xff", 3));
}

// Thousands of rows of every kind of value, one text longer than any block the
// set keeps texts in: each value as QSqlQuery gives it, also after changes.
void TestRecordSet::manyRowsAsTheDriverGives() {
    if (TestEnv::serverMode()) QSKIP("the file's own reading against its driver");
    TestEnv env;
    // The columns have no declared type, so SQLite keeps each value in the kind it was given and
    // one column can hold numbers, texts, bytes and nulls in turn.
    env.exec(QStringLiteral("CREATE TABLE mix (a, b, c)"));
    const QString huge = QString(300000, QChar(u'长'));
    QSqlDatabase direct = env.direct();
    // One transaction around the 6000 inserts, as SQLite would otherwise commit after each of
    // them, which is very slow.
    QSqlQuery(direct).exec(QStringLiteral("BEGIN"));
    QSqlQuery ins(direct);
    ins.prepare(QStringLiteral("INSERT INTO mix VALUES (?, ?, ?)"));
    for (int i = 0; i < 6000; ++i) {
        const QVariant values[] = {QVariant(qlonglong(i) * 1000000007LL),
                                   QVariant(i + 0.25),
                                   QVariant(QStringLiteral("第%1行").arg(i)),
                                   QVariant(QString(QLatin1String(""))),
                                   QVariant(QByteArray("\0b\1", 3)),
                                   QVariant(QMetaType::fromType<QString>()),
                                   QVariant(i == 4321 ? huge : QStringLiteral("x"))};
        // Steps of 3 through seven kinds give the columns different kinds in a row: for i = 0 they
        // are 0, 3 and 6, for i = 1 they are 1, 4 and 0. Over seven rows a column meets each kind
        // once.
        for (int c = 0; c < 3; ++c)
            ins.addBindValue(values[(i + c * 3) % 7]);
        QVERIFY(ins.exec());
    }
    QSqlQuery(direct).exec(QStringLiteral("COMMIT"));
    ins.finish();

    auto rs = CurrentDb().OpenRecordset(Fx(QStringLiteral("Select * From mix")));
    // Walks the set and a fresh driver query side by side and compares them field by field.
    // Neither statement sorts, so the rows are expected in the same order from both. It returns a
    // bool because the Qt Test macros cannot return from the test out of a lambda.
    const auto same = [&] {
        QSqlQuery q(env.direct());
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT a, b, c FROM mix"))) return false;
        rs->MoveFirst();
        int rows = 0;
        while (q.next()) {
            ++rows;
            for (int c = 0; c < 3; ++c) {
                const QVariant mine = rs->Fields(c);
                const QVariant theirs = q.value(c);
                if (mine.isNull() != theirs.isNull() || mine.metaType() != theirs.metaType() ||
                    (!mine.isNull() && mine != theirs) ||
                    mine.toString().isNull() != theirs.toString().isNull()) {
                    qWarning() << "row" << rows << "column" << c << mine << theirs;
                    return false;
                }
            }
            rs->MoveNext();
        }
        // Equal counts and a cursor at the end rule out a set that holds more rows than the table,
        // which the loop alone would not notice.
        return rows == rs->RecordCount() && rs->Eof();
    };
    QVERIFY(same());
    // Values written through the set read as stored.
    rs->SetAbsolutePosition(4000);
    // Given as an int, but the driver will read a qlonglong from the table. The second comparison
    // also checks types, so the set has to show the value as it reads back and not as it was
    // typed.
    rs->SetField(0, 7);
    rs->SetField(1, QString(200000, QChar(u'新')));
    rs->SetField(2, QVariant());
    rs->Update();
    // Only the first column is set, so the others must read as null on both sides. The row is the
    // 6001st and last in the set and in the table.
    rs->AddNew();
    rs->SetField(0, 1.5);
    rs->Update();
    QVERIFY(same());
}

// Every case runs twice: rows read straight from SQLite or through libpq,
// then through Qt's drivers.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TestRecordSet cases;
    // The counts of both runs are added, so the exit code is zero only if neither run had a
    // failure.
    int failed = QTest::qExec(&cases, argc, argv);
    // Must come after the first run, which needs the direct readers. From here on sets are read
    // through Qt's drivers, and the same cases have to give the same results.
    engine::SetDisabledForTesting(true);
    pq::SetDisabledForTesting(true);
    failed += QTest::qExec(&cases, argc, argv);
    return failed;
}
#include "tst_data_recordset.moc"
