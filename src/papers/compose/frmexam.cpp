/*
 * Runs the window that either draws a random paper or shows the composition of an existing one.
 * The constructor builds one row of boxes per question kind and files them in two hashes keyed by
 * the kind's text; loading and generating reach the boxes through those hashes. Form_Load fills
 * the boxes when the sign-in state names a selected paper. Generating gathers the inputs into a
 * request, hands it to RandomPaper and turns the outcome into a message, while deleting works from
 * the name in the box. Both refresh the main list after a success.
 */
#include "papers/compose/frmexam.h"

#include "app/hub.h"
#include "app/services.h"
#include "base/messages.h"
#include "base/rights.h"
#include "base/signin.h"
#include "base/twips.h"
#include "controls/lineboxes.h"
#include "controls/usrtext.h"
#include "data/dberror.h"
#include "papers/compose/composition.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <exception>

namespace qorvel {

namespace {

struct KindRow {
    // Kept as raw UTF-16 because a QString cannot sit in a constexpr table; the constructor
    // converts it.
    const char16_t* kind;
    const char* box; // count box; the score box adds "Value"
};
// The rows of the window, top to bottom.
constexpr KindRow kRows[] = {
    {u"选择题", "UsrXZ"}, {u"填空题", "UsrTK"}, {u"设计题", "UsrSJ"},
    {u"简答题", "UsrJD"}, {u"计算题", "UsrJS"},
};

const QString kExplanation = QStringLiteral(
    "  该系统试卷题库里,随机生成对应题号的数据,您只只需要在卷子名称设定卷子名称.\n"
    "分别设置,判断,填空,设计,解答,计算 题对应的数据,点击生成数据,系统会自动生成试卷表,"
    "在菜单-试卷-生成试卷里会生成对应的试卷文档,当然随机生成,章节和难度也时随机的 ");

// The box belongs to its parent, so callers keep only a plain pointer.
UsrText* InputBox(QWidget* parent, const QString& name, int left, int top, int width) {
    auto* box = new UsrText(parent);
    box->setObjectName(name);
    box->SetText(QString());
    box->SetFont(QFont(QStringLiteral("宋体"), 9));
    SetTag(box, QStringLiteral("1"));
    PlaceTwips(box, left, top, width, 300);
    return box;
}

} // namespace

frmExam::frmExam() : Form(QStringLiteral("frmExam")) {
    setCaption(QStringLiteral("试卷设定"));
    setFixedDialogTwips(6855, 4350);

    Label1 = new QLabel(kExplanation, this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setAutoFillBackground(false);
    // Our CJK fonts set lines higher than the designed 9-point face; a point
    // smaller, the wrapped lines clear the combo box below.
    QFont small = Label1->font();
    small.setPointSizeF(8);
    Label1->setFont(small);
    PlaceTwips(Label1, 240, 240, 6495, 1095);

    NewLabel(this, QStringLiteral("Label9"), QStringLiteral("类型选择"), 240, 1200);
    comSection = new QComboBox(this);
    comSection->setObjectName(QStringLiteral("comSection"));
    comSection->setEditable(true);
    // A typed category stays in the edit line and is not added to the list.
    comSection->setInsertPolicy(QComboBox::NoInsert);
    LiftLengthLimit(comSection->lineEdit());
    comSection->addItem(QStringLiteral("全部"));
    comSection->setCurrentIndex(0);
    PlaceTwips(comSection, 1560, 1200, 3615, 300);

    NewLabel(this, QStringLiteral("Label2"), QStringLiteral("试卷名称"), 240, 1680);
    // The name is required like the numbers: a paper without a name could
    // never be told apart in the list.
    usrExamName = InputBox(this, QStringLiteral("usrExamName"), 1560, 1560, 3615);

    int row = 0;
    for (const KindRow& r : kRows) {
        const QString kind = QString::fromUtf16(r.kind);
        // Rows are 360 twips apart, with the label 120 below the top of its box. The last row, 4,
        // puts its box at 1920 + 1440 = 3360; with a height of 300 it ends at 3660, just above the
        // buttons at 3720. A sixth row would run into them.
        const int labelTop = 2040 + row * 360;
        const int boxTop = 1920 + row * 360;
        // Rows 0 to 4 give Label3 to Label7, which leaves the Label8 prefix free for the score
        // labels.
        NewLabel(this, QStringLiteral("Label%1").arg(3 + row), kind + QStringLiteral("题数"), 240,
                 labelTop);
        UsrText* count = InputBox(this, QString::fromLatin1(r.box), 1560, boxTop, 1455);
        count->SetIsNumber(true);
        NewLabel(this, QStringLiteral("Label8_%1").arg(row), QStringLiteral("分值:"), 3120,
                 labelTop);
        UsrText* score = InputBox(this, QString::fromLatin1(r.box) + QStringLiteral("Value"), 3720,
                                  boxTop, 1455);
        score->SetIsNumber(true);
        m_countBoxes.insert(kind, count);
        m_scoreBoxes.insert(kind, score);
        ++row;
    }

    Command1 = NewButton(this, QStringLiteral("Command1"), QStringLiteral("生成数据"), 360, 3720,
                         1215, 375);
    cmdDel = NewButton(this, QStringLiteral("cmdDel"), QStringLiteral("删除数据"), 1920, 3720, 1215,
                       375);
    Command3 =
        NewButton(this, QStringLiteral("Command3"), QStringLiteral("关闭"), 3960, 3720, 1215, 375);
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(cmdDel, &QPushButton::clicked, this, [this] { cmdDel_Click(); });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
}

void frmExam::Form_Load() {
    ReportErrors([&] {
        SetUpWindow(this);
        // With no paper selected the boxes keep the constructor's state, ready for a new paper.
        const QString paper = SignIn().selectedPaper;
        if (!paper.isEmpty()) LoadPaper(paper);
    });
}

void frmExam::LoadPaper(const QString& paperName) {
    const PaperContents contents = LoadPaperContents(paperName);
    for (const QString& kind : BankCheckOrder()) {
        // A kind the paper does not hold shows 0, while a kind without a stored score leaves its
        // score box untouched.
        m_countBoxes.value(kind)->SetText(QString::number(contents.counts.value(kind, 0)));
        if (contents.scores.contains(kind))
            m_scoreBoxes.value(kind)->SetText(contents.scores.value(kind));
    }
    if (contents.category) comSection->setEditText(*contents.category);
    usrExamName->SetText(paperName);
}

// The message quotes the text as typed. Callers stop at the first empty result, so one click
// reports one bad box at most.
std::optional<int> frmExam::ReadNumber(UsrText* box, const QString& what) {
    const QString text = box->Text();
    const std::optional<int> value = ToWholeNumber(text);
    if (!value) {
        ShowMessage(what + QStringLiteral("\"") + text +
                    QStringLiteral("\"不是有效的数字,请输入 0 到 2147483647 之间的数字!"));
        box->inner()->setFocus();
    }
    return value;
}

void frmExam::RefreshMainList() {
    ReportErrors([] {
        // MainWindow may give null, and then there is no list to refresh.
        if (MainHub* hub = MainWindow()) hub->ListViewLoadData();
    });
}

void frmExam::Command1_Click() {
    // An administrator who may only look sees a paper's settings here (the
    // main list's double-click) but writes none.
    if (!CheckMayChangeData()) return;
    if (!CheckRequired(this)) return;
    RandomPaper::Request request;
    // The name is taken exactly as typed, whereas the category loses its surrounding spaces.
    request.paperName = usrExamName->Text();
    request.category = comSection->currentText().trimmed();

    try {
        // Asking first spares the user the number checks for a name already taken. Generate can
        // still answer NameUsed, so this test does not replace that outcome.
        if (PaperNameUsed(request.paperName)) {
            ShowMessage(QStringLiteral("库中,已经含有该名称试卷,请使用其他试卷名称!"));
            return;
        }
    } catch (const std::exception& e) {
        ShowMessage(QStringLiteral("无法检查试卷名称:") + ErrorDescription(e));
        return;
    }

    // Every number is checked before anything is written.
    for (const QString& kind : BankCheckOrder()) {
        // Returning here drops the partly filled request; RandomPaper is not created until all the
        // kinds have passed.
        const auto count = ReadNumber(m_countBoxes.value(kind), kind + QStringLiteral("题数"));
        if (!count) return;
        const auto score = ReadNumber(m_scoreBoxes.value(kind), kind + QStringLiteral("分值"));
        if (!score) return;
        request.counts.insert(kind, *count);
        request.scores.insert(kind, *score);
    }

    // Must outlive the switch below, which reads the shortage from this object after Generate has
    // returned.
    RandomPaper paper(request);
    RandomPaper::Outcome outcome;
    // No second command can start while the paper is drawn and written.
    setEnabled(false);
    try {
        outcome = paper.Generate();
    } catch (const std::exception& e) {
        // Both ways out of Generate enable the window again before a message appears; a path that
        // missed this would leave it unusable.
        setEnabled(true);
        ShowMessage(QStringLiteral("生成试卷失败,没有写入任何试题:") + ErrorDescription(e));
        RefreshMainList();
        return;
    }
    setEnabled(true);

    switch (outcome) {
    case RandomPaper::Outcome::NameUsed:
        // Taken by another desktop since the check above.
        ShowMessage(QStringLiteral("库中,已经含有该名称试卷,请使用其他试卷名称!"));
        return;
    case RandomPaper::Outcome::Short: {
        const RandomPaper::Shortage& s = paper.shortage();
        // An out-of-range question number gets its own message, since the available count would
        // not explain that failure.
        if (s.idOutOfRange)
            ShowMessage(s.kind + QStringLiteral("的题目编号超出了允许的范围,无法生成试卷!"));
        else
            ShowMessage(s.kind + QStringLiteral("的数据总数只有 ") + QString::number(s.available));
        RefreshMainList();
        return;
    }
    case RandomPaper::Outcome::Generated:
        break;
    }
    RefreshMainList();
    ShowMessage(QStringLiteral("成功生成试卷 ") + request.paperName);
}

void frmExam::cmdDel_Click() {
    if (!CheckMayChangeData()) return;
    // Read once, so the paper named in the question is the one deleted, even if it differs from
    // the paper first loaded.
    const QString name = usrExamName->Text();
    if (ShowMessage(QStringLiteral("您确认要删除试卷 ") + name + QStringLiteral("对应的全部信息?"),
                    MsgKind::YesNo) != Answer::Yes)
        return;
    try {
        DeletePaper(name);
    } catch (const std::exception& e) {
        ShowMessage(QStringLiteral("删除试卷失败:") + ErrorDescription(e));
        // After a failure the window stays open with its contents, so the deletion can be tried
        // again.
        return;
    }
    RefreshMainList();
    Unload();
}

void frmExam::Command3_Click() {
    Unload();
}

} // namespace qorvel
