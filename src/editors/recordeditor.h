#pragma once
// The record editor: one table shown through one record set, with a box per
// column, a grid of every row, the command bar and the navigation bar. Each of
// the ten editor windows is this class driven by an EditorDesign; the teacher
// and student editors add their own steps in small subclasses.

#include "app/forms.h"
#include "data/catalogue.h"
#include "data/recordset.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTextEdit;
class QWidget;

namespace qorvel {

class FieldBinder;
class RecordSetModel;

// One box of txtFields with its label (places in twips).
struct FieldDesign {
    QString column;
    QString label;
    int top = 60;
    int height = 285;
    bool multiLine = false;
    bool disabled = false;
    int width = 3375;
    int labelTop = -1; // -1: the box's top
    bool greyLabel = false;
    bool password = false; // shown empty, never bound
    // Holds the row's value for a combo box that covers it; never seen.
    bool mirror = false;
};

// A combo box; bound to column when one is given.
struct ComboDesign {
    QString name;
    QString column;
    QString label; // empty: no label of its own
    int top = 0;
    int width = 3375;
    QStringList items;
    int left = 2040;
    int height = 300;
};

struct EditorDesign {
    QString name;
    QString caption;
    int width = 0; // outer size in twips
    int height = 0;
    bool sizable = false;
    const Statement* query = nullptr; // the catalogue's statement of the table
    QString gridName;
    QRect grid; // twips
    QList<FieldDesign> fields;
    QList<ComboDesign> combos;
    bool askDelete = false;
    bool detachOnRefresh = false; // 刷新: grid detached, Requery, attached
    bool keys = false;
    bool glyphs = true;
    QStringList hiddenGridColumns;
};

// The descriptors of the ten windows, by window name.
const QList<EditorDesign>& EditorDesigns();
const EditorDesign* FindEditorDesign(const QString& name);

// Resize steps 2 to 4: status width, next and last left edges, from the
// window's outer width (twips).
struct NavLayout {
    int statusWidth;
    int nextLeft;
    int lastLeft;
};
NavLayout NavigationLayout(int outerWidthTwips);

// The 16 x 16 glyphs of the navigation buttons: 0 first, 1 previous, 2 next,
// 3 last; black on white.
QPixmap NavigationGlyph(int which, qreal devicePixelRatio = 1.0);

class RecordEditor : public Form {
    Q_OBJECT
public:
    explicit RecordEditor(EditorDesign design);
    ~RecordEditor() override;

    void Form_Load() override;
    void Form_Unload() override;
    void Form_KeyPress(QKeyEvent* event) override;

    // The commands, as the buttons run them (guarded: a failure shows the
    // error box).
    void cmdAdd_Click();
    void cmdEdit_Click();
    void cmdUpdate_Click();
    void cmdCancel_Click();
    void cmdDelete_Click();
    void cmdRefresh_Click();
    void cmdClose_Click();
    void cmdFirst_Click();
    void cmdPrevious_Click();
    void cmdNext_Click();
    void cmdLast_Click();

    [[nodiscard]] const EditorDesign& design() const { return m_design; }
    [[nodiscard]] RecordSet* adoPrimaryRS() const { return m_rs.get(); }
    [[nodiscard]] bool adding() const { return m_addFlag; }
    [[nodiscard]] bool editing() const { return m_editFlag; }
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QWidget* field(int index) const { return m_fields.value(index); }
    [[nodiscard]] QString fieldText(int index) const;
    [[nodiscard]] QComboBox* combo(const QString& name) const;
    [[nodiscard]] QTableView* grid() const { return m_grid; }
    // Opened for a role that may only look: the set is read-only, the boxes
    // take no typing, the changing commands are refused.
    [[nodiscard]] bool lookOnly() const { return m_lookOnly; }
    // Resize steps as they run on a size change.
    void Form_Resize();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // Steps the teacher and student editors add.
    virtual void afterLoad() {}
    virtual void afterMove() {}
    virtual void afterAdd() {}
    virtual void beforeUpdate() {}
    virtual void afterUpdate() {}
    virtual void afterGridAttach();
    virtual void fieldChanged() {}

    void setStatus(const QString& text);
    // Runs work under the command guard; false when it failed.
    bool guard(const std::function<void()>& work);
    [[nodiscard]] bool hasCurrentRow() const;
    // True while a command puts the focus into the first box: that is not
    // the user leaving the box that had it.
    [[nodiscard]] bool placingFocus() const { return m_placingFocus; }
    // Sets a combo's text without it counting as the user's choice.
    static void showComboText(QComboBox* combo, const QString& text);
    QList<QWidget*> m_fields;

private:
    void buildControls();
    void fitContents();
    // The tallest multi-line box loses up to excess pixels; what lies below
    // it moves up by as much.
    void shrinkTallestBox(int excess);
    void SetBrowseButtons(bool browse);
    // After 添加, 更新 and 取消 the keyboard is in the first box one can type
    // into, never on a button the next key would press (删除 deletes
    // without asking in four of the windows); 添加 when there is no box.
    void FocusFirstField();
    void onMoveComplete();
    [[nodiscard]] int outerWidthTwips() const;

    EditorDesign m_design;
    std::unique_ptr<RecordSet> m_rs;
    FieldBinder* m_binder = nullptr;
    RecordSetModel* m_model = nullptr;
    QList<QLabel*> m_labels;
    QList<QComboBox*> m_combos;
    QTableView* m_grid = nullptr;
    QWidget* picButtons = nullptr;
    QWidget* picStatBox = nullptr;
    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdEdit = nullptr;
    QPushButton* cmdUpdate = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdDelete = nullptr;
    QPushButton* cmdRefresh = nullptr;
    QPushButton* cmdClose = nullptr;
    QPushButton* cmdFirst = nullptr;
    QPushButton* cmdPrevious = nullptr;
    QPushButton* cmdNext = nullptr;
    QPushButton* cmdLast = nullptr;
    QLabel* lblStatus = nullptr;
    int m_savedPosition = 0; // 0: empty
    bool m_editFlag = false;
    bool m_addFlag = false;
    bool m_resizedOnce = false;
    bool m_lookOnly = false;
    bool m_placingFocus = false;
};

} // namespace qorvel
