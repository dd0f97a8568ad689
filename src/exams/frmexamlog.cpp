#include "exams/frmexamlog.h"

#include "base/desktop.h"
#include "base/messages.h"
#include "base/signin.h"
#include "base/twips.h"
#include "controls/lineboxes.h"
#include "data/dberror.h"
#include "exams/answers.h"
#include "exams/content.h"
#include "exams/examclock.h"
#include "exams/modexam.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

namespace qorvel {

frmExamLog::frmExamLog() : PaperForm(QStringLiteral("frmExamLog"), QStringLiteral("考试窗体")) {
    Label1_1 = NewLabel(this, QStringLiteral("Label1_1"), QStringLiteral("题型"), 240, 360);
    lstTx = MakeList(this, QStringLiteral("lstTx"), 120, 600, 975, 5820);
    Label1_2 = NewLabel(this, QStringLiteral("Label1_2"), QStringLiteral("题目"), 1440, 360);
    lstTm = MakeList(this, QStringLiteral("lstTm"), 1320, 600, 7575, 2220);
    MakeContentBox(1320, 2880, 7575, 2655);
    Label2 = NewLabel(this, QStringLiteral("Label2"), QStringLiteral("提交答案"), 1440, 5640);
    txtDN = new QLineEdit(this);
    txtDN->setObjectName(QStringLiteral("txtDN"));
    LiftLengthLimit(txtDN);
    PlaceTwips(txtDN, 2520, 5640, 6375, 375);
    MakeButtons(2280);
    Label1_0 = NewLabel(this, QStringLiteral("Label1_0"), QStringLiteral("考试倒计时"), 6360, 0);
    lblTime = NewLabel(this, QStringLiteral("lblTime"), QStringLiteral("60"), 7560, 0, 1335, 615);
    QFont big = lblTime->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    lblTime->setFont(big);

    Timer1 = desktop().createTicker(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    connect(Timer1, &Ticker::tick, this, &frmExamLog::Timer1_Timer);

    WireShared();
    connect(Command1, &QPushButton::clicked, this, &frmExamLog::Command1_Click);
    connect(cmdEnd, &QPushButton::clicked, this, &frmExamLog::cmdEnd_Click);
}

QList<Squeezable> frmExamLog::Squeezables() const {
    return {{lstTm, HeightForRows(lstTm, 3)}, {txtContent, HeightForLines(txtContent, 5)}};
}

void frmExamLog::Form_Load() {
    m_limit = ExamSeconds();
    m_start = desktop().now();
    LoadPaper();
    // The start another opening recorded (here or on another desktop, before
    // a crash or a restart) counts; without a record the exam starts now.
    try {
        if (const auto start = ExamStart(paperName(), SignIn().signedInKey, m_start))
            m_start = *start;
    } catch (const std::exception&) {
        // Not recorded: this opening still has the limit, counted from now.
    }
    const QDateTime now = desktop().now();
    m_startedMs = m_start.msecsTo(now);
    m_loadedNanos = desktop().nanoClock();
    m_countdown = qint16(SecondsLeft(m_start, now, m_limit));
    lblTime->setText(QString::number(m_countdown));
    if (m_countdown > 0)
        Timer1->start(1000);
    else
        TimeOver();
}

void frmExamLog::LoadMYExamCategory(const QString& paper, const QString& kind,
                                    const QString& itemText, QPlainTextEdit* content) {
    cmdAttament->hide();
    const QuestionContent c = ComposeQuestion(paper, kind, itemText, ContentFor::Exam);
    ShowAttachment(c.attachment);
    SetContent(content, c.content);
}

void frmExamLog::Command1_Click() {
    // The time may be over before a tick has said so (a busy or sleeping
    // desktop): the clock decides, not the button.
    if (!CountDown()) return;
    const QString kind = SelectedText(lstTx);
    if (SelectedRow(lstTm) >= 0 && SelectedRow(lstTx) >= 0) {
        const qlonglong number = QuestionNumberOf(SelectedText(lstTm));
        try {
            SubmitAnswer(paperName(), SignIn().signedInKey, kind, number, txtDN->text());
        } catch (const std::exception& e) {
            // The answer is not stored: say so and stay on the question, so
            // the student can submit it again instead of believing it kept.
            const auto* db = dynamic_cast<const DbError*>(&e);
            ShowMessage(QStringLiteral("答案没有保存,请再提交一次!原因:") +
                        (db != nullptr ? db->description() : QString::fromLocal8Bit(e.what())));
            return;
        }
    }
    if (!MoveOn()) ShowMessage(QStringLiteral("试卷已经答完"));
}

void frmExamLog::cmdEnd_Click() {
    if (ShowMessage(QStringLiteral("您确认要强制退出考试吗?"), MsgKind::YesNo) == Answer::No)
        return;
    desktop().endProgram();
}

void frmExamLog::Timer1_Timer() {
    CountDown();
}

bool frmExamLog::CountDown() {
    // From the clock, not from the ticks, so a busy desktop does not stretch
    // the limit; a clock set back gives no time back and does not stop the
    // countdown either: the time this window has measured since it loaded
    // counts too.
    const qint64 measuredMs = m_startedMs + (desktop().nanoClock() - m_loadedNanos) / 1'000'000;
    const int left = qMin(SecondsLeft(m_start, desktop().now(), m_limit),
                          SecondsLeft(m_start, m_start.addMSecs(measuredMs), m_limit));
    m_countdown = qint16(qMin<int>(m_countdown, left));
    lblTime->setText(QString::number(m_countdown));
    if (m_countdown > 0) return true;
    TimeOver();
    return false;
}

void frmExamLog::TimeOver() {
    Command1->setEnabled(false);
    // Stopped before the box: ticks keep arriving while it is open.
    Timer1->stop();
    ShowMessage(QStringLiteral("考试时间到,您只可以查看"));
}

} // namespace qorvel
