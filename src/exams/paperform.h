#pragma once
// What the exam-taking and grading windows share: the kind and question
// lists with their handlers, the content box, the attachment button and
// moving on after a submission.

#include "app/forms.h"

#include <QString>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace qorvel {

class PaperForm : public Form {
    Q_OBJECT
public:
    PaperForm(const QString& name, const QString& designCaption);

    // The paper name kept in the window's Tag.
    [[nodiscard]] QString paperName() const;
    // The content box's text as composed, CRLF line ends kept (the box itself
    // shows plain line breaks).
    [[nodiscard]] QString contentText() const { return m_content; }

    // Composes the question into the content box; shows or hides cmdAttament.
    virtual void LoadMYExamCategory(const QString& paper, const QString& kind,
                                    const QString& itemText, QPlainTextEdit* content) = 0;

    // On a screen lower than the design (640 x 400 at 200 %) the lists and
    // boxes of Squeezables() give up lines, so that nothing has to scroll.
    bool ArrangeWithin(const QSize& client) override;

    // Selected row of a single-selection list, -1 for none.
    static int SelectedRow(const QListWidget* list);
    static QString SelectedText(const QListWidget* list);
    // Selects from code; the list's handler runs as for a click.
    static void SelectRow(QListWidget* list, int row);

protected:
    // The designed lists and boxes reach the window's right edge (the grading
    // window's pass it); the first showing widens the window to hold them.
    void showEvent(QShowEvent* event) override;
    // Notes which row of a list was selected when a mouse button went down.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tag, caption + "-" + paper name, the kind list; centred on the screen.
    void LoadPaper();
    // Next question; else next kind and its first question. False when the
    // selection was already on the last question of the last kind.
    bool MoveOn();
    // Sets the content box (CRLF kept in contentText()).
    void SetContent(QPlainTextEdit* box, const QString& text);
    void ShowAttachment(const QString& fileName);
    // Connects the list and button handlers; call once the controls exist.
    void WireShared();

    // The lists and boxes that give up lines on a low screen, each down to
    // what must stay in view.
    [[nodiscard]] virtual QList<Squeezable> Squeezables() const = 0;
    // Height a list needs to show that many items.
    static int HeightForRows(const QListWidget* list, int rows);

    // Width a list needs to show text whole beside a vertical scroll bar.
    static int WidthFor(const QListWidget* list, const QString& text);
    // Height a multi-line box needs to show that many lines without scrolling.
    static int HeightForLines(const QPlainTextEdit* box, int lines);

    static QPlainTextEdit* MakeMultiLine(QWidget* parent, const QString& name, int left, int top,
                                         int width, int height);
    // txtContent: shows the question, takes no typing (an answer typed there
    // would be lost); its text can still be scrolled, selected and copied.
    void MakeContentBox(int left, int top, int width, int height);
    static QListWidget* MakeList(QWidget* parent, const QString& name, int left, int top, int width,
                                 int height);
    // 提交 and 结束 where both windows have them, and the hidden attachment
    // button at the given left edge.
    void MakeButtons(int attachmentLeft);

    QListWidget* lstTx = nullptr;
    QListWidget* lstTm = nullptr;
    QPlainTextEdit* txtContent = nullptr;
    QLineEdit* txtDN = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* cmdEnd = nullptr;
    QPushButton* cmdAttament = nullptr;

private:
    bool m_fitted = false;
    void lstTx_Click();
    void lstTm_Click();
    void cmdAttament_Click();
    QString m_designCaption;
    QString m_content;
};

// Sets a multi-line box from a text with CRLF line ends.
void SetBoxText(QPlainTextEdit* box, const QString& text);

} // namespace qorvel
