#pragma once
// frmUser: the administrator accounts of tblUser. Adds an account with a
// password typed twice and a level, deletes one unless it is the last super
// administrator, and takes a new password typed into the grid.

#include "app/forms.h"

#include <array>
#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

namespace qorvel {

class SelectingLineEdit;
class UsrText;
class UserAccounts;
class UserGridModel;
class UserGridView;

class frmUser : public Form {
    Q_OBJECT
public:
    frmUser();
    ~frmUser() override;

    void Form_Load() override;
    void Form_Unload() override;

    void IsBAddUser_Click();
    void IsBDel_Click();
    void IsBCancel_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // False (after its message and a focus move) when the typed level is none
    // of the three.
    bool LevelCheck();
    // False (after its message and a focus move) when the name is taken.
    bool NameCheck();
    void layOut();

    QFrame* Frame1;
    UsrText* UsrUserName;
    std::array<SelectingLineEdit*, 2> txtPws1{};
    QComboBox* ComUserLevel;
    QPushButton* IsBAddUser;
    QPushButton* IsBDel;
    QPushButton* IsBCancel;
    std::array<QLabel*, 4> m_fieldLabels{};
    QLabel* m_gridHint;
    QLabel* lblLabel1;
    QLabel* m_gridCaption;
    UserGridView* dgUser;

    std::unique_ptr<UserAccounts> m_accounts;
    UserGridModel* m_model = nullptr;
    int m_levelCode = 0;
    bool m_nameOk = true;
    bool m_closing = false;
};

} // namespace qorvel
