#pragma once
// Small services every window uses. Database errors inside them reach the
// caller as DbError.

#include "data/catalogue.h"

#include <QString>
#include <QVariantList>

#include <exception>
#include <functional>

class QWidget;
class QComboBox;
class QObject;

namespace qorvel {

// Appends "-" + title text to every loaded window caption lacking it.
void DecorateCaptions();
// -1 always on top, -2 normal z-order, anything else does nothing.
void SetTopmost(QWidget* window, int mode);
// Topmost, centred over the main window (created hidden when missing),
// captions decorated, comSection/comSchool/comClass filled.
void SetUpWindow(QWidget* window);
// False after one message and a focus move when a required field is empty.
bool CheckRequired(QWidget* window);
bool ConfirmDelete();
// First column of the first row of a look-up of the catalogue ("Select
// [column] From [table] Where condition" on the file) as text; empty for no
// row or null. Values are bound.
QString LookupValue(const Statement& lookup, const QVariantList& params = {});
// Rows of one of our tables or saved queries; DbError for any other name.
int CountRows(const QString& table);
void FillClassCombo(QComboBox* combo);
void FillSchoolCombo(QComboBox* combo);
void FillCategoryCombo(QComboBox* combo);
void OpenDocument(const QString& path);

// Deletes the paper's rows of 试卷, its answer records and exam clocks in one
// transaction, so a later paper of that name inherits no answers; on an
// error neither table changes and the DbError is thrown.
void DeletePaper(const QString& paperName);
// The answer records and exam clocks of a paper (inside the caller's
// transaction): what goes when the paper's last row goes.
void DeletePaperRecords(const QString& paperName);

// Text of the Tag of a control (a dynamic property "Tag").
QString Tag(const QObject* control);
void SetTag(QObject* control, const QString& tag);

// Every descendant control in creation order, depth first.
void VisitControls(QWidget* window, const std::function<void(QWidget*)>& visit);

// The description of a failure, fit to show: a DbError's or a word
// processor's own description, otherwise the exception's text.
QString ErrorDescription(const std::exception& e);

// Runs work; a DbError (or other std::exception) is shown in the plain box
// with its description. Returns false when it failed.
bool ReportErrors(const std::function<void()>& work);

} // namespace qorvel
