#include "exams/answers.h"

#include "app/services.h"
#include "base/signin.h"
#include "data/answers.h"
#include "data/currentdb.h"
#include "data/papers.h"
#include "data/room.h"
#include "data/sqlutil.h"
#include "exams/statistics.h"

#include <cmath>

namespace qorvel {

namespace {

// After a write reported as failed: true when the record holds exactly the
// values written. The engine can report an I/O error while cleaning up after
// the commit has taken effect (a desktop killed mid-write leaves work behind
// for the others); what was stored decides what the user is told. A record
// that cannot be read counts as not stored.
bool Stored(const Statement& columns, const QVariantList& key, const QVariantList& values) {
    try {
        auto rs = CurrentDb().OpenRecordset(columns, key, adOpenKeyset, adLockReadOnly);
        if (rs->Eof() || rs->Bof()) return false;
        for (int i = 0; i < values.size(); ++i) {
            const QVariant stored = rs->Fields(i);
            const QVariant& wanted = values.at(i);
            if (stored.isNull() != wanted.isNull()) return false;
            if (!stored.isNull() && stored.toString() != wanted.toString()) return false;
        }
        return true;
    } catch (const DbError&) {
        return false;
    }
}

} // namespace

void SubmitAnswer(const QString& paper, const QString& student, const QString& kind,
                  qlonglong questionNo, const QString& answer) {
    // The lookup and the store run in one transaction, so two desktops (or
    // two clicks) never both insert the same record and a failure leaves the
    // previous answer as it was. Transaction waits while another desktop holds
    // the lock, for the start and for the commit.
    const QVariantList key{paper, student, kind, questionNo};
    // Refused on both engines before the write lock is taken.
    RefuseNul({answer});
    if (CurrentDb().examsOnly()) {
        // The server stores it for the student its session signed in, and
        // takes the points and the category from the paper itself.
        const QVariantList asked{SignIn().roomToken, paper, kind, questionNo};
        bool stored = false;
        try {
            // A transaction of its own: should the answer to its commit be
            // lost, the server is asked whether it took effect.
            CurrentDb().Transaction([&] {
                auto rs =
                    CurrentDb().OpenRecordset(sql::RoomStoreAnswer, asked + QVariantList{answer},
                                              adOpenForwardOnly, adLockReadOnly);
                stored = !rs->Eof() && rs->Fields(0).toBool();
            });
        } catch (const DbError& e) {
            if (e.busy() || !Stored(sql::RoomAnswer, asked, {answer})) throw;
            return;
        }
        if (!stored)
            throw DbError(QStringLiteral(
                "服务器不接受这个答案 (考生的登陆已失效,或试卷中没有这道题),请重新登陆"));
        return;
    }
    QVariant points;
    QVariant category;
    try {
        CurrentDb().Transaction([&] {
            points.clear();
            category.clear();
            {
                // The first row of the paper's kind: one row read, not all.
                auto rs = CurrentDb().OpenRecordset(sql::KindPoints, {paper, kind});
                if (!rs->Eof() && !rs->Bof()) {
                    points = rs->Fields(0);
                    category = rs->Fields(1);
                }
                rs->Close();
            }
            // One statement stores the record, new or not: on a server, where
            // rows are locked one by one, two desktops inserting the same
            // record at once meet in the unique key instead of both inserting.
            CurrentDb().ExeSql(sql::StoreAnswer,
                               {paper, kind, questionNo, points, category, student, answer});
        });
    } catch (const DbError& e) {
        if (e.busy() || !Stored(sql::RecordAnswerColumns, key, {points, category, answer})) throw;
    }
}

bool SubmitMark(const QString& paper, const QString& student, const QString& kind,
                qlonglong questionNo, const QString& mark) {
    int changed = 0;
    const QVariantList key{paper, student, kind, questionNo};
    RefuseNul({mark});
    try {
        CurrentDb().Transaction([&] {
            CurrentDb().ExeSql(sql::StoreMark, QVariantList{mark} + key);
            changed = CurrentDb().lastAffected();
        });
    } catch (const DbError& e) {
        if (e.busy() || !Stored(sql::RecordMark, key, {mark})) throw;
        return true;
    }
    return changed > 0;
}

QString StoredAnswer(const QString& paper, const QString& student, const QString& kind,
                     qlonglong questionNo) {
    return LookupValue(sql::RecordAnswer, {paper, student, kind, questionNo});
}

QString KindTotal(const QString& paper, const QString& student, const QString& kind) {
    auto rs = CurrentDb().OpenRecordset(sql::KindMarks, {paper, student, kind});
    double sum = 0;
    bool any = false;
    while (!rs->Eof() && !rs->Bof()) {
        const QVariant v = rs->Fields(0);
        if (!v.isNull()) {
            // C-locale digits as typed; "2,5" or "三" do not count.
            if (const auto mark = StoredMarkValue(v.toString())) {
                sum += *mark;
                any = true;
            }
        }
        rs->MoveNext();
    }
    rs->Close();
    return any ? FormatMark(sum) : QString();
}

QString FormatMark(double value) {
    if (value == 0) return QStringLiteral("0"); // no "-0"
    return QString::number(value, 'g', 15);
}

} // namespace qorvel
