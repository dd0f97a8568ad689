#pragma once
// frmStudentLog: a teacher marks the recorded answers of one paper.

#include "exams/paperform.h"

class QLabel;

namespace qorvel {

class frmStudentLog : public PaperForm {
    Q_OBJECT
public:
    frmStudentLog();

    void Form_Load() override;
    void LoadMYExamCategory(const QString& paper, const QString& kind, const QString& itemText,
                            QPlainTextEdit* content) override;

    // Texts of txtV and txtHd as composed, CRLF line ends kept.
    [[nodiscard]] QString standardText() const { return m_standard; }
    [[nodiscard]] QString studentAnswerText() const { return m_answer; }

    void cmdAutoMark_Click();
    void cmdStats_Click();

protected:
    // The question list, the question, the standard answer and the student's
    // answer give up lines (down to two lines each: the teacher reads the
    // answers), and the column they form gives up a little width.
    [[nodiscard]] QList<Squeezable> Squeezables() const override;

private:
    void Command1_Click();
    void cmdEnd_Click();
    void ShowKindTotal(const QString& student);

    QLabel* Label1_0 = nullptr;
    QLabel* Label1_1 = nullptr;
    QLabel* Label1_2 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QListWidget* lstStudent = nullptr;
    QPlainTextEdit* txtV = nullptr;
    QPlainTextEdit* txtHd = nullptr;
    QPushButton* cmdAutoMark = nullptr;
    QPushButton* cmdStats = nullptr;
    QString m_standard;
    QString m_answer;
};

} // namespace qorvel
