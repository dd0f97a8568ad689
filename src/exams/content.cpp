#include "exams/content.h"

#include "base/settings.h"
#include "base/signin.h"
#include "data/bank.h"
#include "data/currentdb.h"
#include "data/papers.h"
#include "data/room.h"
#include "data/schema.h"
#include "exams/modexam.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace qorvel {

namespace {

const QString kQuestionLine = QStringLiteral(" 题目为:  ");

// The question row as text by column; a missing row reads as empty texts.
class QuestionRow {
public:
    QuestionRow(const QString& table, qlonglong id) {
        if (!IsKindName(table)) return;
        Read(CurrentDb().OpenRecordset(ForKind(sql::Question, table), {id}));
    }
    // What an exam-room desktop may read of it (no standard answer).
    explicit QuestionRow(std::unique_ptr<RecordSet> rs) { Read(std::move(rs)); }
    void Read(std::unique_ptr<RecordSet> rs) {
        if (!rs->Eof() && !rs->Bof()) {
            for (int i = 0; i < rs->FieldCount(); ++i)
                m_values.insert(rs->FieldName(i).toLower(), rs->Fields(i).toString());
        }
        rs->Close();
    }
    [[nodiscard]] QString operator[](const QString& column) const {
        return m_values.value(column.toLower());
    }
    [[nodiscard]] bool found() const { return !m_values.isEmpty(); }

private:
    QHash<QString, QString> m_values;
};

} // namespace

QuestionContent ComposeQuestion(const QString& paper, const QString& kind, const QString& itemText,
                                ContentFor who) {
    QuestionContent out;
    QString table;
    bool hasRow = false;
    std::optional<QuestionRow> served;
    if (CurrentDb().examsOnly()) {
        // The server gives the kind of the paper's first row of the kind and
        // what the exam window shows of the question, in one row.
        served.emplace(CurrentDb().OpenRecordset(
            sql::RoomQuestion, {SignIn().roomToken, paper, kind, QuestionNumberOf(itemText)},
            adOpenForwardOnly, adLockReadOnly));
        hasRow = served->found();
        table = (*served)[QStringLiteral("题目类型")];
    } else {
        auto rs = CurrentDb().OpenRecordset(sql::FirstPaperRowOfKind, {paper, kind});
        if (!rs->Eof() && !rs->Bof()) {
            hasRow = true;
            table = rs->Fields(QStringLiteral("题目类型")).toString();
        }
        rs->Close();
    }
    if (!hasRow) return out;

    const qlonglong number = QuestionNumberOf(itemText);
    // A value that is not exactly a kind name reads as a question with empty
    // texts; it never names a table.
    const QuestionRow q = served ? *served : QuestionRow(table, number);
    const QString line = kQuestionLine + q[QStringLiteral("题目")] + CrLf();
    const QString kindName = table.trimmed();
    const bool known = IsKindName(table);

    auto options = [&] {
        return QStringLiteral(" A:  ") + q[QStringLiteral("A")] + CrLf() + QStringLiteral(" B:  ") +
               q[QStringLiteral("B")] + CrLf() + QStringLiteral(" C:  ") + q[QStringLiteral("C")] +
               CrLf() + QStringLiteral(" D:  ") + q[QStringLiteral("D")] + CrLf();
    };
    auto answer = [&] { return q[QStringLiteral("答案")] + CrLf(); };

    if (who == ContentFor::Exam) {
        if (!known) return out;
        out.content = line;
        if (kindName == QStringLiteral("选择题")) out.content += options();
        if (kindName == QStringLiteral("设计题")) out.attachment = q[QStringLiteral("题目文档名")];
        return out;
    }

    out.content = line;
    // A question removed from the bank has no standard answer at all, not
    // an empty line.
    if (!known || !q.found()) return out;
    if (kindName == QStringLiteral("选择题")) {
        out.content += options();
        out.standard = answer();
    } else if (kindName == QStringLiteral("计算题") || kindName == QStringLiteral("简答题")) {
        out.standard = answer();
    } else if (kindName == QStringLiteral("设计题")) {
        out.attachment = q[QStringLiteral("题目文档名")];
        out.standard = answer();
    } else if (kindName == QStringLiteral("填空题")) {
        for (int i = 1; i <= 5; ++i)
            out.standard +=
                QStringLiteral("空%1为:").arg(i) + q[QStringLiteral("K%1").arg(i)] + CrLf();
    }
    return out;
}

} // namespace qorvel
