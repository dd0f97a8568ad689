#pragma once
// The import window: pick a file, see what it holds (the accepted rows in a
// grid with their sheet, row and warnings; every refused row with its
// reason; the sheets and rows passed over), choose whether missing names are
// added and questions already in the bank imported again, confirm, and the
// rows are written in one transaction. Reading runs off the UI thread,
// writing on it with the progress painted between rows. 导出模板 writes the
// target's template.

#include "app/forms.h"
#include "exchange/importer.h"

#include <QThread>

#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QTableView;
class QTabWidget;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace qorvel::exchange {

class frmImport : public Form {
    Q_OBJECT
public:
    frmImport(const QString& name, Target target);
    ~frmImport() override;

    void Form_Load() override;
    bool Form_QueryUnload() override;

    // Reads and checks path in the background; the preview follows.
    void ReadFile(const QString& path);
    [[nodiscard]] bool busy() const { return m_worker != nullptr; }
    [[nodiscard]] const std::optional<ImportPlan>& plan() const { return m_plan; }

    void cmdBrowse_Click();
    void cmdImport_Click();
    void cmdTemplate_Click();
    // Writes the template to path (suffix decides the format).
    bool ExportTemplate(const QString& path);
    [[nodiscard]] ImportOptions options() const;

private:
    Target m_target;
    QLineEdit* txtFile;
    QPushButton* cmdBrowse;
    QLabel* lblSummary;
    QTabWidget* tabPreview;
    QTableView* grdRows;
    QTreeWidget* lvwRefused;
    QTreeWidget* lvwNotes;
    QCheckBox* chkAddNames;
    QCheckBox* chkAddAgain;
    QPushButton* cmdTemplate;
    QProgressBar* pB;
    QLabel* lblStatus;
    QPushButton* cmdImport;
    QPushButton* cmdClose;

    QThread* m_worker = nullptr;
    int m_shownPercent = -1;
    // Filled by the worker, read once it has finished.
    std::optional<ImportPlan> m_result;
    QString m_error;
    std::optional<ImportPlan> m_plan;

    void readingDone();
    void clearPreview();
    void showPlan();
    void setProgress(qint64 done, qint64 total);
    void setBusy(bool busy);
};

} // namespace qorvel::exchange
