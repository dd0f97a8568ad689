/*
 * Runs the kind list, question list and content box shared by the exam windows. Selecting a row in
 * lstTx refills lstTm and empties the content box; selecting one in lstTm has the derived window's
 * LoadMYExamCategory compose the question. Both handlers read the paper name from the window's
 * Tag, so LoadPaper must set it before they can load anything. MoveOn walks through the paper only
 * by changing selections, which leaves the loading to those same handlers.
 */
#include "exams/paperform.h"

#include "app/services.h"
#include "base/messages.h"
#include "base/signin.h"
#include "base/twips.h"
#include "exams/content.h"
#include "exams/modexam.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>
#include <QtMath>

#include <algorithm>

namespace qorvel {

PaperForm::PaperForm(const QString& name, const QString& designCaption)
    : Form(name), m_designCaption(designCaption) {
    setCaption(designCaption);
    setClientSizeTwips(8895, 7095);
}

void PaperForm::showEvent(QShowEvent* event) {
    // Fits once, so a later size is not overridden when the window is hidden and shown again.
    if (!m_fitted) {
        m_fitted = true;
        int right = 0;
        // Child windows are skipped because their geometry is not relative to this form.
        // QRect::right() is the last pixel inside, hence the + 1: a child at 0 with width 100
        // gives 100.
        for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (!child->isWindow()) right = std::max(right, child->geometry().right() + 1);
        if (right > width()) resize(right + Twips(120), height());
    }
    Form::showEvent(event);
}

bool PaperForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        // The mouse events of an item view go to its viewport, not to the list. The filter runs
        // before the list handles the press, so the row noted is the selection from before the
        // click.
        for (QListWidget* list : {lstTx, lstTm})
            if (list != nullptr && watched == list->viewport())
                list->setProperty("rowAtPress", SelectedRow(list));
    }
    return Form::eventFilter(watched, event);
}

QString PaperForm::paperName() const {
    return Tag(this);
}

int PaperForm::SelectedRow(const QListWidget* list) {
    if (list == nullptr) return -1;
    // Asks for the selected items, not currentRow(), because a list can have a current row with
    // nothing selected.
    const QList<QListWidgetItem*> items = list->selectedItems();
    return items.isEmpty() ? -1 : list->row(items.first());
}

QString PaperForm::SelectedText(const QListWidget* list) {
    const int row = SelectedRow(list);
    return row < 0 ? QString() : list->item(row)->text();
}

void PaperForm::SelectRow(QListWidget* list, int row) {
    list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

void PaperForm::LoadPaper() {
    const QString paper = SignIn().selectedPaper;
    // The Tag comes before the lists are filled, since the handlers take the paper name from it.
    // The kinds are appended, so lstTx is expected to be empty here.
    SetTag(this, paper);
    // Built from the design caption each time, so a second paper's name replaces the first instead
    // of following it.
    setCaption(m_designCaption + QStringLiteral("-") + paper);
    CentreOnScreen(this);
    ReportErrors([&] { LoadPaperKinds(paper, lstTx); });
}

bool PaperForm::MoveOn() {
    const int q = SelectedRow(lstTm);
    // No selection counts as row -1, so a filled list goes to its first question. With 3 questions
    // and row 2 selected, 2 < 2 fails and the next kind is tried; an empty list fails too, as -1 <
    // -1.
    if (q < lstTm->count() - 1) {
        SelectRow(lstTm, q + 1);
        return true;
    }
    const int k = SelectedRow(lstTx);
    if (k < lstTx->count() - 1) {
        SelectRow(lstTx, k + 1); // refills the question list, nothing selected
        // A kind without questions still returns true with nothing selected; the next call then
        // goes on to the kind after it.
        if (lstTm->count() > 0) SelectRow(lstTm, 0);
        return true;
    }
    return false;
}

void PaperForm::SetContent(QPlainTextEdit* box, const QString& text) {
    // The box receives bare line feeds, so the CRLF form survives only in m_content. Other boxes
    // leave contentText() alone.
    if (box == txtContent) m_content = text;
    SetBoxText(box, text);
}

void PaperForm::ShowAttachment(const QString& fileName) {
    // An empty name leaves the button as it is: nothing here hides one shown for an earlier
    // question.
    if (fileName.isEmpty()) return;
    cmdAttament->show();
    SetTag(cmdAttament, fileName);
}

void PaperForm::WireShared() {
    connect(lstTx, &QListWidget::itemSelectionChanged, this, &PaperForm::lstTx_Click);
    connect(lstTm, &QListWidget::itemSelectionChanged, this, &PaperForm::lstTm_Click);
    // A click on the item already selected runs its handler too, as any click
    // does: the grading window then shows the answer of a student picked since
    // the question was. A click that changes the selection has run it already.
    for (QListWidget* list : {lstTx, lstTm}) {
        list->viewport()->installEventFilter(this);
        void (PaperForm::*handler)() =
            list == lstTx ? &PaperForm::lstTx_Click : &PaperForm::lstTm_Click;
        connect(list, &QListWidget::itemClicked, this,
                [this, list, handler](QListWidgetItem* item) {
                    // By the time itemClicked arrives the selection has already changed, so the
                    // row noted at the press is what tells the cases apart. With row 2 selected, a
                    // click on row 2 runs the handler here; a click on row 4 does not, as 2 is not
                    // 4.
                    const QVariant before = list->property("rowAtPress");
                    if (before.isValid() && before.toInt() == list->row(item)) (this->*handler)();
                });
    }
    connect(cmdAttament, &QPushButton::clicked, this, &PaperForm::cmdAttament_Click);
}

void PaperForm::lstTx_Click() {
    const QString kind = SelectedText(lstTx);
    if (SelectedRow(lstTx) < 0) return;
    // The loader appends, so the old kind's questions must go first. The content is emptied with
    // them, as no question is selected any more.
    lstTm->clear();
    SetContent(txtContent, QString());
    ReportErrors([&] { LoadPaperQuestions(paperName(), kind, lstTm); });
}

void PaperForm::lstTm_Click() {
    if (SelectedRow(lstTm) < 0) return;
    const QString kind = SelectedText(lstTx);
    const QString item = SelectedText(lstTm);
    // A question that could not be read shows nothing, not the text of the
    // one shown before beside the one now selected.
    if (!ReportErrors([&] { LoadMYExamCategory(paperName(), kind, item, txtContent); }))
        SetContent(txtContent, QString());
}

void PaperForm::cmdAttament_Click() {
    const QString name = Tag(cmdAttament);
    // The stored name comes from the question bank; only a bare file name in
    // the attachment folder is opened, never a path leading elsewhere.
    if (!IsPlainFileName(name)) {
        ShowMessage(QStringLiteral("附件文件名\"%1\"不是附件文件夹中的文件名,不能打开!").arg(name));
        return;
    }
    const QString path = AttachmentPath(name);
    // An empty path is taken as no such attachment, so OpenDocument never gets one.
    if (path.isEmpty()) {
        ShowMessage(QStringLiteral("附件文件夹中没有附件\"%1\",不能打开!").arg(name));
        return;
    }
    OpenDocument(path);
}

QListWidget* PaperForm::MakeList(QWidget* parent, const QString& name, int left, int top, int width,
                                 int height) {
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    PlaceTwips(list, left, top, width, height);
    return list;
}

void PaperForm::MakeButtons(int attachmentLeft) {
    Command1 =
        NewButton(this, QStringLiteral("Command1"), QStringLiteral("提交"), 6480, 6240, 615, 375);
    cmdEnd =
        NewButton(this, QStringLiteral("cmdEnd"), QStringLiteral("结束"), 8160, 6240, 615, 375);
    cmdAttament = NewButton(this, QStringLiteral("cmdAttament"), QStringLiteral("题目对应附件"),
                            attachmentLeft, 0, 1815, 495);
    cmdAttament->hide();
}

bool PaperForm::ArrangeWithin(const QSize& client) {
    return SqueezeInto(this, client, Squeezables());
}

int PaperForm::HeightForRows(const QListWidget* list, int rows) {
    // An item is a line of text with a little margin above and below.
    return rows * (list->fontMetrics().height() + 4) + 2 * list->frameWidth();
}

int PaperForm::WidthFor(const QListWidget* list, const QString& text) {
    const int frame = 2 * list->frameWidth();
    // The bar's width is counted even when no bar shows, so the text is not cut off once one
    // appears.
    const int bar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // An item's text has a few pixels of margin on each side.
    return list->fontMetrics().horizontalAdvance(text) + frame + bar + 12;
}

int PaperForm::HeightForLines(const QPlainTextEdit* box, int lines) {
    // The document margin applies above and below the text. It may be fractional and is rounded
    // up, so the last line is not clipped.
    const int margin = qCeil(2 * box->document()->documentMargin());
    return lines * box->fontMetrics().lineSpacing() + margin + 2 * box->frameWidth() + 2;
}

QPlainTextEdit* PaperForm::MakeMultiLine(QWidget* parent, const QString& name, int left, int top,
                                         int width, int height) {
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(name);
    // A bar that is always there keeps the wrapping width the same however long the text grows.
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    PlaceTwips(box, left, top, width, height);
    return box;
}

void PaperForm::MakeContentBox(int left, int top, int width, int height) {
    txtContent = MakeMultiLine(this, QStringLiteral("txtContent"), left, top, width, height);
    txtContent->setReadOnly(true);
    // setReadOnly chooses interaction flags of its own, so these have to be set after it.
    txtContent->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void SetBoxText(QPlainTextEdit* box, const QString& text) {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    box->setPlainText(shown);
}

} // namespace qorvel
