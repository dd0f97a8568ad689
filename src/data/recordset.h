#pragma once
// Client-side record set: the whole result is fetched at open; rows are
// changed in memory and stored by Update/UpdateBatch or when the cursor leaves
// a changed row. Locking is optimistic: a row changed or deleted by someone
// else since it was read is not overwritten; storing it fails with DbError and
// the pending values stay. Sets over grouped queries, joins or views are
// read-only.

#include "data/dberror.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVector>

#include <functional>
#include <memory>

namespace qorvel {

enum CursorType { adOpenForwardOnly = 0, adOpenKeyset = 1, adOpenDynamic = 2, adOpenStatic = 3 };
enum LockType {
    adLockReadOnly = 1,
    adLockPessimistic = 2,
    adLockOptimistic = 3,
    adLockBatchOptimistic = 4
};
enum PositionEnum { adPosUnknown = -1, adPosBOF = -2, adPosEOF = -3 };
enum AffectEnum { adAffectCurrent = 1, adAffectGroup = 2, adAffectAll = 3 };

struct RecordSetData;

class RecordSet : public QObject {
    Q_OBJECT
public:
    // Opens sql on the connection. Throws DbError.
    static std::unique_ptr<RecordSet> open(const QSqlDatabase& db, const QString& sql,
                                           const QVariantList& params = {},
                                           LockType lock = adLockOptimistic);
    ~RecordSet() override;

    [[nodiscard]] bool isOpen() const;
    [[nodiscard]] bool isReadOnly() const;
    // Before the first row / after the last; both true when empty.
    // (EOF is a C macro, hence Bof/Eof.)
    [[nodiscard]] bool Bof() const;
    [[nodiscard]] bool Eof() const;
    [[nodiscard]] int RecordCount() const;

    // Columns.
    [[nodiscard]] int FieldCount() const;
    [[nodiscard]] QString FieldName(int index) const;
    // Case-insensitive; -1 when the set has no such column.
    [[nodiscard]] int FieldIndex(const QString& name) const;
    // Value of the column in the current row (null possible). Throws DbError
    // for an unknown column or when there is no current row.
    [[nodiscard]] QVariant Fields(const QString& name) const;
    [[nodiscard]] QVariant Fields(int index) const;
    // Sets the value in the current row (stored later).
    void SetField(const QString& name, const QVariant& value);
    void SetField(int index, const QVariant& value);

    // Moves; moving in an empty set, before BOF or past EOF throws DbError.
    // Leaving a changed row stores it first.
    void MoveFirst();
    void MovePrevious();
    void MoveNext();
    void MoveLast();
    // 1-based, or adPosUnknown / adPosBOF / adPosEOF.
    [[nodiscard]] int AbsolutePosition() const;
    void SetAbsolutePosition(int position);
    // Identifies the current row; always > 0. Throws with no current row.
    [[nodiscard]] int Bookmark() const;
    void SetBookmark(int bookmark);

    // Appends an empty row at the end and makes it current.
    void AddNew();
    // Stores the current row now.
    void Update();
    // Stores every pending change.
    void UpdateBatch(AffectEnum affect = adAffectAll);
    // Drops the pending change of the current row; an unstored new row goes.
    void CancelUpdate();
    // Deletes the current row from the database at once.
    void Delete(AffectEnum affect = adAffectCurrent);
    // Runs the statement again; the first row becomes current.
    void Requery();
    // Only rows whose column equals value stay visible; ClearFilter shows all.
    void SetFilter(const QString& column, const QVariant& value);
    void ClearFilter();
    [[nodiscard]] bool filtered() const;
    // A second cursor over the same rows (changes are shared).
    [[nodiscard]] std::unique_ptr<RecordSet> Clone() const;
    // Releases the set; unstored changes are lost.
    void Close();

    // Row access for views and binding: visible row index (0-based).
    [[nodiscard]] int currentRow() const; // -1 at BOF, RecordCount() at EOF
    void MoveTo(int row);                 // makes the visible row current
    [[nodiscard]] QVariant valueAt(int row, int column) const;
    void setValueAt(int row, int column, const QVariant& value);
    [[nodiscard]] bool rowPending(int row) const;

    // Runs before a row is stored (Update, UpdateBatch, or the cursor leaving
    // a changed row), with the values as read (empty for a new row) and the
    // values to store, in column order. Throwing DbError refuses the store:
    // nothing is written and the pending values stay. Shared by every cursor
    // over the same rows; an empty check removes it.
    using StoreCheck = std::function<void(const QVariantList& stored, const QVariantList& values)>;
    void SetStoreCheck(StoreCheck check);
    // Before a row is stored (and before its check), a value typed into the
    // column (a new row's, or one changed since it was read) becomes
    // form(value): the form the column keeps. A value left as it was read is
    // stored as it is. Shared by every cursor; an empty form removes it.
    using StoreForm = std::function<QVariant(const QVariant& value)>;
    void SetStoreForm(int column, StoreForm form);

Q_SIGNALS:
    // After every change of the current row, inside the call that caused it.
    void MoveComplete();
    // Before a row is changed or stored; set cancel to refuse.
    void WillChangeRecord(bool& cancel);
    // Data changed (for views): one cell, or everything.
    void cellChanged(int row, int column);
    void rowsReset();

private:
    RecordSet(std::shared_ptr<RecordSetData> data);
    std::shared_ptr<RecordSetData> d;
    int m_pos = -1;         // index into visible rows; -1 BOF, size EOF
    QVector<int> m_visible; // indices into the shared rows
    QString m_filterColumn;
    QVariant m_filterValue;
    bool m_filtered = false;
    bool m_open = true;
    // The current row was deleted: no current row until the next move, which
    // goes on from where the row was.
    bool m_onDeleted = false;

    void rebuildVisible();
    void setPos(int pos);
    void storeRow(int rowIndex);
    int rowIndexChecked() const;
    void requireOpen() const;
    bool willChange();
    // Extensions used inside the record set.
    friend struct RecordSetData;
    int visibleIndexOf(int rowIndex) const;
    int currentRowIndex() const; // -1 when there is none
    void placeAt(int rowIndex);  // cursor on that row, or just after where it was
    void leaveCurrent(int targetRow);
    void moveToRowIndex(int rowIndex); // rowIndex -1: BOF, -2: EOF
};

} // namespace qorvel
