#pragma once
// What automatic marking and the paper statistics read and write: a paper's
// questions with their points, the standard answers of its objective
// questions, its answer records, and a mark written only where none is given
// yet. Every function runs on the connection it is given (the database
// object's, or one a command-line tool opened itself) and means the same on
// the file and on the server: the same rows, in the order stated. Reads are
// retried while another desktop holds the lock; writes belong inside the
// caller's transaction. Each throws DbError.

#include "data/catalogue.h"

#include <QByteArrayView>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace qorvel {

// One 试卷 row of a paper; points are null when the row has none.
struct PaperQuestionRow {
    QString kind;
    qlonglong number = 0;
    QVariant points;
};
// The paper's rows in the order they were stored (a question placed twice
// comes twice).
QList<PaperQuestionRow> PaperQuestionRows(const QSqlDatabase& db, const QString& paper);

// The points of one question of the paper (its first row), null when the
// paper has no such question or the row no points.
QVariant PaperQuestionPoints(const QSqlDatabase& db, const QString& paper, const QString& kind,
                             qlonglong number);

// The standard answer of each 选择题 of the paper, by ID order.
struct ChoiceKey {
    qlonglong id = 0;
    QString answer;
};
QList<ChoiceKey> PaperChoiceKeys(const QSqlDatabase& db, const QString& paper);

// 实际应填空数 (as stored) and K1..K5 of each 填空题 of the paper, by ID order.
struct BlankKey {
    qlonglong id = 0;
    QString blanks;
    QStringList keys; // always five
};
QList<BlankKey> PaperBlankKeys(const QSqlDatabase& db, const QString& paper);

// The paper's answer records of one kind, in the order they were stored.
struct AnswerRecord {
    QString student;
    qlonglong number = 0;
    QVariant answer; // null when none was stored
    QVariant mark;   // null until marked
};
QList<AnswerRecord> PaperAnswerRecords(const QSqlDatabase& db, const QString& paper,
                                       const QString& kind);

// Sets 得分 of the record to mark only when it has no mark yet (null or
// blank) and still holds the answer given. True when it was written.
bool WriteMarkWhereNone(const QSqlDatabase& db, const QString& paper, const QString& student,
                        const QString& kind, qlonglong number, const QVariant& answer,
                        const QString& mark);

// One answer record of a paper as the statistics read it. The texts are
// UTF-8 and valid only during the call that hands the row over.
struct PaperMarkRow {
    enum class Mark { None, Text, Number };
    QByteArrayView student;
    QByteArrayView kind;
    qlonglong number = 0;
    Mark mark = Mark::None;
    QByteArrayView markText; // Mark::Text
    double markValue = 0;    // Mark::Number: a value stored as a number
    bool answered = false;   // the answer holds more than blanks
};
// Every answer record of the paper, by student, kind and question number.
// On the file the rows are stepped straight from SQLite, their texts as
// stored, without a string made of them.
void ForEachPaperMark(const QSqlDatabase& db, const QString& paper,
                      const std::function<void(const PaperMarkRow&)>& row);
// The statement ForEachPaperMark runs with the paper name bound; the
// benchmark's plain pass reads the same rows.
QString PaperMarksStatement();

// 考号 and 班级 of the students of those exam numbers (ASCII letters
// folded); a number held by several students comes once, with the class of
// the first (by 学生编号). In the order of 学生编号.
struct StudentClass {
    QString student;
    QString className;
};
QList<StudentClass> StudentClasses(const QSqlDatabase& db, const QStringList& students);

namespace sql {
// The statements of the functions above, in their order; texts and
// conventions as in catalogue.h. MarkWhereNone binds a null answer as a
// null text; StudentClassesOf takes the exam numbers as one JSON array of
// texts.
extern const Statement MarkingPaperRows;
extern const Statement MarkingQuestionPoints;
extern const Statement MarkingChoiceKeys;
extern const Statement MarkingBlankKeys;
extern const Statement MarkingAnswerRecords;
extern const Statement MarkWhereNone;
extern const Statement PaperMarkRecords;
extern const Statement StudentClassesOf;
} // namespace sql

} // namespace qorvel
