#pragma once
// The exam clock: how long a paper lasts and when a student started it. The
// start is kept in the database (考试计时), so the time left is the same when
// the window is opened again, on this desktop or another, or after a crash.
// No widgets here.

#include <QDateTime>
#include <QString>

#include <optional>

namespace qorvel {

// Seconds a student has for a paper: ExamSeconds of UserDefault.ini, read now
// (60 written in when the key has no value). A value that is no whole number
// from 1 to 32767 counts as 60.
int ExamSeconds();

// When the student started the paper: the moment recorded in the database, or
// now, recorded by this call when nothing is recorded yet (the first desktop to
// record it wins). Nothing when the database has no such table (made before
// the clock was kept). Throws DbError.
std::optional<QDateTime> ExamStart(const QString& paper, const QString& student,
                                   const QDateTime& now);

// Whole seconds left of limit at now for a paper started at start, from limit
// down to 0; a part of a second counts as a second left. A start later than
// now (another desktop's clock ahead of this one) leaves the whole limit.
int SecondsLeft(const QDateTime& start, const QDateTime& now, int limit);

} // namespace qorvel
