#pragma once
// frmMain: the hub after sign-in. Lists the papers the role may see, turns a
// double-click into the role's action, carries the menus that open every
// other window, and hosts the busy panel of the paper document writer.

#include "app/forms.h"
#include "app/hub.h"

#include <QHash>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace qorvel {

class frmMain : public Form, public MainHub {
    Q_OBJECT
public:
    frmMain();

    void Form_Load() override;
    void Form_Activate() override;
    void Form_Unload() override;

    void ListViewLoadData() override;
    void Logo() override;
    QProgressBar* ProgressBar() override { return pB; }

    // The paper the user picked, else the first; nullptr for an empty list.
    QTreeWidgetItem* selectedItem() const;
    void lvw_DblClick();
    void mnuMake_Click();
    void mnuMakePdf_Click();
    void mnuMakeKey_Click();
    void mnuDel_Click();
    void mnuExportMarks_Click();
    void mnuStats_Click();
    // 注销: the open windows close, nobody is signed in, the entry window
    // takes the next person.
    void mnuLogout_Click();
    // The status line's text: who is signed in and as what.
    [[nodiscard]] QString signedInText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QMenuBar* m_menuBar;
    QLabel* Label1;
    QTreeWidget* lvw;
    QFrame* Picture1;
    QProgressBar* pB;
    QLabel* lblPer;
    QMenu* m_popup; // the 试卷 items, popped up on lvw
    QStatusBar* StatusBar1;
    QLabel* lblUser;
    QHash<QString, QTreeWidgetItem*> m_items; // key "a" + paper name

    QAction* addItem(QMenu* menu, const char* control);
    void menuChosen(const QString& control);
    void placeBusyPanel();
    void showSignedIn();
};

} // namespace qorvel
