/*
 * Shows the accounts through a model that blanks the password column and lets only that column be
 * edited. A typed password goes from the masked editor through setData() to
 * UserAccounts::ChangePassword, which hashes it. Permission is checked twice, in the view before
 * an editor opens and in the model before anything is written.
 */
#include "users/usergrid.h"

#include "app/services.h"
#include "base/messages.h"
#include "base/signin.h"
#include "controls/lineboxes.h"
#include "main/menus.h"
#include "users/useraccounts.h"

#include <QLineEdit>

namespace qorvel {

// The model keeps a plain pointer and shows the record set that accounts owns, so accounts must
// outlive it.
UserGridModel::UserGridModel(UserAccounts* accounts, QObject* parent)
    : RecordSetModel(parent), m_accounts(accounts) {
    setRecordSet(accounts ? accounts->records() : nullptr);
}

bool UserGridModel::isPasswordColumn(int column) const {
    // Without a record set passwordColumn() is -1, which would equal the column of an invalid
    // index.
    return m_accounts && column >= 0 && column == m_accounts->passwordColumn();
}

QVariant UserGridModel::data(const QModelIndex& index, int role) const {
    // The stored hash is nobody's business, and a password is never shown.
    if (isPasswordColumn(index.column()) && (role == Qt::DisplayRole || role == Qt::EditRole))
        return QString();
    return RecordSetModel::data(index, role);
}

Qt::ItemFlags UserGridModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = RecordSetModel::flags(index);
    if (!isPasswordColumn(index.column())) f &= ~Qt::ItemIsEditable;
    return f;
}

bool UserGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole || !isPasswordColumn(index.column())) return false;
    if (!MayChangeAccounts(SignIn().roleCode)) return false;
    const QString password = value.toString();
    if (password.isEmpty()) return false; // an editor left empty changes nothing
    return ReportErrors([&] { m_accounts->ChangePassword(index.row(), password); });
}

QWidget* MaskedCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // The empty string from data() makes the standard delegate create a line edit, which is masked
    // here.
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        LiftLengthLimit(line);
        MaskPassword(line);
    }
    return editor;
}

void UserGridView::commitOpenEditor() {
    if (state() != EditingState) return;
    if (QWidget* editor = indexWidget(currentIndex())) {
        // Commit comes first, since closing with NoHint discards the typed text.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

bool UserGridView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // The view also calls edit() for clicks whose trigger is not enabled; without this test such
    // clicks would bring up the message too. AllEditTriggers is what a direct edit(index) call
    // passes.
    const bool starts = trigger == AllEditTriggers ||
                        (trigger != NoEditTriggers && (editTriggers() & trigger) != 0);
    if (starts && index.isValid() && (index.flags() & Qt::ItemIsEditable) &&
        !MayChangeAccounts(SignIn().roleCode)) {
        ShowMessage(QString::fromUtf8(kNoPermission), MsgKind::Information);
        return false;
    }
    return QTableView::edit(index, trigger, event);
}

} // namespace qorvel
