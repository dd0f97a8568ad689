#pragma once
// Binding of widgets to a record set: an item model for the data grid and a
// binder that ties line edits, multi-line edits and combo boxes to a column of
// the current row.

#include "data/recordset.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

class QTableView;
class QWidget;

namespace qorvel {

// Every column of the set, headed by its name; a null shows as empty text;
// editing a cell writes into that row. A click on a row makes it current.
class RecordSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RecordSetModel(QObject* parent = nullptr);
    explicit RecordSetModel(RecordSet* rs, QObject* parent = nullptr);
    ~RecordSetModel() override;

    // nullptr detaches; attaching again rebuilds columns and rows.
    void setRecordSet(RecordSet* rs);
    [[nodiscard]] RecordSet* recordSet() const { return m_rs; }

    // Shows the model in view; the view's current row follows the record
    // set, and a click on a row makes that row current.
    void attach(QTableView* view);
    void detach(QTableView* view);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role) const override;
    // A caption in place of a column's name (kept by name across re-attaching).
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    // Each view's current cell to the set's current row, in a shown column
    // (again after a view has hidden columns).
    void followCurrent();

Q_SIGNALS:
    // A write or move the record set refused; the text is its description.
    // With nothing connected the plain message box shows it.
    void failed(const QString& description);

private:
    void onCellChanged(int row, int column);
    void onReset();
    void connectSet();
    void report(const QString& description);
    QPointer<RecordSet> m_rs;
    QList<QPointer<QTableView>> m_views;
    QList<QMetaObject::Connection> m_connections;
    QHash<QString, QString> m_captions; // lower-case column name -> caption
    bool m_syncing = false;
};

// Ties widgets to columns of the current row: they show its value (null as
// empty text) after every move, and what is typed or picked is written into
// the row. QLineEdit, QTextEdit, QPlainTextEdit and QComboBox. A bound line
// edit has no length limit.
class FieldBinder : public QObject {
    Q_OBJECT
public:
    explicit FieldBinder(QObject* parent = nullptr);
    explicit FieldBinder(RecordSet* rs, QObject* parent = nullptr);
    ~FieldBinder() override;

    void setRecordSet(RecordSet* rs);
    [[nodiscard]] RecordSet* recordSet() const { return m_rs; }
    void bind(QWidget* widget, const QString& column);
    void unbind(QWidget* widget);
    // Shows the current row's values again.
    void refresh();

Q_SIGNALS:
    void failed(const QString& description);

private:
    struct Binding {
        QPointer<QWidget> widget;
        QString column;
    };
    void show(const Binding& b);
    void write(QWidget* widget);
    void report(const QString& description);
    QPointer<RecordSet> m_rs;
    QList<Binding> m_bindings;
    QList<QMetaObject::Connection> m_connections;
    bool m_refreshing = false;
};

} // namespace qorvel
