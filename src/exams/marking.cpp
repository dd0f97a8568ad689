/*
 * Decides which marks are allowed and what an objective answer earns, then applies that to a whole
 * paper. Answers and keys are folded to the same form, so that marking comes down to comparing
 * strings. An empty optional means the program cannot tell, which is kept apart from a mark of 0
 * throughout. AutoMark reads points, keys and answers, works out the marks in memory and only then
 * writes them in one transaction.
 */
#include "exams/marking.h"

#include "base/textforms.h"
#include "data/currentdb.h"
#include "data/schema.h"
#include "exams/statistics.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace qorvel {

namespace {

// AutoMark looks these up by exact text among the kinds of the paper's rows. A kind spelled
// differently there would be passed over without an error.
const QString kChoice = QStringLiteral("选择题");
const QString kBlank = QStringLiteral("填空题");

// A mark as stored: no trailing zeros, never "-0".
QString MarkString(double value) {
    // Negative zero also equals 0, so it ends here. Fifteen digits hide binary rounding: 0.1 + 0.2
    // is written as 0.3.
    if (value == 0) return QStringLiteral("0");
    return QString::number(value, 'g', 15);
}

bool IsSeparator(QChar c) {
    // Full-width ， and ； are folded to , and ; before this is asked.
    return c == u'、' || c == u',' || c == u';';
}

// Full-width forms folded, ASCII letters folded, blanks and separators gone.
QString Folded(const QString& text) {
    // Folding the width first lets the loop test ASCII forms only: "Ａ， Ｂ" becomes "A, B" and then
    // "ab".
    const QString wide = FoldFullWidth(text);
    QString out;
    out.reserve(wide.size());
    for (QChar c : wide) {
        if (c.isSpace() || IsSeparator(c)) continue;
        if (c.unicode() >= u'A' && c.unicode() <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
        out.append(c);
    }
    return out;
}

QString AnswerText(const QVariant& answer) {
    return answer.isNull() ? QString() : answer.toString();
}

} // namespace

PaperNotFound::PaperNotFound(const QString& paper)
    : std::runtime_error(
          (QStringLiteral("库中没有名为「") + paper + QStringLiteral("」的试卷")).toStdString()) {}

QSqlDatabase CurrentConnection() {
    return CurrentDb().connection();
}

// The database object is looked up at each run, not captured. Pair this with CurrentConnection():
// AutoMark writes through its own db argument, and those writes belong to the transaction only on
// the same connection.
TransactionRunner CurrentTransaction() {
    return [](const std::function<void()>& work) { CurrentDb().Transaction(work); };
}

std::optional<double> TypedMark(const QString& typed, double points) {
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9})?$"));
    const QString text = FoldFullWidth(typed).trimmed();
    if (!number.match(text).hasMatch()) return std::nullopt;
    const double value = text.toDouble();
    // Halves only: twice the mark is a whole number.
    if (value * 2 != std::floor(value * 2)) return std::nullopt;
    if (value > points) return std::nullopt;
    return value;
}

QString MarkRefusal(double points) {
    return QStringLiteral("得分必须是 0 到 %1 之间的数,可以有半分(如 2.5),没有保存!")
        .arg(MarkString(points));
}

std::optional<double> PointsOf(const QVariant& stored) {
    if (stored.isNull()) return std::nullopt;
    const auto v = StoredMarkValue(stored.toString());
    if (!v || *v < 0) return std::nullopt;
    return v;
}

// Sorting makes "CA" and "AC" equal. Repeated letters stay, so "AAB" does not equal "AB".
QString NormalizeChoice(const QString& answer) {
    QString out = Folded(answer);
    std::sort(out.begin(), out.end());
    return out;
}

QString NormalizeBlank(const QString& text) {
    return Folded(text);
}

std::optional<QStringList> SplitBlanks(const QString& answer, int blanks) {
    if (blanks < 1) return std::nullopt;
    // Trimming drops a final line break, which would otherwise count as one more, empty, part.
    QString text = FoldFullWidth(answer).trimmed();
    if (blanks == 1) return QStringList{text};
    text.remove(QLatin1Char('\r'));
    // An empty line or two separators in a row is a blank left empty.
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() == blanks) return lines;
    // Separators are tried before spaces so that a blank may hold several words: "New York,Paris"
    // for two blanks splits at the comma, where spaces would give "New" and "York,Paris".
    static const QRegularExpression separators(QStringLiteral("[、,;]"));
    const QStringList parts = text.split(separators);
    if (parts.size() == blanks) return parts;
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    const QStringList words = text.split(spaces, Qt::SkipEmptyParts);
    if (words.size() == blanks) return words;
    return std::nullopt;
}

// Separators are not blanks here: an answer of "," alone is not empty and goes on to be compared.
bool IsEmptyAnswer(const QVariant& answer) {
    return FoldFullWidth(AnswerText(answer)).trimmed().isEmpty();
}

std::optional<double> ChoiceMark(const QVariant& answer, const QString& standard, double points) {
    if (IsEmptyAnswer(answer)) return 0.0;
    const QString key = NormalizeChoice(standard);
    // Without this, an answer of separators only would equal an empty key and earn full points.
    if (key.isEmpty()) return std::nullopt;
    return NormalizeChoice(AnswerText(answer)) == key ? points : 0.0;
}

std::optional<double> BlankMark(const QVariant& answer, const BlankKey& key, double points) {
    if (IsEmptyAnswer(answer)) return 0.0;
    bool ok = false;
    const int blanks = FoldFullWidth(key.blanks).trimmed().toInt(&ok);
    if (!ok || blanks < 1 || blanks > 5 || key.keys.size() < blanks) return std::nullopt;
    QStringList expected;
    for (int i = 0; i < blanks; ++i) {
        expected.append(NormalizeBlank(key.keys.at(i)));
        // An empty key would match a blank left empty, so the whole answer goes to the teacher.
        if (expected.last().isEmpty()) return std::nullopt;
    }
    const auto parts = SplitBlanks(AnswerText(answer), blanks);
    if (!parts) return std::nullopt;
    // Blanks are compared by position: the right word in the wrong blank earns nothing.
    int right = 0;
    for (int i = 0; i < blanks; ++i)
        if (NormalizeBlank(parts->at(i)) == expected.at(i)) ++right;
    // Full marks skip the rounding, so points that are not in halves are given whole. Otherwise, 1
    // of 3 blanks of 5 points gives 3.33 half-points, floored to 3, a mark of 1.5. The 1e-9
    // absorbs a double falling just short of a whole number.
    if (right == blanks) return points;
    // Halves, rounded down: a share never earns more than its blanks.
    return std::floor(2.0 * right * points / blanks + 1e-9) / 2.0;
}

AutoMarkResult AutoMark(const QSqlDatabase& db, const TransactionRunner& transaction,
                        const QString& paper) {
    const QList<PaperQuestionRow> rows = PaperQuestionRows(db, paper);
    if (rows.isEmpty()) throw PaperNotFound(paper);
    // The points of each question: its first row in the paper.
    QHash<QString, QHash<qlonglong, std::optional<double>>> points;
    // A question without usable points is still entered, with an empty optional, which tells it
    // apart from one that is not in the paper.
    for (const PaperQuestionRow& r : rows)
        if (!points[r.kind].contains(r.number)) points[r.kind].insert(r.number, PointsOf(r.points));

    QHash<qlonglong, QString> choiceKeys;
    if (points.contains(kChoice))
        for (const ChoiceKey& k : PaperChoiceKeys(db, paper))
            choiceKeys.insert(k.id, k.answer);
    QHash<qlonglong, BlankKey> blankKeys;
    if (points.contains(kBlank))
        for (const BlankKey& k : PaperBlankKeys(db, paper))
            blankKeys.insert(k.id, k);

    struct Pending {
        AnswerRecord record;
        QString kind;
        QString mark;
    };
    AutoMarkResult result;
    QList<Pending> pending;
    for (const QString& kind : {kChoice, kBlank}) {
        if (!points.contains(kind)) continue;
        for (const AnswerRecord& a : PaperAnswerRecords(db, paper, kind)) {
            const auto p = points.value(kind).constFind(a.number);
            if (p == points.value(kind).constEnd()) continue; // no longer in the paper
            if (!a.mark.isNull() && !a.mark.toString().trimmed().isEmpty()) {
                ++result.kept;
                continue;
            }
            std::optional<double> mark;
            // Comes first because an empty answer earns 0 even when the question has no points or
            // key.
            if (IsEmptyAnswer(a.answer))
                mark = 0.0;
            else if (p.value() && kind == kChoice && choiceKeys.contains(a.number))
                mark = ChoiceMark(a.answer, choiceKeys.value(a.number), *p.value());
            else if (p.value() && kind == kBlank && blankKeys.contains(a.number))
                mark = BlankMark(a.answer, blankKeys.value(a.number), *p.value());
            if (!mark) {
                ++result.left;
                continue;
            }
            // The record keeps the answer as it was read, for WriteMarkWhereNone to be given along
            // with the mark.
            pending.append({a, kind, MarkString(*mark)});
        }
    }
    if (pending.isEmpty()) return result;

    // Counted outside result and copied only once the transaction has returned.
    int choice = 0;
    int blank = 0;
    int taken = 0;
    transaction([&] {
        // The whole transaction may run again (a server's retry): counted anew.
        choice = blank = taken = 0;
        for (const Pending& p : pending) {
            // False means that this answer was not written because it changed since it was read.
            // It is counted and the rest go on.
            if (!WriteMarkWhereNone(db, paper, p.record.student, p.kind, p.record.number,
                                    p.record.answer, p.mark)) {
                ++taken;
                continue;
            }
            ++(p.kind == kChoice ? choice : blank);
        }
    });
    result.choiceMarked = choice;
    result.blankMarked = blank;
    result.changedMeanwhile = taken;
    return result;
}

// The first sentence is given even when nothing was marked; the others appear only for counts
// above zero.
QString DescribeAutoMark(const AutoMarkResult& r) {
    QString text = QStringLiteral("自动评分了 %1 个答案(选择题 %2 个,填空题 %3 个)。")
                       .arg(r.marked())
                       .arg(r.choiceMarked)
                       .arg(r.blankMarked);
    if (r.kept > 0) text += QStringLiteral("已有分数的 %1 个答案没有改动。").arg(r.kept);
    if (r.changedMeanwhile > 0)
        text += QStringLiteral("%1 个答案在评分期间有了分数或被重新提交,没有改动。")
                    .arg(r.changedMeanwhile);
    if (r.left > 0)
        text += QStringLiteral("%1 个答案无法自动判断(没有标准答案,或分不清各空),请教师评分。")
                    .arg(r.left);
    return text;
}

} // namespace qorvel
