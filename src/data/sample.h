#pragma once
// Demo data for a new database (qorvel-newdb --sample): categories, schools,
// classes, teachers, students, questions of every kind and two papers.

#include <QSqlDatabase>
#include <QString>

namespace qorvel {

// Sign-in facts of the demo data, for the README and the tests.
struct SampleFacts {
    // Teachers sign in by name with these passwords (stored as hashes).
    static constexpr const char* teacherNames[3] = {"王老师", "李老师", "张老师"};
    static constexpr const char* teacherPasswords[3] = {"wang2026", "li2026", "zhang2026"};
    // Students sign in with their exam number; the password is the exam
    // number without its first four characters (100120060001 -> 20060001).
    static constexpr const char* someStudent = "100120060001";
};

// Fills an empty database that has the schema; attachment files of design
// and calculation questions are written into docFolder (created if missing).
// Throws DbError.
void CreateSampleData(QSqlDatabase& db, const QString& docFolder);

} // namespace qorvel
