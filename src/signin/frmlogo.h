#pragma once
// frmLogo: the entry window. Students sign in with their exam number,
// teachers with name and password; "超级管理" leads to the administrator login.

#include "app/forms.h"

class QLineEdit;
class QPushButton;

namespace qorvel {

class frmLogo : public Form {
    Q_OBJECT
public:
    frmLogo();

    void Form_Load() override;
    void Form_Activate() override;
    void Form_Unload() override;
    void setVisible(bool visible) override;

    void Command1_Click(); // student
    void Command3_Click(); // teacher
    void cmdAdmin_Click();

private:
    QLineEdit* txtUserName;
    QLineEdit* txtCode;
    QPushButton* Command1;
    QLineEdit* txtTeacherName;
    QLineEdit* txtCode1;
    QPushButton* Command3;
    QPushButton* cmdAdmin;
    // Set when the database could not be opened at start-up: the program has
    // ended and this window must never appear.
    bool m_noDatabase = false;
};

} // namespace qorvel
