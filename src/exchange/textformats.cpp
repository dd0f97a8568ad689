/*
 * Turns question text in the Aiken or GIFT format into a sheet with a fixed header and one row per
 * question. ReadQuestionText decodes the file and picks the parser; each parser gathers lines into
 * a question, remembers the line it began on, and appends it through Add. A question that cannot
 * be used still gets its row, with the problem filed under that row's index, so it can be reported
 * with its line.
 */
#include "exchange/textformats.h"

#include "exchange/csv.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace qorvel::exchange {

namespace {

const QString kChoice = QStringLiteral("选择题");
const QString kBlank = QStringLiteral("填空题");
const QString kEssay = QStringLiteral("简答题");

// A row in TextFormatColumns() order.
struct Question {
    QString kind;
    QString text;
    // Letter of the right option; left empty for blanks and essays.
    QString answer;
    QStringList options; // A..D
    QStringList blanks;  // K1..
};

// Fills fixed positions: 0 to 2 kind, text and answer, 3 to 6 the options, 7 the number of blanks,
// 8 to 12 the blanks. Options past the fourth are dropped here, so the parsers must report them as
// a problem themselves.
QStringList Row(const Question& q) {
    QStringList row(TextFormatColumns().size());
    row[0] = q.kind;
    row[1] = q.text;
    row[2] = q.answer;
    for (int i = 0; i < q.options.size() && i < 4; ++i)
        row[3 + i] = q.options.at(i);
    // Without blanks the count stays empty, not 0.
    if (!q.blanks.isEmpty()) {
        row[7] = QString::number(q.blanks.size());
        for (int i = 0; i < q.blanks.size() && i < 5; ++i)
            row[8 + i] = q.blanks.at(i);
    }
    return row;
}

// The header takes index 0 with line number 0, which keeps rowNumbers parallel to rows; the first
// question gets index 1.
Sheet NewSheet(const QString& name) {
    Sheet sheet;
    sheet.name = name;
    sheet.rows.append(TextFormatColumns());
    sheet.rowNumbers.append(0);
    return sheet;
}

void Add(Sheet& sheet, int line, const Question& q, const QString& problem = {},
         const QString& warning = {}) {
    const int index = static_cast<int>(sheet.rows.size());
    sheet.rows.append(Row(q));
    sheet.rowNumbers.append(line);
    if (!problem.isEmpty()) sheet.rowProblems.insert(index, problem);
    if (!warning.isEmpty()) sheet.rowWarnings.insert(index, warning);
}

QStringList Lines(const QString& text) {
    QString t = text;
    // The pair must go first; otherwise each Windows line end would become two breaks, doubling
    // the line numbers and adding blank lines that end GIFT questions.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t.split(QLatin1Char('\n'));
}

// ---- GIFT ------------------------------------------------------------------

// Position of the first unescaped c at or after from, or -1.
qsizetype FindUnescaped(const QString& s, QChar c, qsizetype from = 0) {
    for (qsizetype i = from; i < s.size(); ++i) {
        if (s.at(i) == QLatin1Char('\\')) {
            // Steps over the escaped character, so in a\{b{ the search for { gives 4, not 2. The
            // start position must not fall between a backslash and its character.
            ++i;
            continue;
        }
        if (s.at(i) == c) return i;
    }
    return -1;
}

// GIFT's escapes: \~ \= \# \{ \} \: \\ and \n for a line break.
QString Unescape(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (s.at(i) == QLatin1Char('\\') && i + 1 < s.size()) {
            const QChar n = s.at(++i);
            out += n == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : n;
            continue;
        }
        out += s.at(i);
    }
    return out;
}

// Drops "#feedback" after an answer and a "%50%" weight before it.
QString AnswerText(QString s, QString* weight) {
    // Feedback is cut while the escapes are still in place; once unescaped, a literal \# could not
    // be told from the start of feedback. "%50%Paris#good" gives the text "Paris" and the weight
    // "50".
    const qsizetype hash = FindUnescaped(s, QLatin1Char('#'));
    if (hash >= 0) s.truncate(hash);
    s = s.trimmed();
    static const QRegularExpression percent(QStringLiteral("^%(-?[0-9.]+)%"));
    if (const auto m = percent.match(s); m.hasMatch()) {
        if (weight) *weight = m.captured(1);
        s = s.mid(m.capturedLength()).trimmed();
    }
    return Unescape(s).trimmed();
}

struct Mark {
    QChar sign;
    QString text;
    QString weight;
};

// The answers of a block, each with its = or ~.
QVector<Mark> SplitAnswers(const QString& block) {
    QVector<Mark> marks;
    qsizetype i = 0;
    const qsizetype n = block.size();
    while (i < n) {
        while (i < n && block.at(i).isSpace())
            ++i;
        if (i >= n) break;
        const QChar sign = block.at(i);
        // Can only fail on the first answer, since later rounds start at a sign or at the end. The
        // empty list tells the caller the block is unreadable.
        if (sign != QLatin1Char('=') && sign != QLatin1Char('~')) return {};
        qsizetype j = i + 1;
        while (j < n) {
            if (block.at(j) == QLatin1Char('\\')) {
                // May step past the end when the block closes with a backslash, hence the min
                // below.
                j += 2;
                continue;
            }
            if (block.at(j) == QLatin1Char('=') || block.at(j) == QLatin1Char('~')) break;
            ++j;
        }
        Mark m;
        m.sign = sign;
        m.text = AnswerText(block.mid(i + 1, std::min(j, n) - i - 1), &m.weight);
        marks.append(m);
        i = j;
    }
    return marks;
}

// Title and format tag off the front of a question's text.
QString QuestionText(QString s) {
    s = s.trimmed();
    if (s.startsWith(QLatin1String("::"))) {
        // Searched from 2 to pass the opening colons: "::Title::Text" leaves "Text". A title that
        // is never closed stays in the text. The title goes first because the format tag is
        // matched only at the start of what remains.
        const qsizetype end = s.indexOf(QLatin1String("::"), 2);
        if (end >= 0) s = s.mid(end + 2).trimmed();
    }
    static const QRegularExpression format(QStringLiteral("^\\[(html|moodle|plain|markdown)\\]"));
    if (const auto m = format.match(s); m.hasMatch()) s = s.mid(m.capturedLength()).trimmed();
    return s;
}

// Splits the record at its first unescaped pair of braces, builds the text from what stands around
// them, then tells the kind by the answer block. The order of the tests matters, since each one
// relies on the earlier forms being gone. Every path adds exactly one row.
void GiftQuestion(Sheet& sheet, int line, const QString& record) {
    const qsizetype open = FindUnescaped(record, QLatin1Char('{'));
    Question q;
    if (open < 0) {
        q.text = Unescape(QuestionText(record));
        Add(sheet, line, q, QStringLiteral("没有答案部分(花括号 {…}),不是可导入的题目"));
        return;
    }
    const qsizetype close = FindUnescaped(record, QLatin1Char('}'), open + 1);
    if (close < 0) {
        q.text = Unescape(QuestionText(record.left(open)));
        Add(sheet, line, q, QStringLiteral("答案部分的花括号没有结束"));
        return;
    }
    const QString before = QuestionText(record.left(open));
    const QString after = record.mid(close + 1).trimmed();
    QString block = record.mid(open + 1, close - open - 1).trimmed();
    // General feedback "####..." is not part of the answers.
    if (const qsizetype general = block.indexOf(QLatin1String("####")); general >= 0)
        block.truncate(general);
    block = block.trimmed();
    // A blank in the middle of the sentence (the missing-word form) is "__",
    // spaced as the sentence spaces it.
    q.text = Unescape(before).trimmed();
    if (!after.isEmpty()) {
        // "Water is {=wet} today." becomes "Water is __ today.": both sides were trimmed, so the
        // spaces are looked up in the record itself. Text after the block guarantees a character
        // at close + 1.
        if (open > 0 && record.at(open - 1).isSpace()) q.text += QLatin1Char(' ');
        q.text += QStringLiteral("__");
        if (record.at(close + 1).isSpace()) q.text += QLatin1Char(' ');
        q.text += Unescape(after);
    }
    // Only the part before feedback, so "T#well done" is still seen as true or false.
    const QString upper = block.section(QLatin1Char('#'), 0, 0).trimmed().toUpper();
    // Also reached when the block held nothing but general feedback. That was cut before the #
    // test below, which would otherwise take it for a numerical question.
    if (block.isEmpty()) {
        q.kind = kEssay;
        Add(sheet, line, q);
        return;
    }
    if (block.startsWith(QLatin1Char('#'))) {
        Add(sheet, line, q, QStringLiteral("数值题不是本系统的题目类型"));
        return;
    }
    if (upper == QLatin1String("T") || upper == QLatin1String("F") ||
        upper == QLatin1String("TRUE") || upper == QLatin1String("FALSE")) {
        Add(sheet, line, q, QStringLiteral("判断题不是本系统的题目类型"));
        return;
    }
    // Must come before the split: pairs such as "=a -> b =c -> d" carry only = signs and would
    // pass as accepted answers of a blank.
    if (block.contains(QLatin1String("->"))) {
        Add(sheet, line, q, QStringLiteral("匹配题不是本系统的题目类型"));
        return;
    }
    const QVector<Mark> marks = SplitAnswers(block);
    if (marks.isEmpty()) {
        Add(sheet, line, q, QStringLiteral("无法读取答案部分「") + block + QStringLiteral("」"));
        return;
    }
    bool wrong = false;
    int right = 0;
    bool partial = false;
    for (const Mark& m : marks) {
        if (m.sign == QLatin1Char('~'))
            wrong = true;
        else
            ++right;
        // No weight, 100 and 0 are not partial credit; anything else is, penalties such as -25
        // included. "~%50%a ~%50%b" ends with right at 0 and partial set, and is refused below.
        if (!m.weight.isEmpty() && m.weight.toDouble() != 100 && m.weight.toDouble() != 0)
            partial = true;
    }
    // With "{=wet =damp}" the blank gets "wet", and "damp" is only named in a warning, so the row
    // carries no problem.
    if (!wrong) {
        // Short answer: the accepted answers of one blank.
        q.kind = kBlank;
        q.blanks = {marks.first().text};
        QStringList others;
        for (int i = 1; i < marks.size(); ++i)
            others.append(QStringLiteral("「") + marks.at(i).text + QStringLiteral("」"));
        Add(sheet, line, q, {},
            others.isEmpty() ? QString()
                             : QStringLiteral("其他可接受的答案") + others.join(QString()) +
                                   QStringLiteral("没有导入(填空题每空只有一个答案)"));
        return;
    }
    q.kind = kChoice;
    if (partial || right != 1) {
        Add(sheet, line, q,
            QStringLiteral("多选题(不止一个正确答案或按比例给分)不是本系统的题目类型"));
        return;
    }
    if (marks.size() > 4) {
        Add(sheet, line, q, QStringLiteral("有 %1 个选项,选择题只有 A–D 四个").arg(marks.size()));
        return;
    }
    for (int i = 0; i < marks.size(); ++i) {
        q.options.append(marks.at(i).text);
        // Exactly one = is left after the checks above, so the answer is set once: "{~Rome =Paris
        // ~Oslo}" gives B.
        if (marks.at(i).sign == QLatin1Char('='))
            q.answer = QString(QChar(static_cast<char16_t>(u'A' + i)));
    }
    Add(sheet, line, q);
}

// ---- Aiken -----------------------------------------------------------------

const QRegularExpression& AikenOption() {
    // Needs a capital letter and a space after the mark, so "A.text" is no option, nor is a bare
    // "A." once the line is trimmed.
    static const QRegularExpression option(QStringLiteral("^([A-Z])[.)]\\s+(.*)$"));
    return option;
}
const QRegularExpression& AikenAnswer() {
    // The letter may be missing, so that a bare "ANSWER:" still closes its question; the empty
    // letter then never matches an option and the row gets a problem.
    static const QRegularExpression answer(QStringLiteral("^ANSWER:\\s*([A-Za-z]?)\\s*$"));
    return answer;
}

} // namespace

const QStringList& TextFormatColumns() {
    // Row writes to these columns by position, so the two must change together.
    static const QStringList columns =
        QString::fromUtf8("题目类型 题目 答案 A B C D 实际应填空数 K1 K2 K3 K4 K5")
            .split(QLatin1Char(' '));
    return columns;
}

// Works line by line with start as its state: 0 means no question is open, otherwise it is the
// line, counted from 1, where the question began. An ANSWER line closes the question; blank lines
// are skipped and close nothing. Only the first problem met in a question is kept, as later ones
// often follow from it.
Sheet ParseAiken(const QString& text, const QString& name) {
    Sheet sheet = NewSheet(name);
    const QStringList lines = Lines(text);
    Question q;
    int start = 0;
    QStringList letters;
    QString problem;
    auto reset = [&] {
        q = Question{};
        start = 0;
        letters.clear();
        problem.clear();
    };
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty()) continue;
        // Tested before the patterns, so the first line after an ANSWER is taken as text even if
        // it looks like an option.
        if (start == 0) {
            // A question starts with its text.
            start = i + 1;
            q.kind = kChoice;
            q.text = line;
            continue;
        }
        if (const auto a = AikenAnswer().match(line); a.hasMatch()) {
            const QString letter = a.captured(1).toUpper();
            // Row keeps only four options, so a longer list has to be refused here.
            if (problem.isEmpty() && letters.size() > 4)
                problem = QStringLiteral("有 %1 个选项,选择题只有 A–D 四个").arg(letters.size());
            else if (problem.isEmpty() && letters.size() < 2)
                problem = QStringLiteral("选项不到两个");
            else if (problem.isEmpty() && !letters.contains(letter))
                problem =
                    QStringLiteral("ANSWER 的字母「") + letter + QStringLiteral("」不是其中的选项");
            q.answer = letter;
            Add(sheet, start, q, problem);
            reset();
            continue;
        }
        if (const auto o = AikenOption().match(line); o.hasMatch()) {
            const QString letter = o.captured(1);
            // The expected letter comes from the number of options so far: after A and B it is C,
            // so A followed by C is a problem.
            if (problem.isEmpty() &&
                letter != QString(QChar(static_cast<char16_t>(u'A' + letters.size()))))
                problem = QStringLiteral("选项应依次为 A、B、C、D");
            letters.append(letter);
            q.options.append(o.captured(2).trimmed());
            continue;
        }
        if (letters.isEmpty()) {
            // More text of the question, before its first option.
            q.text += QLatin1Char('\n') + line;
            continue;
        }
        // After the first option a plain line can no longer extend the question, and option texts
        // do not run over lines.
        if (problem.isEmpty())
            problem =
                QStringLiteral("第 %1 行既不是选项(如「A. …」)也不是「ANSWER: …」").arg(i + 1);
    }
    // The text ended with a question still open; this replaces any problem noted earlier for it.
    if (start != 0) Add(sheet, start, q, QStringLiteral("缺少「ANSWER: …」行"));
    return sheet;
}

// Joins lines into one record until a blank line outside an answer block, then passes it to
// GiftQuestion with the line it started on.
Sheet ParseGift(const QString& text, const QString& name) {
    Sheet sheet = NewSheet(name);
    const QStringList lines = Lines(text);
    QString record;
    int start = 0;
    auto flush = [&] {
        if (start != 0 && !record.trimmed().isEmpty()) GiftQuestion(sheet, start, record);
        record.clear();
        start = 0;
    };
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        // Comment lines are dropped before the blank-line test, so one inside a question neither
        // ends it nor enters its text.
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("//"))) continue; // a comment
        if (trimmed.isEmpty()) {
            // A blank line ends a question, unless its answer block is open.
            const qsizetype open = FindUnescaped(record, QLatin1Char('{'));
            // Looks for the same first pair of braces as GiftQuestion. A paragraph without braces
            // also ends here and becomes a row with a problem.
            if (open < 0 || FindUnescaped(record, QLatin1Char('}'), open + 1) >= 0) flush();
            continue;
        }
        // Passed over only between questions; inside an open record the line counts as text.
        if (start == 0 && trimmed.startsWith(QLatin1String("$CATEGORY:"))) continue;
        if (start == 0) start = i + 1;
        if (!record.isEmpty()) record += QLatin1Char('\n');
        record += line;
    }
    // The last question may have no blank line after it.
    flush();
    return sheet;
}

// A gift suffix settles the format; otherwise the content does. The ANSWER line is looked for
// first, because an Aiken question may well contain a brace, while a brace is the only sign of
// GIFT used here.
Sheet ReadQuestionText(const QString& path) {
    const QString text = DecodeText(ReadTextFileBytes(path));
    const QFileInfo info(path);
    const QString name = info.completeBaseName();
    if (info.suffix().compare(QLatin1String("gift"), Qt::CaseInsensitive) == 0)
        return ParseGift(text, name);
    for (const QString& line : Lines(text))
        if (AikenAnswer().match(line.trimmed()).hasMatch()) return ParseAiken(text, name);
    if (FindUnescaped(text, QLatin1Char('{')) >= 0) return ParseGift(text, name);
    throw ExchangeError(QStringLiteral("无法识别该文本文件的格式: 支持 Aiken(有「ANSWER: …」行)"
                                       "与 GIFT(答案写在 {…} 中)"));
}

} // namespace qorvel::exchange
