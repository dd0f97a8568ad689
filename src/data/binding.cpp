#include "data/binding.h"

#include "base/messages.h"

#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTextEdit>

#include <limits>

namespace qorvel {

namespace {

QString Shown(const QVariant& v) {
    return v.isNull() ? QString() : v.toString();
}

// A composite input (such as the program's own one-line control) is bound
// through the line edit inside it.
QWidget* Editor(QWidget* w) {
    if (w == nullptr) return nullptr;
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) ||
        qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QComboBox*>(w))
        return w;
    return w->findChild<QLineEdit*>();
}

QString TextOf(QWidget* w) {
    if (auto* line = qobject_cast<QLineEdit*>(w)) return line->text();
    if (auto* rich = qobject_cast<QTextEdit*>(w)) return rich->toPlainText();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return plain->toPlainText();
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentText();
    return {};
}

// A value shown (not typed) is shown from its start: setText leaves the caret,
// and so the view, at the end.
void SetTextOf(QWidget* w, const QString& text) {
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
        if (line->text() != text) {
            line->setText(text);
            line->setCursorPosition(0);
        }
    } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
        if (rich->toPlainText() != text) rich->setPlainText(text);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
        if (plain->toPlainText() != text) plain->setPlainText(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        const int i = combo->findText(text, Qt::MatchFixedString);
        if (combo->isEditable()) {
            const bool changed = combo->currentText() != text;
            if (i >= 0 && combo->itemText(i) == text) combo->setCurrentIndex(i);
            combo->setEditText(text);
            if (changed && combo->lineEdit()) combo->lineEdit()->setCursorPosition(0);
        } else {
            combo->setCurrentIndex(i);
        }
    }
}

} // namespace

// --- grid model --------------------------------------------------------------

RecordSetModel::RecordSetModel(QObject* parent) : QAbstractTableModel(parent) {}

RecordSetModel::RecordSetModel(RecordSet* rs, QObject* parent) : QAbstractTableModel(parent) {
    setRecordSet(rs);
}

RecordSetModel::~RecordSetModel() {
    for (const auto& c : m_connections)
        disconnect(c);
}

void RecordSetModel::setRecordSet(RecordSet* rs) {
    beginResetModel();
    for (const auto& c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_rs = rs;
    connectSet();
    endResetModel();
    followCurrent();
}

void RecordSetModel::connectSet() {
    if (!m_rs) return;
    m_connections << connect(m_rs, &RecordSet::cellChanged, this, &RecordSetModel::onCellChanged);
    m_connections << connect(m_rs, &RecordSet::rowsReset, this, &RecordSetModel::onReset);
    m_connections << connect(m_rs, &RecordSet::MoveComplete, this, &RecordSetModel::followCurrent);
    m_connections << connect(m_rs, &QObject::destroyed, this, [this] { setRecordSet(nullptr); });
}

void RecordSetModel::attach(QTableView* view) {
    if (view == nullptr) return;
    if (m_views.contains(view) && view->model() == this) return;
    view->setModel(this);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    if (!m_views.contains(view)) m_views.append(view);
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                if (m_syncing || !m_rs || !current.isValid()) return;
                if (m_rs->currentRow() == current.row()) return;
                try {
                    m_rs->MoveTo(current.row());
                } catch (const DbError& e) {
                    report(e.description());
                    followCurrent(); // the set stayed where it was
                }
            });
    followCurrent();
}

void RecordSetModel::detach(QTableView* view) {
    if (view == nullptr) return;
    m_views.removeAll(view);
    if (view->model() == this) {
        if (view->selectionModel() != nullptr)
            disconnect(view->selectionModel(), nullptr, this, nullptr);
        view->setModel(nullptr);
    }
}

int RecordSetModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !m_rs) return 0;
    return m_rs->RecordCount();
}

int RecordSetModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid() || !m_rs) return 0;
    return m_rs->FieldCount();
}

QVariant RecordSetModel::data(const QModelIndex& index, int role) const {
    if (!m_rs || !index.isValid()) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return Shown(m_rs->valueAt(index.row(), index.column()));
    return {};
}

bool RecordSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!m_rs || !index.isValid() || role != Qt::EditRole) return false;
    try {
        m_rs->setValueAt(index.row(), index.column(), value);
        return true;
    } catch (const DbError& e) {
        report(e.description());
        return false;
    }
}

Qt::ItemFlags RecordSetModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (m_rs && index.isValid() && !m_rs->isReadOnly()) f |= Qt::ItemIsEditable;
    return f;
}

QVariant RecordSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Horizontal) {
        if (!m_rs || section < 0 || section >= m_rs->FieldCount()) return {};
        const QString name = m_rs->FieldName(section);
        return m_captions.value(name.toLower(), name);
    }
    return section + 1;
}

bool RecordSetModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                   int role) {
    if (orientation != Qt::Horizontal || (role != Qt::EditRole && role != Qt::DisplayRole) ||
        !m_rs || section < 0 || section >= m_rs->FieldCount())
        return false;
    m_captions.insert(m_rs->FieldName(section).toLower(), value.toString());
    Q_EMIT headerDataChanged(orientation, section, section);
    return true;
}

void RecordSetModel::onCellChanged(int row, int column) {
    if (row < 0 || row >= rowCount()) return;
    if (column < 0)
        Q_EMIT dataChanged(index(row, 0), index(row, std::max(0, columnCount() - 1)));
    else
        Q_EMIT dataChanged(index(row, column), index(row, column));
}

void RecordSetModel::onReset() {
    beginResetModel();
    endResetModel();
    followCurrent();
}

void RecordSetModel::followCurrent() {
    if (m_syncing) return;
    m_syncing = true;
    const int row = m_rs ? m_rs->currentRow() : -1;
    for (const auto& view : m_views) {
        if (!view || view->model() != this || view->selectionModel() == nullptr) continue;
        if (row >= 0 && row < rowCount()) {
            // The current cell is in a shown column: in a hidden one the
            // arrow keys would not move it.
            const QModelIndex current = view->currentIndex();
            int column = current.isValid() ? current.column() : 0;
            if (view->isColumnHidden(column))
                for (int c = 0; c < columnCount(); ++c)
                    if (!view->isColumnHidden(c)) {
                        column = c;
                        break;
                    }
            const QModelIndex target = index(row, column);
            view->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
        } else {
            view->selectionModel()->clearSelection();
        }
    }
    m_syncing = false;
}

// A refusal nobody handles is shown in the plain box, like a command's error.
void RecordSetModel::report(const QString& description) {
    if (isSignalConnected(QMetaMethod::fromSignal(&RecordSetModel::failed)))
        Q_EMIT failed(description);
    else
        PlainMessage(description);
}

// --- boxes -------------------------------------------------------------------

FieldBinder::FieldBinder(QObject* parent) : QObject(parent) {}

FieldBinder::FieldBinder(RecordSet* rs, QObject* parent) : QObject(parent) {
    setRecordSet(rs);
}

FieldBinder::~FieldBinder() {
    for (const auto& c : m_connections)
        disconnect(c);
}

void FieldBinder::setRecordSet(RecordSet* rs) {
    for (const auto& c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_rs = rs;
    if (m_rs) {
        m_connections << connect(m_rs, &RecordSet::MoveComplete, this, &FieldBinder::refresh);
        m_connections << connect(m_rs, &RecordSet::rowsReset, this, &FieldBinder::refresh);
        m_connections << connect(m_rs, &RecordSet::cellChanged, this, [this](int row, int) {
            if (m_rs && row == m_rs->currentRow()) refresh();
        });
    }
    refresh();
}

void FieldBinder::bind(QWidget* widget, const QString& column) {
    QWidget* editor = Editor(widget);
    if (editor == nullptr) return;
    unbind(widget);
    m_bindings.append({editor, column});
    auto onEdit = [this, editor] { write(editor); };
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        // A column holds any length; the box must not cut it at Qt's 32767.
        line->setMaxLength(std::numeric_limits<int>::max());
        connect(line, &QLineEdit::textChanged, this, onEdit);
    } else if (auto* rich = qobject_cast<QTextEdit*>(editor))
        connect(rich, &QTextEdit::textChanged, this, onEdit);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(editor))
        connect(plain, &QPlainTextEdit::textChanged, this, onEdit);
    else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        if (combo->lineEdit()) combo->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
        connect(combo, &QComboBox::currentTextChanged, this, onEdit);
    }
    show(m_bindings.last());
}

void FieldBinder::unbind(QWidget* widget) {
    QWidget* editor = Editor(widget);
    for (int i = m_bindings.size() - 1; i >= 0; --i) {
        if (m_bindings.at(i).widget == editor) {
            disconnect(editor, nullptr, this, nullptr);
            m_bindings.removeAt(i);
        }
    }
}

void FieldBinder::show(const Binding& b) {
    if (!b.widget) return;
    QString text;
    if (m_rs && m_rs->isOpen() && m_rs->currentRow() >= 0 && !m_rs->Bof() && !m_rs->Eof()) {
        try {
            text = Shown(m_rs->Fields(b.column));
        } catch (const DbError&) {
            text.clear(); // no current row (just deleted) or no such column
        }
    }
    const bool was = m_refreshing;
    m_refreshing = true;
    SetTextOf(b.widget, text);
    m_refreshing = was;
}

void FieldBinder::report(const QString& description) {
    if (isSignalConnected(QMetaMethod::fromSignal(&FieldBinder::failed)))
        Q_EMIT failed(description);
    else
        PlainMessage(description);
}

void FieldBinder::refresh() {
    for (const auto& b : m_bindings)
        show(b);
}

void FieldBinder::write(QWidget* widget) {
    // Nothing to write into: no current row, or a set that is only shown.
    if (m_refreshing || !m_rs || !m_rs->isOpen() || m_rs->isReadOnly() || m_rs->Bof() ||
        m_rs->Eof())
        return;
    for (const auto& b : m_bindings) {
        if (b.widget != widget) continue;
        const QString text = TextOf(widget);
        try {
            const QVariant now = m_rs->Fields(b.column);
            if (Shown(now) == text) continue; // nothing that changes the row
            const bool was = m_refreshing;
            m_refreshing = true; // the row's change comes back as cellChanged
            try {
                m_rs->SetField(b.column, text);
            } catch (...) {
                m_refreshing = was;
                throw;
            }
            m_refreshing = was;
        } catch (const DbError& e) {
            report(e.description());
        }
    }
}

} // namespace qorvel
