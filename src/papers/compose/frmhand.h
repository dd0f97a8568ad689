#pragma once
// frmHand: a paper composed by hand, kind by kind, from questions picked in a
// list filtered by category and difficulty. Chosen questions are written at
// the next kind step, filter change or closing.

#include "app/forms.h"
#include "papers/compose/composition.h"

#include <QString>

#include <array>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace qorvel {

class Ticker;

class frmHand : public Form {
    Q_OBJECT
public:
    frmHand();
    ~frmHand() override;
    frmHand(const frmHand&) = delete;
    frmHand& operator=(const frmHand&) = delete;

    void Form_Load() override;
    void Form_Unload() override;

    // The kind the chosen items are written under; empty until a click in the list.
    [[nodiscard]] QString currentListKind() const { return m_currentListKind; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Text1_LostFocus();
    void Opt_Click(int index);
    void KindStep(int index);
    void lvw_Click();
    void ReloadForCurrentKind();
    // A filter typed into a combo box reloads the list once typing pauses,
    // or at once on Enter or on leaving the box.
    void FilterTyped();
    void FilterSettled();
    // False when the rows could not be written (reported; nothing written).
    bool SaveChosenQuestions(const QString& kind);
    void ListViewLoadData(const QString& kind);
    void Restart();
    // The line under the list: what the paper holds now.
    void ShowChosenCount();

    QLineEdit* Text1;
    QPushButton* Command1;
    QPushButton* Command2;
    QComboBox* comSection;
    QComboBox* Combo2;
    std::array<QRadioButton*, 5> Opt{};
    QTreeWidget* lvw;
    QLabel* lblChosen;
    QString m_currentListKind;
    // The kind whose questions the list shows.
    QString m_listedKind;
    Ticker* m_filterPause = nullptr;
    // The rows this window wrote under m_writtenName since that name was
    // entered; 重新输入 deletes these and never a row it did not write.
    QString m_writtenName;
    QList<PaperQuestion> m_written;
};

} // namespace qorvel
