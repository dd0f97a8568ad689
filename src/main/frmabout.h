#pragma once
// frmAbout: short title, version, description and warning, and a button that
// starts the desktop's system-information tool.

#include "app/forms.h"

#include <QStringList>

class QLabel;
class QPushButton;

namespace qorvel {

// System-information tools tried in this order; the first found on PATH runs.
const QStringList& SystemInfoTools();

class frmAbout : public Form {
    Q_OBJECT
public:
    frmAbout();

    void Form_Load() override;
    void cmdOK_Click();
    void cmdSysInfo_Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* lblTitle;
    QLabel* lblVersion;
    QLabel* lblDescription;
    QLabel* lblDisclaimer;
    QPushButton* cmdOK;
    QPushButton* cmdSysInfo;
};

} // namespace qorvel
