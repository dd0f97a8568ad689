#pragma once
// frmLogin: the administrator login with its limit of ten failed attempts per
// run of the program.

#include "app/forms.h"

#include <QLineEdit>

class QLabel;
class QPushButton;

namespace qorvel {

class UsrText;

// The password box selects its whole text whenever it gets the focus.
class SelectingLineEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent* event) override;
};

class frmLogin : public Form {
    Q_OBJECT
public:
    frmLogin();

    void Form_Load() override;
    void Form_Activate() override;
    bool Form_QueryUnload() override;
    void Form_Unload() override;

    void IsBOK_Click();
    void IsBCancel_Click();

private:
    UsrText* TxtUser;
    SelectingLineEdit* txtPws;
    QPushButton* IsBOK;
    QPushButton* IsBCancel;
    QLabel* imgKey;
    // The window has no close box: it leaves only through its own buttons.
    bool m_mayClose = false;
    void closeFromCode();
};

} // namespace qorvel
