#pragma once
// What the spreadsheet import and export read for their checks and the mark
// sheet: names of the reference tables, the bank's question texts, a paper's
// students. Their statements are in the catalogue (exchange.*, and those of
// bank and people they share).

#include "data/catalogue.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

namespace qorvel::exchangedb {

// The reference tables whose names other rows use.
enum class Names { Categories, Classes, Schools };
// 类型, 班级, 学校; and the column holding the name: 类型名称 or 名称.
QString NamesTable(Names which);

// Every name of the table, in the order they were added. Throws DbError.
QStringList ReadNames(const QSqlDatabase& db, Names which);
// Adds one name to the table. Throws DbError.
void AddName(const QSqlDatabase& db, Names which, const QString& name);

// Calls fn with the 题目 of every question of a kind (a question table's
// name), in ID order. Throws DbError, also for any other kind.
void ForEachQuestionText(const QSqlDatabase& db, const QString& kind,
                         const std::function<void(const QString&)>& fn);

struct Student {
    QString examNumber;
    QString name;
    QString className;
};
// The first 学生 row of each exam number given, by exam number as the
// database compares it (letter case of ASCII letters ignored); numbers with
// no row are left out. Throws DbError.
QList<Student> StudentsByExamNumber(const QSqlDatabase& db, const QStringList& examNumbers);

} // namespace qorvel::exchangedb

namespace qorvel::sql {
// Texts and conventions as in catalogue.h.
extern const Statement CategoryNamesHeld;
extern const Statement ClassNamesHeld;
extern const Statement SchoolNamesHeld;
extern const KindStatements QuestionTexts;
} // namespace qorvel::sql
