#pragma once
// The export window: the question bank in the import format, or the mark
// sheet of the paper the main window handed over (optionally a sheet per
// class), as .xlsx or .csv in UTF-8 or GB18030; opening the written file is
// offered.

#include "app/forms.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace qorvel::exchange {

enum class ExportWhat { Bank, Marks };

class frmExport : public Form {
    Q_OBJECT
public:
    frmExport(const QString& name, ExportWhat what);

    void Form_Load() override;

    // Writes to path (suffix decides the format); false when it failed.
    bool ExportTo(const QString& path);
    void cmdExport_Click();
    [[nodiscard]] QString paperName() const { return m_paper; }

private:
    ExportWhat m_what;
    QString m_paper;
    QLabel* lblWhat;
    QComboBox* comFormat;
    QLabel* lblCsvNote;
    QCheckBox* chkByClass;
    QProgressBar* pB;
    QPushButton* cmdExport;
    QPushButton* cmdClose;
};

} // namespace qorvel::exchange
