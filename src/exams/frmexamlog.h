#pragma once
// frmExamLog: a student sits one paper against a countdown (ExamSeconds of
// UserDefault.ini, 60 by default) that runs from the start kept in the database.

#include "exams/paperform.h"

#include <QDateTime>

class QLabel;

namespace qorvel {

class Ticker;

class frmExamLog : public PaperForm {
    Q_OBJECT
public:
    frmExamLog();

    void Form_Load() override;
    void LoadMYExamCategory(const QString& paper, const QString& kind, const QString& itemText,
                            QPlainTextEdit* content) override;

    [[nodiscard]] int countdown() const { return m_countdown; }

protected:
    // The question list and the content box give up lines; the content box
    // keeps the five lines of a multiple-choice question.
    [[nodiscard]] QList<Squeezable> Squeezables() const override;

private:
    void Command1_Click();
    void cmdEnd_Click();
    void Timer1_Timer();
    // Shows the seconds left by the clock; at none, the time-over state.
    // False when the time is over.
    bool CountDown();
    // Submitting stops for good: 提交 disabled, the timer stopped, the message once.
    void TimeOver();

    QLabel* Label1_0 = nullptr;
    QLabel* Label1_1 = nullptr;
    QLabel* Label1_2 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* lblTime = nullptr;
    Ticker* Timer1 = nullptr;
    qint16 m_countdown = 60;
    int m_limit = 60;
    QDateTime m_start;        // when the student started the paper
    qint64 m_startedMs = 0;   // how long before the load (below 0: a start ahead)
    qint64 m_loadedNanos = 0; // the desktop's steady clock at the load
};

} // namespace qorvel
