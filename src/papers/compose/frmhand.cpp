#include "papers/compose/frmhand.h"

#include "app/hub.h"
#include "app/services.h"
#include "base/desktop.h"
#include "base/messages.h"
#include "base/twips.h"
#include "controls/lineboxes.h"
#include "data/dberror.h"
#include "papers/compose/composition.h"

#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <exception>

namespace qorvel {

namespace {

// Captions of Opt(0) to Opt(4); each is the kind and its table.
const std::array<QString, 5> kOptKinds{QStringLiteral("计算题"), QStringLiteral("简答题"),
                                       QStringLiteral("设计题"), QStringLiteral("填空题"),
                                       QStringLiteral("选择题")};
constexpr int kOptLeft[5] = {0, 1200, 2280, 3480, 4680};
constexpr int kKeyRole = Qt::UserRole;
// Typing pauses this long before the list follows the text.
constexpr int kFilterPauseMs = 300;
constexpr int kChosenLineHeight = 360;

QComboBox* EditableCombo(QWidget* parent, const QString& name) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // No inline completion: the list and the rows written follow exactly the
    // text the box shows.
    combo->setCompleter(nullptr);
    LiftLengthLimit(combo->lineEdit());
    return combo;
}

} // namespace

frmHand::frmHand() : Form(QStringLiteral("frmHand")) {
    setCaption(QStringLiteral("手动输入"));
    // Taller than designed by the line that counts the chosen questions.
    setFixedDialogTwips(7605, 6000 + kChosenLineHeight);

    NewLabel(
        this, QStringLiteral("Label2"),
        QStringLiteral("手动输出试卷,请先输入考试的名字,选择题型并选中对应的试题-按Ctrl进行多选"),
        120, 120);
    auto* label1 = new QLabel(QStringLiteral("请输入试卷的名称"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    PlaceTwips(label1, 240, 360, 1815, 255);

    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    LiftLengthLimit(Text1);
    PlaceTwips(Text1, 2160, 360, 2415, 375);
    Text1->installEventFilter(this);

    Command1 =
        NewButton(this, QStringLiteral("Command1"), QStringLiteral("完成"), 4920, 360, 975, 375);
    Command2 = NewButton(this, QStringLiteral("Command2"), QStringLiteral("重新输入"), 6000, 360,
                         975, 375);

    NewLabel(this, QStringLiteral("Label3"), QStringLiteral("类型选择"), 120, 960);
    comSection = EditableCombo(this, QStringLiteral("comSection"));
    comSection->addItem(QStringLiteral("全部"));
    comSection->setCurrentIndex(0);
    PlaceTwips(comSection, 1200, 960, 2415, 300);

    NewLabel(this, QStringLiteral("Label4"), QStringLiteral("难易度选择"), 3720, 960);
    Combo2 = EditableCombo(this, QStringLiteral("Combo2"));
    Combo2->addItems({QStringLiteral("困难"), QStringLiteral("容易"), QStringLiteral("一般")});
    Combo2->setCurrentIndex(2);
    Combo2->setEditText(QStringLiteral("一般"));
    PlaceTwips(Combo2, 4800, 960, 1575, 300);

    // The buttons keep "at most one on" by hand, so that a step can also
    // switch them all off.
    for (int i = 0; i < 5; ++i) {
        auto* opt = new QRadioButton(kOptKinds[i], this);
        opt->setObjectName(QStringLiteral("Opt_%1").arg(i));
        opt->setAutoExclusive(false);
        PlaceTwips(opt, kOptLeft[i], 1440, 975, 255);
        connect(opt, &QRadioButton::clicked, this, [this, i] { Opt_Click(i); });
        Opt[i] = opt;
    }

    lvw = new QTreeWidget(this);
    lvw->setObjectName(QStringLiteral("lvw"));
    lvw->setColumnCount(1);
    lvw->setHeaderLabels({QStringLiteral("考题题目")});
    lvw->setColumnWidth(0, Twips(5000));
    lvw->setRootIsDecorated(false);
    lvw->setItemsExpandable(false);
    lvw->setUniformRowHeights(true);
    lvw->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvw->setSelectionBehavior(QAbstractItemView::SelectRows);
    PlaceTwips(lvw, 0, 1800, 7575, 4215);
    lvw->viewport()->installEventFilter(this);
    lblChosen = new QLabel(this);
    lblChosen->setObjectName(QStringLiteral("lblChosen"));
    PlaceTwips(lblChosen, 120, 6000 + 30, 7365, kChosenLineHeight - 60);

    connect(Command1, &QPushButton::clicked, this, [this] { Unload(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Restart(); });
    // Picking an item of a combo box reloads the list at once; typing
    // reloads it on the final text, not once per keystroke.
    m_filterPause = desktop().createTicker(this);
    connect(m_filterPause, &Ticker::tick, this, [this] { FilterSettled(); });
    for (QComboBox* combo : {comSection, Combo2}) {
        connect(combo->lineEdit(), &QLineEdit::textEdited, this, [this] { FilterTyped(); });
        connect(combo->lineEdit(), &QLineEdit::editingFinished, this, [this] {
            if (m_filterPause->isActive()) FilterSettled();
        });
        connect(combo, &QComboBox::activated, this, [this] { ReloadForCurrentKind(); });
    }
}

// The children go after this part of the window: a combo box losing the
// focus on the way would still reach this window through its signals.
frmHand::~frmHand() {
    for (QComboBox* combo : {comSection, Combo2}) {
        combo->disconnect(this);
        combo->lineEdit()->disconnect(this);
    }
}

void frmHand::Form_Load() {
    ReportErrors([&] { FillCategoryCombo(comSection); });
    CentreOnScreen(this);
}

bool frmHand::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Text1 && event->type() == QEvent::FocusOut) {
        // Only a move to another control of this window counts as leaving.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            Text1_LostFocus();
    } else if (watched == lvw->viewport() && event->type() == QEvent::MouseButtonRelease) {
        lvw_Click();
    }
    return Form::eventFilter(watched, event);
}

void frmHand::Text1_LostFocus() {
    try {
        if (PaperNameUsed(Text1->text()))
            ShowMessage(QStringLiteral("库中,已经含有该名称试卷,请使用其他试卷名称!"));
        else
            Text1->setEnabled(false);
    } catch (const std::exception& e) {
        ShowMessage(QStringLiteral("无法检查试卷名称:") + ErrorDescription(e));
    }
}

void frmHand::Opt_Click(int index) {
    for (int i = 0; i < 5; ++i)
        Opt[i]->setChecked(i == index);
    KindStep(index);
}

void frmHand::KindStep(int index) {
    // The list is about to follow the filters as they are now.
    m_filterPause->stop();
    if (Text1->text().trimmed().isEmpty()) {
        ShowMessage(QStringLiteral("试卷名称为空,请先输入试卷名称!"));
        Restart();
        for (QRadioButton* opt : Opt)
            opt->setChecked(false);
    } else {
        if (lvw->topLevelItemCount() > 0 && !SaveChosenQuestions(m_currentListKind)) {
            // Keep the choice on screen under its own kind, so it can be
            // saved again.
            for (int i = 0; i < 5; ++i)
                Opt[i]->setChecked(kOptKinds[i] == m_listedKind);
            return;
        }
        ListViewLoadData(kOptKinds[index]);
    }
    m_currentListKind.clear();
}

void frmHand::lvw_Click() {
    for (int i = 0; i < 5; ++i) {
        if (Opt[i]->isChecked()) {
            m_currentListKind = kOptKinds[i];
            return;
        }
    }
}

void frmHand::ReloadForCurrentKind() {
    for (int i = 0; i < 5; ++i) {
        if (Opt[i]->isChecked()) {
            KindStep(i);
            return;
        }
    }
}

void frmHand::FilterTyped() {
    m_filterPause->start(kFilterPauseMs);
}

void frmHand::FilterSettled() {
    m_filterPause->stop();
    ReloadForCurrentKind();
}

bool frmHand::SaveChosenQuestions(const QString& kind) {
    if (kind.isEmpty()) return true;
    QVector<int> ids;
    for (int row = 0; row < lvw->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = lvw->topLevelItem(row);
        if (item->isSelected() || item->checkState(0) == Qt::Checked)
            ids.append(item->data(0, kKeyRole).toString().mid(1).toInt());
    }
    const QString name = Text1->text();
    try {
        const QVector<int> written =
            InsertChosenQuestions(name, kind, ids, comSection->currentText());
        if (name != m_writtenName) {
            m_writtenName = name;
            m_written.clear();
        }
        for (int id : written)
            m_written.append(PaperQuestion{kind, id});
    } catch (const std::exception& e) {
        ShowMessage(QStringLiteral("保存所选试题失败,这次选择没有写入:") + ErrorDescription(e));
        return false;
    }
    ShowChosenCount();
    return true;
}

void frmHand::ShowChosenCount() {
    // Only a line of information: a failed read leaves it empty, not a box.
    try {
        lblChosen->setText(ChosenSummary(LoadPaperContents(Text1->text())));
    } catch (const std::exception&) {
        lblChosen->clear();
    }
}

void frmHand::ListViewLoadData(const QString& kind) {
    lvw->clear();
    m_listedKind = kind;
    try {
        const QList<QuestionItem> items =
            LoadKindQuestions(kind, Combo2->currentText(), comSection->currentText());
        QList<QTreeWidgetItem*> rows;
        rows.reserve(items.size());
        for (const QuestionItem& q : items) {
            auto* item = new QTreeWidgetItem(QStringList{q.text});
            item->setData(0, kKeyRole, QStringLiteral("a") + QString::number(q.id));
            rows.append(item);
        }
        lvw->addTopLevelItems(rows);
    } catch (const std::exception& e) {
        ShowMessage(QStringLiteral("无法读取试题:") + ErrorDescription(e));
    }
}

void frmHand::Restart() {
    const QString name = Text1->text();
    // Only what this window wrote under the name goes; a paper that existed
    // before, and that students may have sat, stays as it was.
    if (!name.trimmed().isEmpty() && name == m_writtenName) {
        try {
            DeletePaperQuestions(name, m_written);
        } catch (const std::exception& e) {
            ShowMessage(QStringLiteral("删除试卷失败:") + ErrorDescription(e));
            return;
        }
    }
    m_writtenName.clear();
    m_written.clear();
    Text1->setEnabled(true);
    Text1->setFocus();
    lblChosen->clear();
}

void frmHand::Form_Unload() {
    m_filterPause->stop();
    if (!Text1->text().isEmpty() && lvw->topLevelItemCount() > 0) ReloadForCurrentKind();
    ReportErrors([] {
        if (MainHub* hub = MainWindow()) hub->ListViewLoadData();
    });
}

} // namespace qorvel
