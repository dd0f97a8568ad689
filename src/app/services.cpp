/*
 * Gives windows their shared steps: set-up, required-field checks, list filling, paper deletion
 * and error display. SetUpWindow and CheckRequired both walk a window's controls through
 * VisitControls and pick them by object name or by the Tag property. Data goes through
 * CurrentDb(), and recordsets are closed before their results are used. ReportErrors is the outer
 * guard that turns an exception thrown by a step into a message and a false result.
 */
#include "app/services.h"
#include "base/twips.h"

#include "app/forms.h"
#include "app/hub.h"
#include "base/desktop.h"
#include "base/messages.h"
#include "base/wordprocessor.h"
#include "controls/usrtext.h"
#include "data/answers.h"
#include "data/bank.h"
#include "data/currentdb.h"
#include "data/papers.h"
#include "data/schema.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

namespace qorvel {

void DecorateCaptions() {
    const QString title = AppTitle();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* form = qobject_cast<Form*>(w);
        if (!form) continue;
        const QString caption = form->windowTitle();
        // The test makes repeated calls harmless: "Papers" becomes "Papers-Title" once and then
        // stays so.
        if (!caption.contains(title)) form->setWindowTitle(caption + QLatin1Char('-') + title);
    }
}

// Mode -1 puts the window on top and -2 takes it back; other values do nothing. An unchanged flag
// returns early, which spares the window a needless hide and show.
void SetTopmost(QWidget* window, int mode) {
    if (!window || (mode != -1 && mode != -2)) return;
    const bool on = mode == -1;
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) return;
    // Read before the flag changes, since the window counts as hidden afterwards.
    const bool visible = window->isVisible();
    // Changing the flag hides the window; show it again in place.
    window->setProperty("qorvelReshowing", true);
    // While the property is set, Form::hideEvent keeps this window as the last active one, so
    // showing it again does not run Form_Activate a second time.
    window->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible) window->show();
    window->setProperty("qorvelReshowing", QVariant());
}

void SetUpWindow(QWidget* window) {
    if (!window) return;
    SetTopmost(window, -1);
    // Creates the main window (hidden, with its load step) when missing.
    MainWindow();
    // Also reached from frmMain's own load step: UseForm lists the instance before loading it, so
    // the lookup finds that window and it is not centred over itself.
    if (QWidget* main = FindForm(QStringLiteral("frmMain")); main && main != window)
        CentreOver(window, main->frameGeometry());
    DecorateCaptions();
    VisitControls(window, [](QWidget* control) {
        auto* combo = qobject_cast<QComboBox*>(control);
        if (!combo) return;
        const QString name = combo->objectName();
        if (name == QLatin1String("comSection"))
            FillCategoryCombo(combo);
        else if (name == QLatin1String("comSchool"))
            FillSchoolCombo(combo);
        else if (name == QLatin1String("comClass"))
            FillClassCombo(combo);
    });
}

namespace {
// A plain text box (not the box inside a UsrText) or a UsrText.
bool requiredAndEmpty(QWidget* control) {
    if (auto* usr = qobject_cast<UsrText*>(control))
        return Tag(usr) == QLatin1String("1") && usr->Text().isEmpty();
    auto* edit = qobject_cast<QLineEdit*>(control);
    if (!edit) return false;
    // An edit inside a UsrText or a combo box is skipped; for a UsrText, the outer control's own
    // Tag decides. Text is not trimmed, so a single space counts as filled.
    for (QWidget* p = edit->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<UsrText*>(p) || qobject_cast<QComboBox*>(p)) return false;
    return Tag(edit) == QLatin1String("1") && edit->text().isEmpty();
}
} // namespace

bool CheckRequired(QWidget* window) {
    QWidget* empty = nullptr;
    // The walk cannot stop early, so the first hit is kept; it gets the focus.
    VisitControls(window, [&](QWidget* control) {
        if (!empty && requiredAndEmpty(control)) empty = control;
    });
    if (!empty) return true;
    ShowMessage(QStringLiteral("必填项,不允许为空!"), MsgKind::Information);
    empty->setFocus(Qt::OtherFocusReason);
    return false;
}

bool ConfirmDelete() {
    return ShowMessage(QStringLiteral("您确认删除对应的信息?"), MsgKind::YesNo) == Answer::Yes;
}

// Gives the first field as text. No row and a Null field both yield empty text, so callers cannot
// tell them apart.
QString LookupValue(const Statement& lookup, const QVariantList& params) {
    auto rs = CurrentDb().OpenRecordset(lookup, params);
    QString result;
    if (rs->RecordCount() > 0) {
        const QVariant v = rs->Fields(0);
        if (!v.isNull()) result = v.toString();
    }
    rs->Close();
    return result;
}

int CountRows(const QString& table) {
    // The same count as opening every row, without fetching them.
    auto rs = CurrentDb().OpenRecordset(sql::CountRowsOf(table));
    const int n = rs->RecordCount() > 0 ? rs->Fields(0).toInt() : 0;
    rs->Close();
    return n;
}

namespace {
void appendColumn(QComboBox* combo, const Statement& names) {
    auto rs = CurrentDb().OpenRecordset(names);
    QStringList items;
    items.reserve(rs->RecordCount());
    for (int row = 0; row < rs->RecordCount(); ++row)
        items.append(rs->valueAt(row, 0).toString());
    rs->Close();
    combo->addItems(items);
}

// The index is cleared again after filling because Qt can select the first item when items enter
// an empty box.
void refill(QComboBox* combo, const Statement& sql) {
    if (!combo) return;
    combo->clear();
    combo->setEditText(QString());
    combo->setCurrentIndex(-1);
    appendColumn(combo, sql);
    // Added items leave the text empty, as the box was emptied.
    combo->setCurrentIndex(-1);
    combo->setEditText(QString());
}
} // namespace

void FillClassCombo(QComboBox* combo) {
    refill(combo, sql::ClassNames);
}

void FillSchoolCombo(QComboBox* combo) {
    refill(combo, sql::SchoolNames);
}

// Adds to the items already there, unlike refill, so a second call lists the categories twice. The
// index is restored before the text because setting an index overwrites the edit text: typed text
// at index -1 would otherwise be lost.
void FillCategoryCombo(QComboBox* combo) {
    if (!combo) return;
    const int current = combo->currentIndex();
    const QString text = combo->currentText();
    appendColumn(combo, sql::CategoryNames);
    // Appending never changes what the box showed.
    if (combo->currentIndex() != current) combo->setCurrentIndex(current);
    if (combo->isEditable() && combo->currentText() != text) combo->setEditText(text);
}

void OpenDocument(const QString& path) {
    desktop().openDocument(path);
}

void DeletePaper(const QString& paperName) {
    CurrentDb().Transaction([&] {
        CurrentDb().ExeSql(sql::DeletePaperRows, {paperName});
        DeletePaperRecords(paperName);
    });
}

// Can also be called without DeletePaper, leaving the paper's own rows in place. The start table
// is looked for first because a delete from a missing table would fail.
void DeletePaperRecords(const QString& paperName) {
    CurrentDb().ExeSql(sql::DeletePaperRecords, {paperName});
    // A paper made again under the name starts every student's clock anew.
    if (TableExists(QString::fromUtf16(kExamStartTable)))
        CurrentDb().ExeSql(sql::DeleteExamStarts, {paperName});
}

// A null control or an unset property gives empty text, which never equals the "1" that marks a
// required field.
QString Tag(const QObject* control) {
    return control ? control->property("Tag").toString() : QString();
}

void SetTag(QObject* control, const QString& tag) {
    if (control) control->setProperty("Tag", tag);
}

namespace {
// Goes depth first, each control before its children. The loop runs over the live child list, so
// fn must not add, delete or reparent controls in it.
void visit(QObject* parent, const std::function<void(QWidget*)>& fn) {
    for (QObject* child : parent->children()) {
        if (!child->isWidgetType()) continue;
        auto* w = static_cast<QWidget*>(child);
        // Another window owned by this one is not one of its controls.
        if (w->isWindow()) continue;
        fn(w);
        visit(w, fn);
    }
}
} // namespace

void VisitControls(QWidget* window, const std::function<void(QWidget*)>& fn) {
    if (window) visit(window, fn);
}

QString ErrorDescription(const std::exception& e) {
    if (const auto* db = dynamic_cast<const DbError*>(&e)) return db->description();
    if (const auto* wp = dynamic_cast<const WordProcessorError*>(&e)) return wp->description();
    return QString::fromUtf8(e.what());
}

// False means the message has already been shown, so callers only decide how to go on:
// Form::closeEvent keeps the window open when its query step fails, and StartUp ends the program
// with code 1.
bool ReportErrors(const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        PlainMessage(ErrorDescription(e));
    } catch (...) {
        PlainMessage(QStringLiteral("发生未知错误"));
    }
    return false;
}

} // namespace qorvel
