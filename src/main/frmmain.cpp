#include "main/frmmain.h"

#include "app/services.h"
#include "base/desktop.h"
#include "base/messages.h"
#include "base/signin.h"
#include "base/twips.h"
#include "data/currentdb.h"
#include "main/menus.h"
#include "main/paperlist.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qorvel {

namespace {

// The one picture of ImageList1: a sheet of paper with a folded corner and
// lines of text.
QIcon paperIcon() {
    static const QIcon icon = [] {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        QPolygon sheet;
        sheet << QPoint(2, 0) << QPoint(10, 0) << QPoint(14, 4) << QPoint(14, 15) << QPoint(2, 15);
        p.setPen(QColor(70, 90, 120));
        p.setBrush(QColor(255, 255, 255));
        p.drawPolygon(sheet);
        p.setBrush(QColor(200, 210, 225));
        QPolygon fold;
        fold << QPoint(10, 0) << QPoint(10, 4) << QPoint(14, 4);
        p.drawPolygon(fold);
        p.setPen(QColor(60, 110, 180));
        for (int y = 6; y <= 12; y += 2)
            p.drawLine(4, y, y == 12 ? 9 : 12, y);
        return QIcon(pm);
    }();
    return icon;
}

} // namespace

frmMain::frmMain() : Form(QStringLiteral("frmMain")) {
    setCaption(QStringLiteral("考试系统"));
    // No close, minimise or maximise button: the program ends through 退出.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName(QStringLiteral("MenuBar"));
    m_menuBar->setNativeMenuBar(false);

    QMenu* mnuBas = m_menuBar->addMenu(QStringLiteral("基本设置"));
    mnuBas->setObjectName(QStringLiteral("mnuBas"));
    for (const char* c :
         {"mnuAdmin", "mnuManageSchool", "mnuClass", "mnuManage", "mnuManageStudent"})
        addItem(mnuBas, c);

    QMenu* mnuProblem = m_menuBar->addMenu(QStringLiteral("试题录入"));
    mnuProblem->setObjectName(QStringLiteral("mnuProblem"));
    for (const char* c :
         {"mnuStep", "menLoadXZ", "menLoadTK", "menLoadJS", "menLoadJD", "menLoadDesign"})
        addItem(mnuProblem, c);

    QMenu* mnuStart = m_menuBar->addMenu(QStringLiteral("试卷"));
    mnuStart->setObjectName(QStringLiteral("mnuStart"));
    addItem(mnuStart, "mnuNew");
    addItem(mnuStart, "mnuHandMake");
    addItem(mnuStart, "mnuMake");
    addItem(mnuStart, "mnuMakePdf");
    addItem(mnuStart, "mnuMakeKey");
    QAction* mnuBar = mnuStart->addSeparator();
    mnuBar->setObjectName(QStringLiteral("mnuBar"));
    addItem(mnuStart, "mnuDel");

    addItem(nullptr, "mnuAbout");
    // Beside 退出: the next person at a lab desktop signs in without a restart.
    addItem(nullptr, "mnuLogout");
    addItem(nullptr, "mnuEnd");

    // Spreadsheets in and out, after everything that was on the bar before.
    QMenu* mnuExchange = m_menuBar->addMenu(QStringLiteral("数据交换"));
    mnuExchange->setObjectName(QStringLiteral("mnuExchange"));
    for (const char* c : {"mnuImportQuestions", "mnuImportStudents", "mnuImportTeachers",
                          "mnuExportQuestions", "mnuExportMarks"})
        addItem(mnuExchange, c);

    // The right-click menu of the list holds the very actions of 试卷.
    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("lvwPopup"));
    m_popup->addActions(mnuStart->actions());
    // What the selected paper's marks say, after the 试卷 items.
    m_popup->addSeparator()->setObjectName(QStringLiteral("mnuStatsBar"));
    addItem(m_popup, "mnuStats");

    Label1 = new QLabel(QStringLiteral("双击选题"), this);
    Label1->setObjectName(QStringLiteral("Label1"));

    lvw = new QTreeWidget(this);
    lvw->setObjectName(QStringLiteral("lvw"));
    lvw->setColumnCount(2);
    lvw->setHeaderLabels({QStringLiteral("考卷名称"), QStringLiteral("类型")});
    lvw->setRootIsDecorated(false);
    lvw->setItemsExpandable(false);
    lvw->setUniformRowHeights(true);
    lvw->setSelectionMode(QAbstractItemView::SingleSelection);
    lvw->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvw->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvw->setIconSize(QSize(16, 16));
    lvw->setAllColumnsShowFocus(true);
    lvw->header()->setStretchLastSection(true);
    lvw->setColumnWidth(0, Twips(4800));
    lvw->viewport()->installEventFilter(this);
    lvw->installEventFilter(this); // Enter on a paper

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(m_menuBar);
    layout->setContentsMargins(Twips(120), Twips(90), Twips(120), Twips(120));
    layout->setSpacing(Twips(60));
    layout->addWidget(Label1);
    layout->addWidget(lvw, 1);

    // Who is signed in, so a desktop left signed in is seen as such.
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    lblUser = new QLabel(StatusBar1);
    lblUser->setObjectName(QStringLiteral("lblUser"));
    StatusBar1->addWidget(lblUser, 1);
    layout->addWidget(StatusBar1);

    // Busy panel over the list while a paper document is being written.
    Picture1 = new QFrame(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setFrameShape(QFrame::Panel);
    Picture1->setFrameShadow(QFrame::Raised);
    Picture1->setAutoFillBackground(true);
    auto* busyLabel = new QLabel(QStringLiteral("正在处理数据,请等待..."), Picture1);
    busyLabel->setObjectName(QStringLiteral("Label2"));
    PlaceTwips(busyLabel, 240, 180, 4320, 300);
    pB = new QProgressBar(Picture1);
    pB->setObjectName(QStringLiteral("pB"));
    PlaceTwips(pB, 240, 540, 3600, 300);
    pB->setTextVisible(false);
    pB->hide();
    lblPer = new QLabel(Picture1);
    lblPer->setObjectName(QStringLiteral("lblPer"));
    PlaceTwips(lblPer, 3960, 540, 600, 300);
    Picture1->resize(Twips(4800), Twips(1020));
    Picture1->hide();

    setClientSizeTwips(7800, 6000);
}

QAction* frmMain::addItem(QMenu* menu, const char* control) {
    const MenuItemInfo* info = FindMenuItem(QString::fromLatin1(control));
    auto* action = new QAction(QString::fromUtf8(info->caption), this);
    action->setObjectName(QString::fromLatin1(control));
    if (menu)
        menu->addAction(action);
    else
        m_menuBar->addAction(action);
    const QString name = action->objectName();
    connect(action, &QAction::triggered, this, [this, name] { menuChosen(name); });
    return action;
}

void frmMain::menuChosen(const QString& control) {
    const MenuItemInfo* info = FindMenuItem(control);
    if (!info) return;
    if (!MenuAllowed(info->rule, SignIn().roleCode)) {
        ShowMessage(QString::fromUtf8(kNoPermission), MsgKind::Information);
        return;
    }
    if (control == QLatin1String("mnuEnd")) {
        desktop().endProgram();
        return;
    }
    if (control == QLatin1String("mnuLogout")) {
        mnuLogout_Click();
        return;
    }
    if (control == QLatin1String("mnuMake")) {
        mnuMake_Click();
        return;
    }
    if (control == QLatin1String("mnuMakePdf")) {
        mnuMakePdf_Click();
        return;
    }
    if (control == QLatin1String("mnuMakeKey")) {
        mnuMakeKey_Click();
        return;
    }
    if (control == QLatin1String("mnuDel")) {
        mnuDel_Click();
        return;
    }
    if (control == QLatin1String("mnuExportMarks")) {
        mnuExportMarks_Click();
        return;
    }
    if (control == QLatin1String("mnuStats")) {
        mnuStats_Click();
        return;
    }
    // Windows that are not part of this build are simply not registered.
    const QString window = QString::fromUtf8(info->window);
    if (IsFormRegistered(window)) ReportErrors([&] { ShowForm(window); });
}

void frmMain::Form_Load() {
    ListViewLoadData();
    showSignedIn();
    CentreOnScreen(this);
}

void frmMain::Form_Activate() {
    ListViewLoadData();
    showSignedIn();
}

void frmMain::showSignedIn() {
    lblUser->setText(SignedInLine(SignIn()));
}

QString frmMain::signedInText() const {
    return lblUser->text();
}

void frmMain::mnuLogout_Click() {
    // Every other window closes with its closing steps; one that will not
    // close now (an import still reading) keeps the person signed in.
    for (Form* form : LoadedForms()) {
        if (form == this) continue;
        form->close();
        if (LoadedForms().contains(form)) return;
    }
    SignOut();
    // Nothing of the last person stays behind in the hidden window.
    ListViewLoadData();
    showSignedIn();
    // The entry window is up before this one goes, so the program is never
    // without a visible window.
    ShowForm(QStringLiteral("frmLogo"));
    hide();
}

void frmMain::Form_Unload() {
    for (Form* form : LoadedForms())
        if (form != this) form->close();
}

void frmMain::ListViewLoadData() {
    // The list is refilled whenever the window becomes active again; the
    // paper the user picked stays picked when it is still listed.
    const QList<QTreeWidgetItem*> picked = lvw->selectedItems();
    const QString pickedKey =
        picked.isEmpty() ? QString() : QStringLiteral("a") + picked.first()->text(0);
    lvw->clear();
    m_items.clear();
    // At start-up this is the first database access; when it could not open
    // the database the program has ended and there is nothing to list.
    if (!CurrentDb().isOpen()) return;
    QList<PaperRow> rows;
    if (!ReportErrors([&] { rows = PaperRowsFor(SignIn().roleCode, SignIn().signedInKey); }))
        return;
    // The items are made apart from the list and handed over in one go: one
    // insertion into the view instead of one (and a change signal) per paper.
    QList<QTreeWidgetItem*> fresh;
    fresh.reserve(rows.size());
    const QIcon icon = paperIcon();
    for (const PaperRow& row : rows) {
        const QString key = QStringLiteral("a") + row.name;
        QTreeWidgetItem* item = m_items.value(key);
        if (!item) {
            item = new QTreeWidgetItem(QStringList{row.name, row.kind});
            item->setIcon(0, icon);
            m_items.insert(key, item);
            fresh.append(item);
        } else {
            // A paper under two 类型 values is listed once, with the later one.
            item->setText(1, row.kind);
        }
    }
    lvw->addTopLevelItems(fresh);
    if (QTreeWidgetItem* again = m_items.value(pickedKey)) {
        lvw->setCurrentItem(again);
        again->setSelected(true);
    }
}

void frmMain::Logo() {
    placeBusyPanel();
    Picture1->setHidden(!Picture1->isHidden());
    if (!Picture1->isHidden()) Picture1->raise();
    QCoreApplication::processEvents();
}

QTreeWidgetItem* frmMain::selectedItem() const {
    if (lvw->topLevelItemCount() == 0) return nullptr;
    const QList<QTreeWidgetItem*> picked = lvw->selectedItems();
    if (!picked.isEmpty()) return picked.first();
    if (lvw->currentItem()) return lvw->currentItem();
    return lvw->topLevelItem(0);
}

void frmMain::lvw_DblClick() {
    QTreeWidgetItem* item = selectedItem();
    if (!item) return;
    const QString paper = item->text(0);
    SignIn().selectedPaper = paper;
    const QString role = SignIn().roleCode;
    ReportErrors([&] {
        if (role == QLatin1String(kRoleStudent)) {
            if (ShowMessage(QStringLiteral("您确认要进行试卷名为 ") + paper +
                                QStringLiteral("的考试吗?"),
                            MsgKind::YesNo) == Answer::Yes)
                ShowForm(QStringLiteral("frmExamLog"));
        } else if (role == QLatin1String(kRoleTeacher)) {
            ShowForm(QStringLiteral("frmStudentLog"));
        } else {
            ShowForm(QStringLiteral("frmExam"));
        }
    });
    SignIn().selectedPaper.clear();
}

void frmMain::mnuMake_Click() {
    QTreeWidgetItem* item = selectedItem();
    if (!item) return;
    lvw->setFocus();
    const QString paper = item->text(0);
    if (ShowMessage(QStringLiteral("您确认要生成试卷 ") + paper +
                        QStringLiteral("对应的试卷文档吗?"),
                    MsgKind::YesNo) != Answer::Yes)
        return;
    Logo();
    ReportErrors([&] { WritePaperDocumentFor(paper); });
    Logo();
}

void frmMain::mnuMakePdf_Click() {
    QTreeWidgetItem* item = selectedItem();
    if (!item) return;
    lvw->setFocus();
    const QString paper = item->text(0);
    if (ShowMessage(QStringLiteral("您确认要导出试卷 ") + paper +
                        QStringLiteral("对应的PDF文档吗?"),
                    MsgKind::YesNo) != Answer::Yes)
        return;
    // A paper name may hold characters no file name takes.
    QString base = paper;
    for (const QChar bad : QStringLiteral("/\\:*?\"<>|"))
        base.replace(bad, QLatin1Char('_'));
    for (QChar& c : base)
        if (c.category() == QChar::Other_Control) c = QLatin1Char('_');
    if (base.trimmed().isEmpty()) base = QStringLiteral("试卷");
    const std::optional<QString> chosen = desktop().fileDialog(
        FileDialogKind::Save, QStringLiteral("导出PDF"), QStringLiteral("PDF 文档 (*.pdf)"),
        QDir::home().filePath(base + QStringLiteral(".pdf")));
    if (!chosen || chosen->isEmpty()) return;
    QString file = *chosen;
    if (QFileInfo(file).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
        file += QStringLiteral(".pdf");
    Logo();
    bool stored = false;
    ReportErrors([&] { stored = ExportPaperDocumentFor(paper, file); });
    Logo();
    if (stored &&
        ShowMessage(QStringLiteral("已导出到:\n") + file + QStringLiteral("\n是否打开该文件?"),
                    MsgKind::YesNo) == Answer::Yes)
        OpenDocument(file);
}

void frmMain::mnuMakeKey_Click() {
    QTreeWidgetItem* item = selectedItem();
    if (!item) return;
    lvw->setFocus();
    const QString paper = item->text(0);
    if (ShowMessage(QStringLiteral("您确认要生成试卷 ") + paper +
                        QStringLiteral("对应的答案文档吗?"),
                    MsgKind::YesNo) != Answer::Yes)
        return;
    Logo();
    ReportErrors([&] { WriteAnswerKeyFor(paper); });
    Logo();
}

void frmMain::mnuDel_Click() {
    QTreeWidgetItem* item = selectedItem();
    if (!item) return;
    const QString paper = item->text(0);
    if (ShowMessage(QStringLiteral("您确认要删除试卷名为 ") + paper +
                        QStringLiteral("对应的试卷文档吗?"),
                    MsgKind::YesNo) != Answer::Yes)
        return;
    ReportErrors([&] { DeletePaper(paper); });
    ListViewLoadData();
}

void frmMain::mnuExportMarks_Click() {
    // The marks of the selected paper, handed over like a double-click does.
    QTreeWidgetItem* item = selectedItem();
    if (!item) {
        ShowMessage(QStringLiteral("列表中没有试卷,无法导出成绩!"), MsgKind::Information);
        return;
    }
    const QString window =
        QString::fromUtf8(FindMenuItem(QStringLiteral("mnuExportMarks"))->window);
    // A window still open for an earlier paper would export that paper: it
    // is closed and opened again for this one.
    if (Form* open = FindForm(window)) open->Unload();
    SignIn().selectedPaper = item->text(0);
    if (IsFormRegistered(window)) ReportErrors([&] { ShowForm(window); });
    SignIn().selectedPaper.clear();
}

void frmMain::mnuStats_Click() {
    QTreeWidgetItem* item = selectedItem();
    if (!item) {
        ShowMessage(QStringLiteral("列表中没有试卷,无法进行成绩分析!"), MsgKind::Information);
        return;
    }
    // Opened anew for this paper, with its marks as they are now.
    const QString window = QString::fromUtf8(FindMenuItem(QStringLiteral("mnuStats"))->window);
    if (Form* open = FindForm(window)) open->Unload();
    SignIn().selectedPaper = item->text(0);
    if (IsFormRegistered(window)) ReportErrors([&] { ShowForm(window); });
    SignIn().selectedPaper.clear();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    // Enter on a paper does what a double-click does, for the keyboard user.
    if (watched == lvw && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            lvw_DblClick();
            return true;
        }
    }
    if (watched == lvw->viewport()) {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::RightButton)
                m_popup->popup(mouse->globalPosition().toPoint());
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                lvw_DblClick();
                return true;
            }
        }
    }
    return Form::eventFilter(watched, event);
}

void frmMain::resizeEvent(QResizeEvent* event) {
    Form::resizeEvent(event);
    placeBusyPanel();
}

void frmMain::placeBusyPanel() {
    const QRect area = lvw->geometry();
    Picture1->move(area.x() + (area.width() - Picture1->width()) / 2,
                   area.y() + (area.height() - Picture1->height()) / 2);
}

} // namespace qorvel
