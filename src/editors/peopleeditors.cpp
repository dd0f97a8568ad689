#include "editors/peopleeditors.h"

#include "app/services.h"
#include "base/messages.h"
#include "base/password.h"
#include "base/textforms.h"
#include "editors/people.h"

#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTimer>

#include <tuple>

namespace qorvel {

namespace {
QLineEdit* Line(QWidget* w) {
    return qobject_cast<QLineEdit*>(w);
}
} // namespace

PeopleEditor::PeopleEditor(EditorDesign design, int schoolBox, int classBox)
    : RecordEditor(std::move(design)), m_schoolBox(schoolBox), m_classBox(classBox) {
    for (auto [name, box, column] :
         {std::tuple{"comSchool", schoolBox, "学校"}, std::tuple{"comClass", classBox, "班级"}}) {
        QComboBox* c = combo(QString::fromLatin1(name));
        const QString col = QString::fromUtf8(column);
        const int index = box;
        auto onChoice = [this, c, index, col] { chosen(c, index, col); };
        connect(c, &QComboBox::currentTextChanged, this, onChoice);
        connect(c, &QComboBox::activated, this, onChoice);
    }
}

void PeopleEditor::chosen(QComboBox* c, int box, const QString& column) {
    if (m_showing) return;
    const QString text = c->currentText();
    if (text.isEmpty()) return;
    if (auto* mirror = Line(field(box)); mirror && mirror->text() != text) mirror->setText(text);
    if (hasCurrentRow() && adoPrimaryRS()->Fields(column).toString() != text)
        ReportErrors([&] { adoPrimaryRS()->SetField(column, text); });
}

void PeopleEditor::fieldChanged() {
    // The combo boxes show what the mirror boxes hold.
    const bool was = m_showing;
    m_showing = true;
    showComboText(combo(QStringLiteral("comClass")), fieldText(m_classBox));
    showComboText(combo(QStringLiteral("comSchool")), fieldText(m_schoolBox));
    m_showing = was;
}

void PeopleEditor::afterLoad() {
    fieldChanged();
}

void PeopleEditor::afterAdd() {
    const bool was = m_showing;
    m_showing = true;
    try {
        beforeSetUpAgain();
        // Names added meanwhile are offered; the window comes back on top
        // and centred.
        SetUpWindow(this);
    } catch (...) {
        m_showing = was;
        throw;
    }
    m_showing = was;
}

// --- teachers ----------------------------------------------------------------

TeacherEditor::TeacherEditor() : PeopleEditor(*FindEditorDesign(QStringLiteral("frm教师")), 4, 5) {}

void TeacherEditor::afterMove() {
    // The password box never shows a stored value.
    if (auto* box = Line(field(1))) box->clear();
}

void TeacherEditor::afterAdd() {
    if (auto* box = Line(field(1))) box->clear();
    PeopleEditor::afterAdd();
}

void TeacherEditor::beforeUpdate() {
    auto* box = Line(field(1));
    if (!box || box->text().isEmpty() || !hasCurrentRow()) return;
    adoPrimaryRS()->SetField(QStringLiteral("教师口令"), HashPassword(box->text()));
}

void TeacherEditor::afterUpdate() {
    // Stored: the typed password does not linger in the box.
    if (auto* box = Line(field(1))) box->clear();
}

// --- students ----------------------------------------------------------------

StudentEditor::StudentEditor() : PeopleEditor(*FindEditorDesign(QStringLiteral("frm学生")), 5, 0) {
    QComboBox* section = combo(QStringLiteral("comSection"));
    auto onChoice = [this, section] {
        if (m_showing || !hasCurrentRow()) return;
        const QString text = section->currentText();
        ReportErrors([&] { adoPrimaryRS()->SetField(QStringLiteral("类型"), text); });
    };
    connect(section, &QComboBox::currentTextChanged, this, onChoice);
    connect(section, &QComboBox::activated, this, onChoice);
    for (QWidget* box : m_fields)
        box->installEventFilter(this);
}

void StudentEditor::afterLoad() {
    PeopleEditor::afterLoad();
    // A second student with one exam number would merge their answers.
    RecordSet* rs = adoPrimaryRS();
    const int number = rs->FieldIndex(QStringLiteral("考号"));
    const int key = rs->FieldIndex(QStringLiteral("学生编号"));
    // A number typed with a Chinese input method is kept as the sign-in looks
    // it up; a number stored so before is left alone, so that its answer
    // records still find it.
    rs->SetStoreForm(number, [](const QVariant& typed) {
        return typed.isNull() ? typed : QVariant(NormalizeExamNumber(typed.toString()));
    });
    rs->SetStoreCheck([number, key](const QVariantList& stored, const QVariantList& values) {
        if (!stored.isEmpty() && stored.at(number) == values.at(number)) return;
        CheckExamNumberFree(values.at(number).toString(), values.at(key));
    });
    showCategory();
}

void StudentEditor::afterMove() {
    showCategory();
}

void StudentEditor::showCategory() {
    QString text;
    if (hasCurrentRow()) text = adoPrimaryRS()->Fields(QStringLiteral("类型")).toString();
    const bool was = m_showing;
    m_showing = true;
    showComboText(combo(QStringLiteral("comSection")), text);
    m_showing = was;
}

void StudentEditor::beforeSetUpAgain() {
    // SetUpWindow appends the categories; emptied first they are listed once.
    QComboBox* section = combo(QStringLiteral("comSection"));
    section->clear();
    section->setEditText(QString());
}

bool StudentEditor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Focus lost to another window (the message box itself) is not
        // leaving the box, nor is a command putting it into the first box.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
            !placingFocus())
            checkExamNumber();
    }
    return RecordEditor::eventFilter(watched, event);
}

void StudentEditor::checkExamNumber() {
    if (m_checking) return;
    if (ExamNumberLengthOk(fieldText(1))) return;
    m_checking = true;
    ShowMessage(QString::fromUtf8(kExamNumberLengthMessage), MsgKind::Information);
    // Once the focus has settled; going back into the box is not another
    // leaving of a box.
    QTimer::singleShot(0, this, [this] {
        if (QWidget* box = field(1)) box->setFocus(Qt::OtherFocusReason);
        m_checking = false;
    });
}

} // namespace qorvel
