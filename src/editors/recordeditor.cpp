#include "editors/recordeditor.h"

#include "app/services.h"
#include "base/desktop.h"
#include "base/rights.h"
#include "base/signin.h"
#include "base/twips.h"
#include "controls/lineboxes.h"
#include "data/binding.h"
#include "data/currentdb.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QStyle>
#include <QTableView>

#include <algorithm>

namespace qorvel {

namespace {

// The designed sizes are outer sizes; the client area is what is left inside
// a frame of these sizes.
constexpr int kFrameWidthTwips = 120;
constexpr int kFrameHeightTwips = 420;
constexpr int kBarTwips = 300;

// A bar of controls must not clip its text in our fonts.
int BarHeight(const QWidget* sample) {
    return std::max(Twips(kBarTwips), sample->fontMetrics().height() + 6);
}

// A single-line box grows to show its text whole.
int LineHeight(const QWidget* box, int twips) {
    return std::max(Twips(twips), box->fontMetrics().height() + 4);
}

} // namespace

NavLayout NavigationLayout(int outerWidthTwips) {
    NavLayout l{};
    l.statusWidth = outerWidthTwips - 1500;
    l.nextLeft = l.statusWidth + 700;
    // 340, not the button's 345: the two buttons overlap by 5.
    l.lastLeft = l.nextLeft + 340;
    return l;
}

QPixmap NavigationGlyph(int which, qreal devicePixelRatio) {
    const int side = qRound(16 * devicePixelRatio);
    QPixmap pm(side, side);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    const QPolygonF left{QPointF(11, 2), QPointF(11, 14), QPointF(5, 8)};
    const QPolygonF right{QPointF(5, 2), QPointF(5, 14), QPointF(11, 8)};
    switch (which) {
    case 0: // bar, then a left-pointing triangle
        p.drawRect(QRectF(3, 2, 2, 12));
        p.drawPolygon(left.translated(1, 0));
        break;
    case 1:
        p.drawPolygon(left.translated(-1, 0));
        break;
    case 2:
        p.drawPolygon(right.translated(1, 0));
        break;
    default: // a right-pointing triangle, then a bar
        p.drawPolygon(right.translated(-1, 0));
        p.drawRect(QRectF(11, 2, 2, 12));
        break;
    }
    return pm;
}

RecordEditor::RecordEditor(EditorDesign design) : Form(design.name), m_design(std::move(design)) {
    setCaption(m_design.caption);
    const int clientWidth = m_design.width - kFrameWidthTwips;
    const int clientHeight = m_design.height - kFrameHeightTwips;
    if (m_design.sizable)
        setClientSizeTwips(clientWidth, clientHeight);
    else
        setFixedDialogTwips(clientWidth, clientHeight);
    setKeyPreview(m_design.keys);
    buildControls();
    fitContents();
}

void RecordEditor::fitContents() {
    // The command bar ends with 关闭 at 5770 twips, and the designed frames
    // leave less than that inside: the window is never narrower than its bar
    // (nor, fixed, than its grid), and never so low that the grid shows fewer
    // than three rows.
    int w = std::max(width(), Twips(4675 + 1095 + 59));
    if (!m_design.sizable) w = std::max(w, Twips(m_design.grid.x() + m_design.grid.width() + 60));
    const int rowHeight = m_grid->verticalHeader()->defaultSectionSize();
    const int scrollBar = m_grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int minGrid =
        (m_grid->fontMetrics().height() + 8) + 3 * rowHeight + scrollBar + 2 * m_grid->frameWidth();
    const int bars = Twips(30) + 2 * BarHeight(this);
    int h = std::max(height(), m_grid->y() + bars + minGrid);
    // On a low screen the grid gives up rows first, down to a single one,
    // then the tallest long-text box gives up lines.
    if (const QScreen* screen = ScreenOf(this)) {
        const int room = screen->availableGeometry().height() - Twips(300);
        const int oneRow = bars + minGrid - 2 * rowHeight;
        if (m_grid->y() + oneRow > room) shrinkTallestBox(m_grid->y() + oneRow - room);
        if (h > room) h = std::max(room, m_grid->y() + oneRow);
    }
    if (m_design.sizable) {
        // The resize step lays the window out; smaller than this it would
        // cut the boxes or the bars.
        setFollowsSize(true);
        setMinimumSize(Twips(4675 + 1095 + 59), m_grid->y() + bars + minGrid - 2 * rowHeight);
    }
    if (w == width() && h == height()) return;
    if (m_design.sizable)
        resize(w, h);
    else
        setFixedSize(w, h);
}

void RecordEditor::shrinkTallestBox(int excess) {
    QWidget* tallest = nullptr;
    for (QWidget* box : m_fields)
        if (qobject_cast<QPlainTextEdit*>(box) && (!tallest || box->height() > tallest->height()))
            tallest = box;
    if (!tallest) return;
    // Three lines stay readable.
    const int floor = 3 * tallest->fontMetrics().lineSpacing() + 4 * 2;
    const int by = std::min(excess, tallest->height() - floor);
    if (by <= 0) return;
    const int bottom = tallest->y() + tallest->height();
    tallest->resize(tallest->width(), tallest->height() - by);
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w != picButtons && w != picStatBox && w->y() >= bottom) w->move(w->x(), w->y() - by);
}

RecordEditor::~RecordEditor() = default;

void RecordEditor::buildControls() {
    for (int i = 0; i < m_design.fields.size(); ++i) {
        const FieldDesign& f = m_design.fields.at(i);
        auto* label = NewLabel(this, QStringLiteral("lblLabels_%1").arg(i), f.label, 120,
                               f.labelTop >= 0 ? f.labelTop : f.top, 1815, 255);
        label->setMinimumHeight(0);
        label->resize(label->width(), std::max(label->height(), label->fontMetrics().height()));
        if (f.greyLabel) label->setEnabled(false);
        m_labels.append(label);
        QWidget* box = nullptr;
        if (f.multiLine) {
            auto* edit = new QPlainTextEdit(this);
            edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            edit->setTabChangesFocus(true);
            box = edit;
            PlaceTwips(box, 2040, f.top, f.width, f.height);
        } else {
            auto* edit = new QLineEdit(this);
            if (f.password) MaskPassword(edit);
            LiftLengthLimit(edit);
            box = edit;
            PlaceTwips(box, 2040, f.top, f.width, f.height);
            box->resize(box->width(), LineHeight(box, f.height));
        }
        box->setObjectName(QStringLiteral("txtFields_%1").arg(i));
        if (f.disabled) box->setEnabled(false);
        // Its combo box is what the user sees and uses; a sliver of the box
        // around it, or a Tab into it, would only confuse.
        if (f.mirror) box->setVisible(false);
        m_fields.append(box);
    }
    for (const ComboDesign& c : m_design.combos) {
        if (!c.label.isEmpty())
            NewLabel(this, QStringLiteral("lbl") + c.name.mid(3), c.label, 120, c.top, 1815, 255);
        auto* combo = new QComboBox(this);
        combo->setObjectName(c.name);
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        LiftLengthLimit(combo->lineEdit());
        combo->addItems(c.items);
        combo->setCurrentIndex(-1);
        combo->setEditText(QString());
        PlaceTwips(combo, c.left, c.top, c.width, c.height);
        combo->resize(combo->width(), LineHeight(combo, c.height));
        m_combos.append(combo);
    }

    m_grid = new QTableView(this);
    m_grid->setObjectName(m_design.gridName);
    PlaceTwips(m_grid, m_design.grid.x(), m_design.grid.y(), m_design.grid.width(),
               m_design.grid.height());
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);

    picButtons = new QWidget(this);
    picButtons->setObjectName(QStringLiteral("picButtons"));
    picStatBox = new QWidget(this);
    picStatBox->setObjectName(QStringLiteral("picStatBox"));
    const int bar = BarHeight(this);
    auto button = [&](QWidget* parent, const char* name, const QString& text, int left, int width) {
        auto* b = NewButton(parent, QString::fromLatin1(name), text, left, 0, width, kBarTwips);
        b->resize(b->width(), bar);
        b->setAutoDefault(false);
        return b;
    };
    cmdAdd = button(picButtons, "cmdAdd", QStringLiteral("添加(&A)"), 59, 1095);
    cmdEdit = button(picButtons, "cmdEdit", QStringLiteral("编辑(&E)"), 1213, 1095);
    cmdUpdate = button(picButtons, "cmdUpdate", QStringLiteral("更新(&U)"), 59, 1095);
    cmdCancel = button(picButtons, "cmdCancel", QStringLiteral("取消(&C)"), 1213, 1095);
    cmdDelete = button(picButtons, "cmdDelete", QStringLiteral("删除(&D)"), 2367, 1095);
    cmdRefresh = button(picButtons, "cmdRefresh", QStringLiteral("刷新(&R)"), 3521, 1095);
    cmdClose = button(picButtons, "cmdClose", QStringLiteral("关闭(&C)"), 4675, 1095);
    cmdUpdate->hide();
    cmdCancel->hide();

    cmdFirst = button(picStatBox, "cmdFirst", QString(), 0, 345);
    cmdPrevious = button(picStatBox, "cmdPrevious", QString(), 345, 345);
    lblStatus = NewLabel(picStatBox, QStringLiteral("lblStatus"), QString(), 690, 0, 3360, 285);
    lblStatus->resize(lblStatus->width(), bar - (Twips(kBarTwips) - Twips(285)));
    lblStatus->setAutoFillBackground(true);
    QPalette pal = lblStatus->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    lblStatus->setPalette(pal);
    lblStatus->setFrameShape(QFrame::Box);
    lblStatus->setFrameShadow(QFrame::Plain);
    cmdNext = button(picStatBox, "cmdNext", QString(), 4200, 345);
    cmdLast = button(picStatBox, "cmdLast", QString(), 4545, 345);
    if (m_design.glyphs) {
        const qreal dpr = devicePixelRatioF();
        const QList<QPushButton*> nav{cmdFirst, cmdPrevious, cmdNext, cmdLast};
        for (int i = 0; i < nav.size(); ++i) {
            nav.at(i)->setIcon(QIcon(NavigationGlyph(i, dpr)));
            nav.at(i)->setIconSize(QSize(16, 16));
        }
    }

    connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAdd_Click(); });
    connect(cmdEdit, &QPushButton::clicked, this, [this] { cmdEdit_Click(); });
    connect(cmdUpdate, &QPushButton::clicked, this, [this] { cmdUpdate_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdDelete, &QPushButton::clicked, this, [this] { cmdDelete_Click(); });
    connect(cmdRefresh, &QPushButton::clicked, this, [this] { cmdRefresh_Click(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
    connect(cmdFirst, &QPushButton::clicked, this, [this] { cmdFirst_Click(); });
    connect(cmdPrevious, &QPushButton::clicked, this, [this] { cmdPrevious_Click(); });
    connect(cmdNext, &QPushButton::clicked, this, [this] { cmdNext_Click(); });
    connect(cmdLast, &QPushButton::clicked, this, [this] { cmdLast_Click(); });
    // The bars are laid out before the window is first shown, for tests too.
    Form_Resize();
}

QComboBox* RecordEditor::combo(const QString& name) const {
    for (QComboBox* c : m_combos)
        if (c->objectName() == name) return c;
    return nullptr;
}

QString RecordEditor::statusText() const {
    return lblStatus->text();
}

QString RecordEditor::fieldText(int index) const {
    QWidget* w = m_fields.value(index);
    if (auto* line = qobject_cast<QLineEdit*>(w)) return line->text();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return plain->toPlainText();
    return {};
}

void RecordEditor::setStatus(const QString& text) {
    lblStatus->setText(text);
}

bool RecordEditor::guard(const std::function<void()>& work) {
    return ReportErrors(work);
}

bool RecordEditor::hasCurrentRow() const {
    return m_rs && m_rs->isOpen() && !m_rs->Bof() && !m_rs->Eof() && m_rs->AbsolutePosition() > 0;
}

void RecordEditor::showComboText(QComboBox* combo, const QString& text) {
    if (!combo) return;
    const int i = combo->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    combo->setCurrentIndex(i);
    if (combo->currentText() != text) combo->setEditText(text);
}

// --- load, close -------------------------------------------------------------

void RecordEditor::Form_Load() {
    SetUpWindow(this);
    // Looking only: nothing typed or picked can reach the table, not even by
    // leaving a row.
    m_lookOnly = !MayChangeData(SignIn().roleCode);
    m_rs = CurrentDb().OpenRecordset(*m_design.query, {}, adOpenKeyset,
                                     m_lookOnly ? adLockReadOnly : adLockOptimistic);
    connect(m_rs.get(), &RecordSet::MoveComplete, this, &RecordEditor::onMoveComplete);
    m_model = new RecordSetModel(m_rs.get(), this);
    m_model->attach(m_grid);
    afterGridAttach();
    m_binder = new FieldBinder(m_rs.get(), this);
    for (int i = 0; i < m_design.fields.size(); ++i) {
        const FieldDesign& f = m_design.fields.at(i);
        if (!f.password) m_binder->bind(m_fields.at(i), f.column);
        QWidget* box = m_fields.at(i);
        if (auto* line = qobject_cast<QLineEdit*>(box))
            connect(line, &QLineEdit::textChanged, this, [this] { fieldChanged(); });
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(box))
            connect(plain, &QPlainTextEdit::textChanged, this, [this] { fieldChanged(); });
    }
    for (int i = 0; i < m_design.combos.size(); ++i)
        if (!m_design.combos.at(i).column.isEmpty())
            m_binder->bind(m_combos.at(i), m_design.combos.at(i).column);
    if (m_lookOnly) {
        for (QWidget* box : m_fields) {
            if (auto* line = qobject_cast<QLineEdit*>(box)) line->setReadOnly(true);
            if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) plain->setReadOnly(true);
        }
        for (QComboBox* c : m_combos)
            c->setEnabled(false);
    }
    fieldChanged();
    afterLoad();
}

void RecordEditor::Form_Unload() {
    while (QApplication::overrideCursor() != nullptr)
        QApplication::restoreOverrideCursor();
}

void RecordEditor::afterGridAttach() {
    if (!m_rs) return;
    for (const QString& column : m_design.hiddenGridColumns) {
        const int c = m_rs->FieldIndex(column);
        if (c >= 0) m_grid->setColumnHidden(c, true);
    }
}

void RecordEditor::onMoveComplete() {
    afterMove();
    setStatus(QStringLiteral("Record: ") + QString::number(m_rs->AbsolutePosition()));
}

void RecordEditor::SetBrowseButtons(bool browse) {
    for (QPushButton* b : {cmdAdd, cmdEdit, cmdDelete, cmdClose, cmdRefresh})
        b->setVisible(browse);
    cmdUpdate->setVisible(!browse);
    cmdCancel->setVisible(!browse);
    for (QPushButton* b : {cmdNext, cmdFirst, cmdLast, cmdPrevious})
        b->setEnabled(browse);
}

void RecordEditor::FocusFirstField() {
    // Top to bottom, as the boxes and combo boxes are seen.
    QList<QWidget*> inputs = m_fields;
    for (QComboBox* c : m_combos)
        inputs.append(c);
    std::stable_sort(inputs.begin(), inputs.end(), [](const QWidget* a, const QWidget* b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    for (QWidget* w : inputs) {
        if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            const QScopedValueRollback placing(m_placingFocus, true);
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    if (cmdAdd->isVisibleTo(this)) cmdAdd->setFocus(Qt::OtherFocusReason);
}

// --- commands ----------------------------------------------------------------

void RecordEditor::cmdAdd_Click() {
    if (!CheckMayChangeData()) return;
    guard([&] {
        if (!(m_rs->Bof() && m_rs->Eof())) m_savedPosition = m_rs->Bookmark();
        m_rs->AddNew();
        setStatus(QStringLiteral("添加记录"));
        afterAdd();
        m_addFlag = true;
        SetBrowseButtons(false);
        FocusFirstField();
    });
}

void RecordEditor::cmdEdit_Click() {
    if (!CheckMayChangeData()) return;
    guard([&] {
        setStatus(QStringLiteral("编辑记录"));
        m_editFlag = true;
        SetBrowseButtons(false);
    });
}

void RecordEditor::cmdUpdate_Click() {
    if (!CheckMayChangeData()) return;
    guard([&] {
        beforeUpdate();
        m_rs->UpdateBatch(adAffectAll);
        if (m_addFlag) m_rs->MoveLast();
        m_editFlag = false;
        m_addFlag = false;
        SetBrowseButtons(true);
        afterUpdate();
        FocusFirstField();
    });
}

void RecordEditor::cmdCancel_Click() {
    // Every step runs; a failing one is skipped without a message.
    auto attempt = [](const std::function<void()>& step) {
        try {
            step();
        } catch (const std::exception&) {
        }
    };
    attempt([&] { SetBrowseButtons(true); });
    m_editFlag = false;
    m_addFlag = false;
    attempt([&] { m_rs->CancelUpdate(); });
    attempt([&] {
        if (m_savedPosition > 0)
            m_rs->SetBookmark(m_savedPosition);
        else
            m_rs->MoveFirst();
    });
    FocusFirstField();
}

void RecordEditor::cmdDelete_Click() {
    if (!CheckMayChangeData()) return;
    guard([&] {
        if (m_design.askDelete && !ConfirmDelete()) return;
        m_rs->Delete(adAffectCurrent);
        m_rs->MoveNext();
        if (m_rs->Eof() && m_rs->RecordCount() > 0) m_rs->MoveLast();
    });
}

void RecordEditor::cmdRefresh_Click() {
    guard([&] {
        if (!m_design.detachOnRefresh) {
            m_rs->Requery();
            return;
        }
        m_model->detach(m_grid);
        m_model->setRecordSet(nullptr);
        try {
            m_rs->Requery();
        } catch (...) {
            // The grid never stays detached from its set.
            m_model->setRecordSet(m_rs.get());
            m_model->attach(m_grid);
            afterGridAttach();
            throw;
        }
        m_model->setRecordSet(m_rs.get());
        m_model->attach(m_grid);
        afterGridAttach();
    });
}

void RecordEditor::cmdClose_Click() {
    Unload();
}

void RecordEditor::cmdFirst_Click() {
    guard([&] { m_rs->MoveFirst(); });
}

void RecordEditor::cmdLast_Click() {
    guard([&] { m_rs->MoveLast(); });
}

void RecordEditor::cmdNext_Click() {
    guard([&] {
        if (!m_rs->Eof()) m_rs->MoveNext();
        if (m_rs->Eof() && m_rs->RecordCount() > 0) {
            desktop().beep();
            m_rs->MoveLast();
        }
    });
}

void RecordEditor::cmdPrevious_Click() {
    guard([&] {
        if (!m_rs->Bof()) m_rs->MovePrevious();
        if (m_rs->Bof() && m_rs->RecordCount() > 0) {
            desktop().beep();
            m_rs->MoveFirst();
        }
    });
}

void RecordEditor::Form_KeyPress(QKeyEvent* event) {
    if (!m_design.keys || m_editFlag || m_addFlag || !m_rs) return;
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const bool onlyCtrl = mods == Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Escape:
        cmdClose_Click();
        break;
    case Qt::Key_End:
        cmdLast_Click();
        break;
    case Qt::Key_Home:
        cmdFirst_Click();
        break;
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        onlyCtrl ? cmdFirst_Click() : cmdPrevious_Click();
        break;
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        onlyCtrl ? cmdLast_Click() : cmdNext_Click();
        break;
    default:
        break;
    }
}

// --- resize ------------------------------------------------------------------

int RecordEditor::outerWidthTwips() const {
    return ToTwips(width()) + kFrameWidthTwips;
}

void RecordEditor::Form_Resize() {
    // The bars are docked to the bottom edge, full width.
    const int bar = BarHeight(this);
    picStatBox->setGeometry(0, height() - bar, width(), bar);
    picButtons->setGeometry(0, height() - 2 * bar, width(), bar);
    if (!m_design.sizable && m_resizedOnce) return;
    m_resizedOnce = isVisible();
    // Every step runs; one that would give a negative size is skipped.
    if (m_design.sizable) {
        const int h = height() - m_grid->y() - Twips(30) - 2 * bar;
        if (h >= 0) m_grid->setGeometry(m_grid->x(), m_grid->y(), width(), h);
    } else {
        // The designed grid reaches under the command bar; it ends above it.
        const int bottom = height() - Twips(30) - 2 * bar;
        const int h = std::min(Twips(m_design.grid.height()), bottom - m_grid->y());
        if (h >= 0) m_grid->resize(m_grid->width(), h);
    }
    const NavLayout nav = NavigationLayout(outerWidthTwips());
    if (nav.statusWidth >= 0) lblStatus->resize(Twips(nav.statusWidth), lblStatus->height());
    if (nav.nextLeft >= 0) cmdNext->move(Twips(nav.nextLeft), 0);
    if (nav.lastLeft >= 0) cmdLast->move(Twips(nav.lastLeft), 0);
}

void RecordEditor::resizeEvent(QResizeEvent* event) {
    Form::resizeEvent(event);
    Form_Resize();
}

void RecordEditor::showEvent(QShowEvent* event) {
    Form::showEvent(event);
    Form_Resize();
}

} // namespace qorvel
