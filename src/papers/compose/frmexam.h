#pragma once
// frmExam: a random paper from a count and points per kind, or the
// composition of an existing paper, which can then be deleted.

#include "app/forms.h"

#include <QHash>
#include <QString>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

namespace qorvel {

class UsrText;

class frmExam : public Form {
    Q_OBJECT
public:
    frmExam();

    void Form_Load() override;

private:
    void Command1_Click();
    void cmdDel_Click();
    void Command3_Click();

    void LoadPaper(const QString& paperName);
    // The box's text as a whole number; a message and the focus on the box
    // when it is not one.
    std::optional<int> ReadNumber(UsrText* box, const QString& what);
    void RefreshMainList();

    QLabel* Label1;
    QComboBox* comSection;
    UsrText* usrExamName;
    QPushButton* Command1;
    QPushButton* cmdDel;
    QPushButton* Command3;
    QHash<QString, UsrText*> m_countBoxes;
    QHash<QString, UsrText*> m_scoreBoxes;
};

} // namespace qorvel
