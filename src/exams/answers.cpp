#include "exams/answers.h"

#include "app/services.h"
#include "data/currentdb.h"

#include <cmath>

namespace qorvel {

namespace {

const QString kRecordCondition =
    QStringLiteral("试卷名称=? And 学生ID=? And 题目类型=? And 题目编号=?");

} // namespace

void SubmitAnswer(const QString& paper, const QString& student, const QString& kind,
                  qlonglong questionNo, const QString& answer) {
    // Lookup, update and insert run under one write lock, so two desktops (or
    // two clicks) never both insert the same record and a failure leaves the
    // previous answer as it was. Transaction waits while another desktop holds
    // the lock, for the start and for the commit.
    CurrentDb().Transaction([&] {
        QVariant points;
        QVariant category;
        {
            // The first row of the paper's kind: one row read, not all.
            auto rs = CurrentDb().OpenRecordset(
                QStringLiteral("Select 题目分值, 类型 From 试卷 Where 试卷名称=? And 题目类型=? "
                               "Limit 1"),
                {paper, kind});
            if (!rs->Eof() && !rs->Bof()) {
                points = rs->Fields(0);
                category = rs->Fields(1);
            }
            rs->Close();
        }
        const QVariantList key{paper, student, kind, questionNo};
        CurrentDb().ExeSql(QStringLiteral("Update 试卷Log Set 题目分值=?, 类型=?, 答案=? Where ") +
                               kRecordCondition,
                           QVariantList{points, category, answer} + key);
        if (CurrentDb().lastAffected() > 0) return;
        CurrentDb().ExeSql(
            QStringLiteral("Insert Into 试卷Log (试卷名称, 题目类型, 题目编号, 题目分值, 类型, "
                           "学生ID, 答案) Values (?, ?, ?, ?, ?, ?, ?)"),
            {paper, kind, questionNo, points, category, student, answer});
    });
}

bool SubmitMark(const QString& paper, const QString& student, const QString& kind,
                qlonglong questionNo, const QString& mark) {
    int changed = 0;
    CurrentDb().Transaction([&] {
        CurrentDb().ExeSql(QStringLiteral("Update 试卷Log Set 得分=? Where ") + kRecordCondition,
                           {mark, paper, student, kind, questionNo});
        changed = CurrentDb().lastAffected();
    });
    return changed > 0;
}

QString StoredAnswer(const QString& paper, const QString& student, const QString& kind,
                     qlonglong questionNo) {
    return LookupValue(QStringLiteral("答案"), QStringLiteral("试卷Log"), kRecordCondition,
                       {paper, student, kind, questionNo});
}

QString KindTotal(const QString& paper, const QString& student, const QString& kind) {
    auto rs = CurrentDb().OpenRecordset(
        QStringLiteral("Select 得分 From 试卷Log Where 试卷名称=? And 学生ID=? And 题目类型=?"),
        {paper, student, kind});
    double sum = 0;
    bool any = false;
    while (!rs->Eof() && !rs->Bof()) {
        const QVariant v = rs->Fields(0);
        if (!v.isNull()) {
            bool ok = false;
            // C-locale digits as typed; "2,5" or "三" do not count.
            const double mark = v.toString().trimmed().toDouble(&ok);
            if (ok && std::isfinite(mark)) {
                sum += mark;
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
