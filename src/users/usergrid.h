#pragma once
// The grid of frmUser: every account with its level, the password column
// always shown empty; only a password can be typed in, and it is stored as
// its hash when the row is left.

#include "data/binding.h"

#include <QStyledItemDelegate>
#include <QTableView>

namespace qorvel {

class UserAccounts;

class UserGridModel : public RecordSetModel {
    Q_OBJECT
public:
    explicit UserGridModel(UserAccounts* accounts, QObject* parent = nullptr);

    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
    [[nodiscard]] bool isPasswordColumn(int column) const;

private:
    UserAccounts* m_accounts;
};

// Typing a password into a cell shows stars, as in every other password box.
class MaskedCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
};

// Refuses, with the permission message, to start a password edit for an
// administrator who may not change accounts.
class UserGridView : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;
    // A password still being typed goes into its row (the buttons take no
    // focus, so the cell editor would never learn it is done).
    void commitOpenEditor();

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
};

} // namespace qorvel
