#pragma once
// frm成绩分析: what the marks of one paper say. The figures of the whole
// paper and of each class, of each question (those worth a look marked),
// and three plots: the distribution of totals, the mean of each kind as a
// share of its full marks, and facility against discrimination for every
// question. Each plot can be saved as a PNG picture. The paper is handed
// over through the selected paper name, as to the grading window.

#include "app/forms.h"
#include "exams/statistics.h"

class QChartView;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace qorvel {

class frmStats : public Form {
    Q_OBJECT
public:
    frmStats();

    void Form_Load() override;

    [[nodiscard]] QString paperName() const { return m_paper; }
    [[nodiscard]] const PaperStatistics& statistics() const { return m_stats; }
    // Writes the plot of the view as a PNG picture; false (and said) when it
    // could not be written.
    bool SavePlot(QChartView* view, const QString& path);

private:
    void Fill();
    void FillGroups();
    void FillQuestions();
    void FillNotNumbers();
    void FillPlots();
    void cmdSave_Click(QChartView* view, const QString& what);

    QString m_paper;
    PaperStatistics m_stats;
    QLabel* lblPaper = nullptr;
    QLabel* lblNotes = nullptr;
    QTabWidget* tabStats = nullptr;
    QTableWidget* grdGroups = nullptr;
    QTableWidget* grdQuestions = nullptr;
    QTableWidget* grdNotNumbers = nullptr;
    QChartView* chtTotals = nullptr;
    QChartView* chtKinds = nullptr;
    QChartView* chtItems = nullptr;
    QPushButton* cmdSaveTotals = nullptr;
    QPushButton* cmdSaveKinds = nullptr;
    QPushButton* cmdSaveItems = nullptr;
    QPushButton* cmdClose = nullptr;
};

} // namespace qorvel
