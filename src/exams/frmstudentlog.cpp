/*
 * Takes a teacher through one paper by student, kind and question, showing the standard answer
 * beside the student's and storing the mark typed for it. Form_Load fills the student list, and
 * LoadMYExamCategory fills the boxes, m_standard and m_answer for the chosen question.
 * Command1_Click checks a typed mark with the rules of marking.h, stores it and moves on.
 * Automatic marking and the statistics window take the whole paper instead. Both ways of writing
 * marks first ask CheckMayWriteMarks.
 */
#include "exams/frmstudentlog.h"

#include "app/services.h"
#include "base/desktop.h"
#include "base/messages.h"
#include "base/rights.h"
#include "base/signin.h"
#include "base/twips.h"
#include "controls/lineboxes.h"
#include "data/dberror.h"
#include "exams/answers.h"
#include "exams/content.h"
#include "exams/marking.h"
#include "exams/modexam.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

namespace qorvel {

// Controls are created first, then grown to their texts, then wired. Command1, cmdEnd and
// txtContent are inherited members, and they must exist before they are grown or connected here.
frmStudentLog::frmStudentLog()
    : PaperForm(QStringLiteral("frmStudentLog"), QStringLiteral("学生成绩查询窗体")) {
    Label1_0 = NewLabel(this, QStringLiteral("Label1_0"), QStringLiteral("学生"), 120, 240);
    lstStudent = MakeList(this, QStringLiteral("lstStudent"), 120, 480, 975, 5820);
    Label1_1 = NewLabel(this, QStringLiteral("Label1_1"), QStringLiteral("题型"), 1440, 240);
    lstTx = MakeList(this, QStringLiteral("lstTx"), 1320, 600, 975, 5820);
    Label1_2 = NewLabel(this, QStringLiteral("Label1_2"), QStringLiteral("题目"), 2400, 360);
    lstTm = MakeList(this, QStringLiteral("lstTm"), 2520, 600, 6495, 1500);
    MakeContentBox(2520, 2160, 6495, 1095);
    txtV = MakeMultiLine(this, QStringLiteral("txtV"), 2520, 3240, 6495, 975);
    Label3 =
        NewLabel(this, QStringLiteral("Label3"), QStringLiteral("成绩为"), 2520, 4320, 1335, 255);
    txtHd = MakeMultiLine(this, QStringLiteral("txtHd"), 2400, 4560, 6495, 975);
    Label2 = NewLabel(this, QStringLiteral("Label2"), QStringLiteral("得分"), 3720, 5880);
    // The starting 0 is itself a mark TypedMark accepts, so submitting it untouched stores a zero.
    txtDN = new QLineEdit(QStringLiteral("0"), this);
    txtDN->setObjectName(QStringLiteral("txtDN"));
    LiftLengthLimit(txtDN);
    PlaceTwips(txtDN, 4320, 5760, 4335, 375);
    MakeButtons(3840);
    // The program's own marking and what the marks say, left of 提交.
    cmdAutoMark = NewButton(this, QStringLiteral("cmdAutoMark"), QStringLiteral("自动评分"), 2520,
                            6240, 1215, 375);
    cmdStats = NewButton(this, QStringLiteral("cmdStats"), QStringLiteral("成绩分析"), 3840, 6240,
                         1215, 375);
    // Our fonts need more room than designed: a whole 12-character exam
    // number, and a multiple-choice question with its four options.
    GrowControl(lstStudent,
                {WidthFor(lstStudent, QStringLiteral("100120060001")), lstStudent->height()});
    GrowControl(txtContent, {txtContent->width(), HeightForLines(txtContent, 5)});

    WireShared();
    connect(Command1, &QPushButton::clicked, this, &frmStudentLog::Command1_Click);
    connect(cmdEnd, &QPushButton::clicked, this, &frmStudentLog::cmdEnd_Click);
    connect(cmdAutoMark, &QPushButton::clicked, this, &frmStudentLog::cmdAutoMark_Click);
    connect(cmdStats, &QPushButton::clicked, this, &frmStudentLog::cmdStats_Click);
}

// lstTm is listed twice, once for its height and once for its width. The width is multiplied
// before it is divided: 400 gives 1200 and then 300, while 3 / 4 alone is 0 in whole numbers.
QList<Squeezable> frmStudentLog::Squeezables() const {
    return {{lstTm, HeightForRows(lstTm, 3)},
            {txtContent, HeightForLines(txtContent, 2)},
            {txtV, HeightForLines(txtV, 2)},
            {txtHd, HeightForLines(txtHd, 2)},
            // The right-hand column, a little narrower where the screen is.
            {lstTm, lstTm->width() * 3 / 4, Qt::Horizontal}};
}

// LoadPaper comes first because the student query needs paperName(). The names are all read before
// the first is added, so a failed query leaves no half-filled list.
void frmStudentLog::Form_Load() {
    LoadPaper();
    ReportErrors([&] { LoadPaperStudents(paperName(), lstStudent); });
}

void frmStudentLog::LoadMYExamCategory(const QString& paper, const QString& kind,
                                       const QString& itemText, QPlainTextEdit* content) {
    // Everything of the previous question goes before the new one is composed. If ComposeQuestion
    // throws, no old answer is left standing beside another question.
    cmdAttament->hide();
    m_standard.clear();
    m_answer.clear();
    txtV->clear();
    txtHd->clear();
    const QuestionContent c = ComposeQuestion(paper, kind, itemText, ContentFor::Grading);
    ShowAttachment(c.attachment);
    SetContent(content, c.content);
    m_standard = c.standard;
    SetBoxText(txtV, m_standard);
    // No student selected reads as an empty name, which has no record.
    m_answer = StoredAnswer(paper, SelectedText(lstStudent), kind, QuestionNumberOf(itemText));
    SetBoxText(txtHd, m_answer);
}

// A refused or failed mark returns early and keeps the question on screen. With no student, kind
// or question selected nothing is stored, and control goes straight to MoveOn.
void frmStudentLog::Command1_Click() {
    // Stays on the question: nothing was marked.
    if (!CheckMayWriteMarks()) return;
    // Kept from before MoveOn, so the total shown at the end belongs to the student just marked.
    const QString student = SelectedText(lstStudent);
    if (SelectedRow(lstTm) >= 0 && SelectedRow(lstTx) >= 0 && !student.isEmpty()) {
        const QString kind = SelectedText(lstTx);
        const qlonglong number = QuestionNumberOf(SelectedText(lstTm));
        try {
            // A mark is a number the question can give; anything else is
            // said at once and stores nothing.
            const auto points =
                PointsOf(PaperQuestionPoints(CurrentConnection(), paperName(), kind, number));
            // Tests whether there is a number, not whether it is zero: a question of 0 points
            // passes and then accepts only the mark 0.
            if (!points) {
                ShowMessage(QStringLiteral("试卷中这道题没有分值,无法评分!"));
                return;
            }
            const auto mark = TypedMark(txtDN->text(), *points);
            if (!mark) {
                ShowMessage(MarkRefusal(*points));
                // With the refused text selected, the next key typed replaces it.
                txtDN->setFocus();
                txtDN->selectAll();
                return;
            }
            SubmitMark(paperName(), student, kind, number, FormatMark(*mark));
        } catch (const std::exception& e) {
            // The mark is not stored: say so and stay on the question.
            const auto* db = dynamic_cast<const DbError*>(&e);
            ShowMessage(QStringLiteral("分数没有保存,请再提交一次!原因:") +
                        (db != nullptr ? db->description() : QString::fromLocal8Bit(e.what())));
            return;
        }
    }
    if (!MoveOn()) ShowMessage(QStringLiteral("评分完毕"));
    ShowKindTotal(student);
}

// The kind is read from the list at this moment, so after MoveOn it is the one selected then.
// KindTotal runs before setText, so on an error the label keeps its old text.
void frmStudentLog::ShowKindTotal(const QString& student) {
    ReportErrors([&] {
        Label3->setText(QStringLiteral("成绩为:") +
                        KindTotal(paperName(), student, SelectedText(lstTx)));
    });
}

void frmStudentLog::cmdAutoMark_Click() {
    if (!CheckMayWriteMarks()) return;
    if (ShowMessage(QStringLiteral("您确认要自动评分试卷 ") + paperName() +
                        QStringLiteral(" 的选择题和填空题吗?已有的分数不会改动。"),
                    MsgKind::YesNo) != Answer::Yes)
        return;
    // Filled inside the lambda. After an error the handler returns before describing it, so zero
    // counts are not shown as a result.
    AutoMarkResult result;
    if (!ReportErrors(
            [&] { result = AutoMark(CurrentConnection(), CurrentTransaction(), paperName()); }))
        return;
    ShowMessage(DescribeAutoMark(result));
    // The run may have marked answers of the student on screen, so the total is read again.
    const QString student = SelectedText(lstStudent);
    if (!student.isEmpty() && SelectedRow(lstTx) >= 0) ShowKindTotal(student);
}

void frmStudentLog::cmdStats_Click() {
    if (!CheckMayReadMarks()) return;
    const QString window = QStringLiteral("frm成绩分析");
    // With no such window registered, the click does nothing and selectedPaper stays as it was.
    if (!IsFormRegistered(window)) return;
    // A window still open for another paper shows that one: it is opened
    // again for this paper, with the marks as they are now.
    if (Form* open = FindForm(window)) open->Unload();
    // The window takes its paper from selectedPaper, so the name is set right before ShowForm.
    // ReportErrors deals with a failure, and the name is then cleared in either case, so that it
    // does not linger for another window.
    SignIn().selectedPaper = paperName();
    ReportErrors([&] { ShowForm(window); });
    SignIn().selectedPaper.clear();
}

// Ends the whole program, not just this window. A mark typed but not yet submitted is not stored
// here.
void frmStudentLog::cmdEnd_Click() {
    if (ShowMessage(QStringLiteral("您确认要退出吗?"), MsgKind::YesNo) == Answer::No) return;
    desktop().endProgram();
}

} // namespace qorvel
