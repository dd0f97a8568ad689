#include "exams/examclock.h"

#include "base/settings.h"
#include "base/signin.h"
#include "data/answers.h"
#include "data/currentdb.h"
#include "data/room.h"
#include "data/schema.h"

#include <limits>

namespace qorvel {

namespace {
constexpr int kDefaultSeconds = 60;
} // namespace

int ExamSeconds() {
    bool ok = false;
    const int seconds = ReadSetting(QStringLiteral("ExamSeconds"), QString::number(kDefaultSeconds))
                            .trimmed()
                            .toInt(&ok);
    // The countdown is a 16-bit number.
    if (!ok || seconds < 1 || seconds > std::numeric_limits<qint16>::max()) return kDefaultSeconds;
    return seconds;
}

std::optional<QDateTime> ExamStart(const QString& paper, const QString& student,
                                   const QDateTime& now) {
    if (!TableExists(QString::fromUtf16(kExamStartTable))) return std::nullopt;
    // Milliseconds since 1970 UTC: the same instant on every desktop,
    // whatever its time zone.
    qlonglong started = 0;
    if (CurrentDb().examsOnly()) {
        // The server records it for the student its session signed in.
        // It keeps the first start: a transaction, so a lost commit is asked
        // about (and one run again keeps the same start).
        QVariant kept;
        CurrentDb().Transaction([&] {
            auto rs = CurrentDb().OpenRecordset(
                sql::RoomExamStart, {SignIn().roomToken, paper, now.toMSecsSinceEpoch()},
                adOpenForwardOnly, adLockReadOnly);
            kept = rs->Eof() ? QVariant() : rs->Fields(0);
        });
        if (kept.isNull()) return std::nullopt;
        return QDateTime::fromMSecsSinceEpoch(kept.toLongLong(), Qt::UTC);
    }
    CurrentDb().Transaction([&] {
        CurrentDb().ExeSql(sql::RecordExamStart, {paper, student, now.toMSecsSinceEpoch()});
        auto rs = CurrentDb().OpenRecordset(sql::ExamStart, {paper, student}, adOpenKeyset,
                                            adLockReadOnly);
        started = rs->Eof() ? now.toMSecsSinceEpoch() : rs->Fields(0).toLongLong();
    });
    return QDateTime::fromMSecsSinceEpoch(started, Qt::UTC);
}

int SecondsLeft(const QDateTime& start, const QDateTime& now, int limit) {
    const qint64 leftMs = qint64(limit) * 1000 - qMax<qint64>(0, start.msecsTo(now));
    if (leftMs <= 0) return 0;
    return int((leftMs + 999) / 1000);
}

} // namespace qorvel
