/*
 * Turns a workbook into an import plan and later writes that plan to the database. ReadWorkbook
 * picks a reader by file suffix, LoadExisting gathers what the database holds as folded keys, and
 * PlanImport lets a Planner sort the rows into accepted, refused and passed over. Planning
 * compares only with that earlier snapshot and touches no database. WritePlan therefore reads
 * student numbers or teacher names again inside its transaction, then adds missing names if asked,
 * then inserts the rows. The folding and key functions are shared by loading, planning and
 * writing, so a change to one of them must suit all three stages.
 */
#include "exchange/importer.h"

#include "base/password.h"
#include "base/textforms.h"
#include "data/bank.h"
#include "data/currentdb.h"
#include "data/exchangequeries.h"
#include "data/people.h"
#include "data/query.h"
#include "data/schema.h"
#include "data/sqlutil.h"
#include "exchange/csv.h"
#include "exchange/office.h"
#include "exchange/textformats.h"

#include <QCryptographicHash>
#include <QDate>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <optional>

namespace qorvel::exchange {

namespace {

using exchangedb::Names;

// The database compares text with ASCII letters folded, nothing else.
QString Folded(const QString& s) {
    // Trims, then shifts A to Z by 32, so " Ab1 " and "ab1" share a key while "É" and "é" stay
    // apart. A full toLower() would fold more than the database does and report duplicates it does
    // not see.
    QString out = s.trimmed();
    for (QChar& c : out)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
    return out;
}

// Counts code points rather than UTF-16 units: a character outside the basic plane takes two
// QChars but counts once. The 12-character rule for exam numbers depends on this.
qsizetype Characters(const QString& s) {
    return s.toUcs4().size();
}

// A row without cells is blank too, as is one holding nothing but whitespace.
bool BlankRow(const QStringList& row) {
    for (const QString& cell : row)
        if (!cell.trimmed().isEmpty()) return false;
    return true;
}

QString Quoted(const QString& s) {
    return QStringLiteral("「") + s + QStringLiteral("」");
}

// How far down the header may sit below a title.
constexpr int kHeaderSearchRows = 10;

const QString& Difficulties() {
    static const QString text = QStringLiteral("容易、一般、困难");
    return text;
}
// The same three values stand in the text of Difficulties(), which the warning quotes, so both
// must change together. The match is exact.
bool IsDifficulty(const QString& s) {
    return s == QStringLiteral("容易") || s == QStringLiteral("一般") ||
           s == QStringLiteral("困难");
}

// Our CSV writes a cell that a spreadsheet would take for a formula with a
// leading apostrophe; reading it back gives the cell as it was.
QString WithoutFormulaGuard(const QString& s) {
    // At least two characters are needed before the second is looked at. "'=1+2" becomes "=1+2",
    // while "'abc" and a lone apostrophe stay as they are.
    if (s.size() < 2 || s.at(0) != QLatin1Char('\'')) return s;
    const QChar c = s.at(1);
    if (c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') ||
        c == QLatin1Char('@') || c == QLatin1Char('\t') || c == QLatin1Char('\r'))
        return s.mid(1);
    return s;
}

// A date as different tools write it (2009-03-01, 2009/3/1, 03/01/2009,
// 2009年3月1日) in the one form stored; other text as it was.
QString IsoDate(const QString& s) {
    // The two separators need not agree, blanks may surround them, and the closing 日 is optional:
    // "2009年3月1日" is captured as 2009, 3, 1 and ends as 2009-03-01.
    static const QRegularExpression ymd(
        QStringLiteral("^(\\d{4})\\s*[-/.年]\\s*(\\d{1,2})\\s*[-/.月]\\s*(\\d{1,2})\\s*日?$"));
    static const QRegularExpression mdy(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"));
    int y = 0, m = 0, d = 0;
    if (const auto match = ymd.match(s); match.hasMatch()) {
        y = match.captured(1).toInt();
        m = match.captured(2).toInt();
        d = match.captured(3).toInt();
    } else if (const auto us = mdy.match(s); us.hasMatch()) {
        // Month first, as spreadsheets of the US and Chinese locales write it;
        // a first number above 12 can only be a day.
        m = us.captured(1).toInt();
        d = us.captured(2).toInt();
        y = us.captured(3).toInt();
        // 25/12/2009 is read as month 25, day 12 and swapped to give 2009-12-25. 03/04/2009 is
        // left alone and means 4 March.
        if (m > 12) std::swap(m, d);
    } else {
        return s;
    }
    // A text of the right form that is no real date, such as 2009-02-30, is handed back unchanged;
    // the row is neither refused nor warned about for it.
    const QDate date(y, m, d);
    return date.isValid() ? date.toString(Qt::ISODate) : s;
}

// What a spreadsheet does to an exam number typed as a number.
QString NumberHint(const QString& exam, bool numberCell) {
    // Meant for an exam number whose length has already been found wrong; student() appends the
    // result to that refusal. The scientific form is tested first because a number cell may hold
    // it too, and its message is the more exact one.
    static const QRegularExpression scientific(
        QStringLiteral("^[0-9]+([.][0-9]+)?[eE][+]?[0-9]+$"));
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (scientific.match(exam).hasMatch())
        return QStringLiteral("(表格软件把考号当作数字,以科学计数法保存,位数已丢失;"
                              "请把考号列设为文本格式后重新输入)");
    // Typed as a number, 012345678901 arrives as 12345678901, which is 11 digits, so a short run
    // of digits suggests lost zeros even when the cell is not marked as numeric.
    if (numberCell || (digits.match(exam).hasMatch() && exam.size() < 12))
        return QStringLiteral("(表格软件可能把考号当作数字,去掉了开头的 0;"
                              "请把考号列设为文本格式后重新输入)");
    return {};
}

// The header row of a sheet: which column holds which known name.
struct Header {
    int row = 0;               // index of the header row
    QHash<QString, int> index; // canonical name -> column
    [[nodiscard]] bool has(const QString& name) const { return index.contains(name); }
};

// What a sheet is, before its rows are read.
struct Shape {
    // Empty is the starting value, so ReadShape can return early for a sheet without content. For
    // a Table the header is set even when the sheet is refused, because table() dereferences it
    // and takes the row number of the refusal from it.
    enum Kind { Empty, Hidden, Other, Table } kind = Empty;
    std::optional<Header> header; // Table: the header, refusal empty
    QString refusal;              // Table: why the whole sheet is refused
    QString note;                 // Other: why it is passed over
};

// Returns the spelling from the known list, not the one in the cell, so later lookups in
// Header::index can be exact. With K1 known, a cell " k1 " gives "K1"; an unknown name gives empty
// text.
QString CanonicalName(const QString& cell, const QStringList& known) {
    const QString name = FoldFullWidth(cell).trimmed();
    for (const QString& k : known)
        if (name.compare(k, Qt::CaseInsensitive) == 0) return k;
    return {};
}

// Finds the header in the first rows (a title may stand above it) and reads
// it against the known names.
Shape ReadShape(const Sheet& sheet, const QStringList& known, const QString& required) {
    Shape shape;
    if (sheet.hidden) {
        shape.kind = Shape::Hidden;
        return shape;
    }
    // Two candidates are kept: the first row with the required name and the first with any known
    // name. The required one wins, so a title row that happens to hold a known word does not hide
    // the real header below it. The other is the fallback that lets a table without its required
    // column be refused by name instead of passing for a sheet without a header.
    int withRequired = -1;
    int withKnown = -1;
    // Blank rows use up the search range as well: indexes 0 to 9 are looked at, whatever they
    // hold.
    for (int r = 0; r < sheet.rows.size() && r < kHeaderSearchRows; ++r) {
        const QStringList& row = sheet.rows.at(r);
        if (BlankRow(row)) continue;
        for (const QString& cell : row) {
            const QString name = CanonicalName(cell, known);
            if (name.isEmpty()) continue;
            if (withKnown < 0) withKnown = r;
            if (name == required && withRequired < 0) withRequired = r;
        }
        if (withRequired >= 0) break;
    }
    // Looks at the whole sheet, not just the searched rows. A sheet whose first content is in its
    // twelfth row is therefore Other, with a note, and not silently Empty.
    bool any = false;
    for (const QStringList& row : sheet.rows)
        if (!BlankRow(row)) any = true;
    if (!any) return shape; // Empty
    const int at = withRequired >= 0 ? withRequired : withKnown;
    if (at < 0) {
        shape.kind = Shape::Other;
        shape.note = QStringLiteral("前 %1 行中没有表头(没有可识别的列名)").arg(kHeaderSearchRows);
        return shape;
    }
    shape.kind = Shape::Table;
    Header header;
    header.row = at;
    QStringList unknown;
    QStringList twice;
    const QStringList& first = sheet.rows.at(at);
    for (int c = 0; c < first.size(); ++c) {
        const QString cell = first.at(c).trimmed();
        // A nameless column is no fault by itself; UnnamedValue refuses the rows that have content
        // under it.
        if (cell.isEmpty()) continue;
        const QString canonical = CanonicalName(cell, known);
        if (canonical.isEmpty()) {
            unknown.append(Quoted(cell));
        } else if (header.index.contains(canonical)) {
            twice.append(Quoted(canonical));
        } else {
            header.index.insert(canonical, c);
        }
    }
    shape.header = header;
    // One reason is given, and unknown columns come first: a misspelt required column is both
    // unknown and missing, and the message that quotes the misspelling shows the user what to
    // correct.
    if (!unknown.isEmpty())
        shape.refusal = QStringLiteral("未知的列") + unknown.join(QString());
    else if (!twice.isEmpty())
        shape.refusal =
            QStringLiteral("列") + twice.join(QString()) + QStringLiteral("出现了不止一次");
    else if (!header.has(required))
        shape.refusal = QStringLiteral("缺少列") + Quoted(required);
    return shape;
}

// A value in a column without a name would be lost without a word.
std::optional<QString> UnnamedValue(const Header& header, const QStringList& row) {
    // Runs over the row's own width, so cells to the right of the last header cell are caught too.
    // The index maps names to columns, hence the search by value. The number in the message counts
    // from 1.
    for (int c = 0; c < row.size(); ++c) {
        if (row.at(c).trimmed().isEmpty()) continue;
        bool named = false;
        for (auto it = header.index.cbegin(); it != header.index.cend(); ++it)
            if (it.value() == c) named = true;
        if (!named) return QStringLiteral("第 %1 列有内容但没有列名").arg(c + 1);
    }
    return std::nullopt;
}

// The database takes no text holding U+0000.
std::optional<QString> NulValue(const Header& header, const QStringList& row) {
    // Stops at the first such cell. table() calls this after UnnamedValue, so the message can
    // normally name the column besides giving its number.
    for (int c = 0; c < row.size(); ++c) {
        if (!HoldsNul(row.at(c))) continue;
        QString name;
        for (auto it = header.index.cbegin(); it != header.index.cend(); ++it)
            if (it.value() == c) name = it.key();
        return QStringLiteral("第 %1 列%2含有空字符 (U+0000)")
            .arg(c + 1)
            .arg(name.isEmpty() ? QString() : Quoted(name));
    }
    return std::nullopt;
}

// A cell as it is stored: blanks around it gone, the CSV formula guard
// taken off.
QString Cell(const Header& header, const QStringList& row, const QString& column) {
    // A column the sheet lacks and a row too short to reach it both give empty text, so callers
    // need not tell them apart. Trimming comes before the guard is removed, since the apostrophe
    // must be the first character to be recognised.
    const auto it = header.index.constFind(column);
    if (it == header.index.constEnd()) return {};
    return WithoutFormulaGuard(row.value(it.value()).trimmed());
}

// Empty text becomes an invalid QVariant, which Qt SQL treats as NULL, so a blank cell and a
// missing column are stored alike.
QVariant Stored(const QString& value) {
    return value.isEmpty() ? QVariant() : QVariant(value);
}

// Serves one import: construct it, call run() once, then finish() once, which moves the collected
// plan out. It holds references to the existing data and the progress callback, so both must
// outlive it.
class Planner {
public:
    Planner(Target target, const Existing& existing, const Progress& progress, qint64 total)
        : m_target(target), m_existing(existing), m_progress(progress), m_total(total) {
        m_plan.target = target;
    }

    void run(const Workbook& book) {
        // All shapes are read before a sheet is handled, because the treatment of a sheet without
        // a table depends on whether another sheet has one, possibly further on in the book.
        QVector<Shape> shapes;
        bool anyTable = false;
        for (const Sheet& s : book) {
            Shape shape = ReadShape(s, known(), required());
            // A question sheet is named after its kind or names it per row;
            // any other sheet (说明, a notes page) is not one.
            if (m_target == Target::Questions && shape.kind == Shape::Table &&
                !IsKindName(s.name.trimmed()) && !shape.header->has(KindColumn())) {
                // Only the kind and the note matter from here on; a refusal ReadShape may have set
                // is not looked at for Other. A stray page with an unknown column thus gets no
                // complaint about that column.
                shape.kind = Shape::Other;
                shape.note = QStringLiteral("工作表名不是题目类型,表头中也没有「题目类型」列");
            }
            // A table that will be refused counts as well, so a notes page beside it is still just
            // noted.
            if (shape.kind == Shape::Table) anyTable = true;
            shapes.append(shape);
        }
        for (int i = 0; i < book.size(); ++i) {
            const Sheet& s = book.at(i);
            const Shape& shape = shapes.at(i);
            switch (shape.kind) {
            case Shape::Empty:
                break;
            case Shape::Hidden:
                // A hidden sheet is mentioned only if it holds something the user might miss.
                if (!BlankSheet(s))
                    m_plan.notes.append({s.name, 0, QStringLiteral("隐藏的工作表,未导入")});
                break;
            case Shape::Other:
                // Passed over beside a sheet that holds rows; alone, it is
                // what the user meant to import and cannot be.
                if (anyTable)
                    m_plan.notes.append({s.name, 0, shape.note + QStringLiteral(",未导入")});
                else
                    m_plan.refused.append(
                        {s.name, 0, shape.note + QStringLiteral(",整个工作表未导入")});
                break;
            case Shape::Table:
                table(s, shape);
                break;
            }
            // Counts the rows of each sheet whatever became of it, because the total from
            // PlanImport includes them all; otherwise progress would stop short of the end.
            step(s.rows.size());
        }
    }

    ImportPlan finish() {
        // QHash has no fixed order, so m_order keeps the tables in the order of their first
        // accepted row. The rows are moved out, which leaves the planner spent.
        for (const QString& table : m_order) {
            TableRows& t = m_tables[table];
            if (!t.rows.isEmpty()) m_plan.tables.append(std::move(t));
        }
        return std::move(m_plan);
    }

private:
    Target m_target;
    const Existing& m_existing;
    const Progress& m_progress;
    qint64 m_total;
    qint64 m_done = 0;
    qint64 m_nextReport = 0;
    ImportPlan m_plan;
    QHash<QString, TableRows> m_tables;
    QStringList m_order;
    // Folded key -> where it was first seen in the file.
    QHash<QString, QString> m_seen;
    // Keyed by QuestionKey, with the place of the first occurrence in the file. Questions already
    // in the bank are not entered.
    QHash<QByteArray, QString> m_seenQuestions;
    // Missing names already listed, by table, folded.
    QHash<QString, QSet<QString>> m_missingSeen;
    // Warnings of the row being read.
    QStringList m_warnings;

    static bool BlankSheet(const Sheet& s) {
        for (const QStringList& row : s.rows)
            if (!BlankRow(row)) return false;
        return true;
    }

    void step(qint64 n) {
        // Reports on the first call, then after at least 1024 further rows, and at the end. If the
        // first sheets have 500, 700 and 400 rows, 500 is reported and the next mark set to 1524;
        // 1200 passes silently and 1600 is reported.
        m_done += n;
        if (m_done >= m_nextReport || m_done >= m_total) {
            Report(m_progress, m_done, m_total);
            m_nextReport = m_done + 1024;
        }
    }

    QStringList known() const {
        QStringList k;
        switch (m_target) {
        case Target::Questions:
            k = AllQuestionColumns();
            k.append(KindColumn());
            break;
        case Target::Students:
            k = StudentColumns();
            break;
        case Target::Teachers:
            k = TeacherColumns();
            break;
        }
        // Counted as known so that a sheet carrying the automatic number is not refused for an
        // unknown column.
        k.append(AutoNumberColumn(m_target));
        return k;
    }

    // Besides locating the header, this column is where table() looks for the mark of a template's
    // example row.
    QString required() const {
        switch (m_target) {
        case Target::Questions:
            return QStringLiteral("题目");
        case Target::Students:
            return QStringLiteral("考号");
        case Target::Teachers:
            return QStringLiteral("教师名称");
        }
        return {};
    }

    void table(const Sheet& sheet, const Shape& shape) {
        const Header& header = *shape.header;
        if (!shape.refusal.isEmpty()) {
            m_plan.refused.append({sheet.name, sheet.rowNumber(header.row),
                                   shape.refusal + QStringLiteral(",整个工作表未导入")});
            return;
        }
        if (header.row > 0) {
            QStringList above;
            for (int r = 0; r < header.row; ++r)
                if (!BlankRow(sheet.rows.at(r))) above.append(QString::number(sheet.rowNumber(r)));
            m_plan.notes.append({sheet.name, 0,
                                 QStringLiteral("表头在第 %1 行,其上的第 %2 行当作标题,未导入")
                                     .arg(sheet.rowNumber(header.row))
                                     .arg(above.join(QStringLiteral("、")))});
        }
        // The order of these checks decides which single reason a row gets. Rows that pass them
        // all go to the checks of the target in row().
        for (int r = header.row + 1; r < sheet.rows.size(); ++r) {
            const QStringList& row = sheet.rows.at(r);
            const int number = sheet.rowNumber(r);
            // Tested before blankness, so a row the reader reported a problem for is refused with
            // that problem even if its cells came out empty.
            if (const auto problem = sheet.rowProblems.constFind(r);
                problem != sheet.rowProblems.constEnd()) {
                m_plan.refused.append({sheet.name, number, *problem});
                continue;
            }
            if (BlankRow(row)) continue;
            if (const auto unnamed = UnnamedValue(header, row)) {
                m_plan.refused.append({sheet.name, number, *unnamed});
                continue;
            }
            if (const auto nul = NulValue(header, row)) {
                m_plan.refused.append({sheet.name, number, *nul});
                continue;
            }
            // Filed as a note and not as a refusal, so leaving the example in a filled-in template
            // does not look like a failed row.
            if (Cell(header, row, required()).startsWith(ExampleMark())) {
                m_plan.notes.append({sheet.name, number, QStringLiteral("模板的示例行,未导入")});
                continue;
            }
            // Must be reset before the row is checked: the checks append to this list and accept()
            // copies it. Warnings from the reader come first.
            m_warnings.clear();
            if (const auto w = sheet.rowWarnings.constFind(r); w != sheet.rowWarnings.constEnd())
                m_warnings.append(*w);
            // The qualifier is needed because the local variable row hides the method of that
            // name.
            const QString reason = this->row(sheet, header, r, number);
            if (!reason.isEmpty()) m_plan.refused.append({sheet.name, number, reason});
        }
    }

    TableRows& accept(const QString& table, const QStringList& columns, QVariantList values,
                      const Sheet& sheet, int number, bool inBank = false) {
        // Rows, origins, warnings and inBank are parallel lists and must grow together, since
        // WritePlan pairs them by index. The columns are fixed by the first row of a table, so
        // later rows must bring their values in the same order. Call this after the last warning
        // has been added. The returned reference may not survive the next new table.
        auto it = m_tables.find(table);
        if (it == m_tables.end()) {
            it = m_tables.insert(table, TableRows{table, columns, {}, {}, {}, {}});
            m_order.append(table);
        }
        it->rows.append(std::move(values));
        it->origins.append({sheet.name, number, QString()});
        it->warnings.append(m_warnings);
        it->inBank.append(inBank);
        return *it;
    }

    // Empty text when the row is accepted, otherwise why not.
    QString row(const Sheet& sheet, const Header& header, int index, int number) {
        // Students are passed the index instead of the row because the hint about numeric cells
        // has to ask the sheet about that position.
        const QStringList& row = sheet.rows.at(index);
        switch (m_target) {
        case Target::Questions:
            return question(sheet, header, row, number);
        case Target::Students:
            return student(sheet, header, index, number);
        case Target::Teachers:
            return teacher(sheet, header, row, number);
        }
        return {};
    }

    // A name its table should hold: a warning, and listed to be added.
    void checkName(Names which, const QString& value) {
        // Each row with the name gets a warning, but the name is listed once, in its first
        // spelling. Rows with "1A", "1a" and "1A" give three warnings and the one entry "1A".
        if (value.isEmpty()) return;
        const QString table = exchangedb::NamesTable(which);
        const QString key = Folded(value);
        if (m_existing.names.value(table).contains(key)) return;
        m_warnings.append(table + Quoted(value) + QStringLiteral("不在「") + table +
                          QStringLiteral("」表中"));
        QSet<QString>& seen = m_missingSeen[table];
        if (seen.contains(key)) return;
        seen.insert(key);
        m_plan.missingNames[table].append(value);
    }

    // Neither case refuses the row; the value is stored as it stands.
    void checkDifficulty(const QString& value) {
        if (value.isEmpty())
            m_warnings.append(QStringLiteral("难易度为空"));
        else if (!IsDifficulty(value))
            m_warnings.append(QStringLiteral("难易度") + Quoted(value) + QStringLiteral("不是") +
                              Difficulties() + QStringLiteral("之一"));
    }

    // Adds warnings and refuses nothing. Kinds other than the two handled here get just the
    // difficulty and category checks.
    void checkQuestion(const QString& kind, const Header& header, const QStringList& row) {
        if (kind == QStringLiteral("选择题")) {
            const QString answer = Cell(header, row, QStringLiteral("答案"));
            static const QStringList letters{"A", "B", "C", "D"};
            // The comparison is case-sensitive, so "a" is warned about. In the last branch the
            // answer doubles as a column name: answer C with nothing in column C gives the warning
            // about an empty option.
            if (answer.isEmpty())
                m_warnings.append(QStringLiteral("答案为空"));
            else if (!letters.contains(answer))
                m_warnings.append(QStringLiteral("答案") + Quoted(answer) +
                                  QStringLiteral("不是 A、B、C、D 之一"));
            else if (Cell(header, row, answer).isEmpty())
                m_warnings.append(QStringLiteral("答案为 %1,但选项 %1 是空的").arg(answer));
        }
        if (kind == QStringLiteral("填空题")) {
            // Counts filled cells without regard to gaps: K1 and K3 alone make 2, and a stated
            // count of 3 then gives a warning.
            int filled = 0;
            for (int k = 1; k <= 5; ++k)
                if (!Cell(header, row, QStringLiteral("K%1").arg(k)).isEmpty()) ++filled;
            const QString stated = Cell(header, row, QStringLiteral("实际应填空数"));
            bool ok = false;
            const int n = stated.toInt(&ok);
            // Empty text also fails the conversion, so it has to be tested before ok to get its
            // own message.
            if (stated.isEmpty())
                m_warnings.append(
                    QStringLiteral("实际应填空数为空(K1–K5 中填了 %1 个答案)").arg(filled));
            else if (!ok)
                m_warnings.append(QStringLiteral("实际应填空数") + Quoted(stated) +
                                  QStringLiteral("不是数字"));
            else if (n != filled)
                m_warnings.append(QStringLiteral("实际应填空数为 %1,但 K1–K5 中填了 %2 个答案")
                                      .arg(n)
                                      .arg(filled));
        }
        checkDifficulty(Cell(header, row, QStringLiteral("难易度")));
        checkName(Names::Categories, Cell(header, row, QStringLiteral("类型")));
    }

    QString question(const Sheet& sheet, const Header& header, const QStringList& row, int number) {
        // The cell in the row wins and the sheet name is the fallback, so one sheet can mix kinds
        // and a blank cell takes the kind of its sheet.
        QString kind = header.has(KindColumn())
                           ? FoldFullWidth(Cell(header, row, KindColumn())).trimmed()
                           : QString();
        if (kind.isEmpty()) kind = sheet.name.trimmed();
        if (!IsKindName(kind)) {
            if (header.has(KindColumn()) && !Cell(header, row, KindColumn()).isEmpty())
                return QStringLiteral("未知的题目类型") + Quoted(kind);
            return QStringLiteral("未知的题目类型: 工作表名") + Quoted(sheet.name) +
                   QStringLiteral("不是题目类型,行中也没有「题目类型」");
        }
        const QStringList& columns = KindColumns(kind);
        // The header check accepts a column that belongs to some question kind; here it must
        // belong to this row's kind, or its value would be dropped unnoticed. An empty cell does
        // no harm. With several such columns, which one is named follows the unordered hash.
        for (auto it = header.index.cbegin(); it != header.index.cend(); ++it) {
            if (it.key() == KindColumn() || it.key() == AutoNumberColumn(m_target)) continue;
            if (!columns.contains(it.key()) && !row.value(it.value()).trimmed().isEmpty())
                return QStringLiteral("列") + Quoted(it.key()) + QStringLiteral("不属于") + kind;
        }
        const QString text = Cell(header, row, QStringLiteral("题目"));
        if (text.isEmpty()) return QStringLiteral("题目为空");
        checkQuestion(kind, header, row);
        const QByteArray key = QuestionKey(kind, text);
        // Repeated questions are accepted with a warning, unlike exam numbers and teacher names.
        // The flag lets WritePlan leave out those already in the bank; a repeat within the file is
        // not flagged and will be written.
        const bool inBank = m_existing.questions.contains(key);
        if (inBank) {
            m_warnings.append(QStringLiteral("题库中已有相同的") + kind);
        } else if (const auto seen = m_seenQuestions.constFind(key);
                   seen != m_seenQuestions.constEnd()) {
            m_warnings.append(QStringLiteral("与") + *seen + QStringLiteral("的题目相同"));
        } else {
            m_seenQuestions.insert(
                key, QStringLiteral("工作表 %1 第 %2 行").arg(sheet.name).arg(number));
        }
        QVariantList values;
        values.reserve(columns.size());
        // Values follow the kind's column list and not the order in the sheet, because the insert
        // takes them by position. A column the sheet lacks yields a null value, so the length
        // stays constant.
        for (const QString& c : columns)
            values.append(Stored(c == QStringLiteral("题目") ? text : Cell(header, row, c)));
        accept(kind, columns, std::move(values), sheet, number, inBank);
        return {};
    }

    // Not a pure test: the first sight of a key records it. Callers use it after their other
    // refusals, so a refused row does not claim a number or name and block a later good row. The
    // one map serves students and teachers, as a planner has a single target.
    QString duplicate(const QString& what, const QString& value, const QString& key,
                      const Sheet& sheet, int number) {
        const auto it = m_seen.constFind(key);
        if (it != m_seen.constEnd())
            return what + Quoted(value) + QStringLiteral("与") + it.value() +
                   QStringLiteral("重复");
        m_seen.insert(
            key, QStringLiteral("工作表 %1 第 %2 行").arg(sheet.name, QString::number(number)));
        return {};
    }

    QString student(const Sheet& sheet, const Header& header, int index, int number) {
        const QStringList& row = sheet.rows.at(index);
        // As the sign-in folds what is typed, so the student can sign in.
        const QString exam = NormalizeExamNumber(Cell(header, row, QStringLiteral("考号")));
        if (exam.isEmpty()) return QStringLiteral("考号为空");
        if (Characters(exam) != 12)
            return QStringLiteral("考号") + Quoted(exam) +
                   QStringLiteral("长度不是 12 个字符(例如 100120060001)") +
                   NumberHint(exam,
                              sheet.isNumber(index, header.index.value(QStringLiteral("考号"))));
        const QString key = Folded(exam);
        if (m_existing.examNumbers.contains(key))
            return QStringLiteral("考号") + Quoted(exam) + QStringLiteral("已存在");
        const QString twice = duplicate(QStringLiteral("考号"), exam, key, sheet, number);
        if (!twice.isEmpty()) return twice;
        checkName(Names::Classes, Cell(header, row, QStringLiteral("班级")));
        checkName(Names::Schools, Cell(header, row, QStringLiteral("学校")));
        checkName(Names::Categories, Cell(header, row, QStringLiteral("类型")));
        QVariantList values;
        // The exam number stored is the normalized one that was measured and compared above, not
        // the raw cell. 年龄 goes through IsoDate because dates are expected in it.
        for (const QString& c : StudentColumns()) {
            if (c == QStringLiteral("考号"))
                values.append(exam);
            else if (c == QStringLiteral("年龄"))
                values.append(Stored(IsoDate(Cell(header, row, c))));
            else
                values.append(Stored(Cell(header, row, c)));
        }
        accept(QStringLiteral("学生"), StudentColumns(), std::move(values), sheet, number);
        return {};
    }

    QString teacher(const Sheet& sheet, const Header& header, const QStringList& row, int number) {
        const QString name = Cell(header, row, QStringLiteral("教师名称"));
        if (name.isEmpty()) return QStringLiteral("教师名称为空");
        const QString key = Folded(name);
        // Teachers sign in by name: a second teacher of one name could not.
        if (m_existing.teacherNames.contains(key))
            return QStringLiteral("教师") + Quoted(name) + QStringLiteral("已存在");
        const QString twice = duplicate(QStringLiteral("教师"), name, key, sheet, number);
        if (!twice.isEmpty()) return twice;
        checkName(Names::Schools, Cell(header, row, QStringLiteral("学校")));
        checkName(Names::Classes, Cell(header, row, QStringLiteral("班级")));
        QVariantList values;
        for (const QString& c : TeacherColumns()) {
            if (c == QStringLiteral("教师名称")) {
                values.append(name);
            } else if (c == QStringLiteral("教师口令")) {
                // A password is kept as typed, blanks and all: the sign-in
                // compares it so. Only the hash is kept; an empty password
                // stays empty, as in the teacher editor.
                const auto at = header.index.constFind(c);
                // Cell() cannot be used here because it trims. A password made of blanks alone is
                // therefore hashed and not taken for an empty one.
                const QString password =
                    at == header.index.constEnd() ? QString() : WithoutFormulaGuard(row.value(*at));
                if (password != password.trimmed())
                    m_warnings.append(QStringLiteral("教师口令首尾有空格,登录时也须输入这些空格"));
                values.append(password.isEmpty() ? QVariant() : QVariant(HashPassword(password)));
            } else if (c == QStringLiteral("教师年龄")) {
                values.append(Stored(IsoDate(Cell(header, row, c))));
            } else {
                values.append(Stored(Cell(header, row, c)));
            }
        }
        accept(QStringLiteral("教师"), TeacherColumns(), std::move(values), sheet, number);
        return {};
    }
};

// The statement that inserts rows of the table with the plan's columns.
const Statement& InsertInto(const QString& table) {
    // The table names are those given to accept(): the two tested here, or else a question kind,
    // which picks its own statement.
    if (table == QStringLiteral("学生")) return sql::InsertStudent;
    if (table == QStringLiteral("教师")) return sql::InsertTeacher;
    return ForKind(sql::InsertQuestion, table);
}

// Drives both loading and adding. A name table left out would not be loaded, so checkName would
// warn about every value for it, and its missing names would not be added.
const Names kAllNames[] = {Names::Categories, Names::Classes, Names::Schools};

} // namespace

// The kind is part of the key, so the same text under two kinds is not a repeat. The line break
// marks where the kind ends: without it "ab" with "c" and "a" with "bc" would hash alike. The
// digest is 20 bytes however long the question is, which keeps the set of the bank's questions
// small.
QByteArray QuestionKey(const QString& kind, const QString& text) {
    QCryptographicHash h(QCryptographicHash::Sha1);
    h.addData(kind.toUtf8());
    h.addData(QByteArrayView("\n", 1));
    h.addData(Folded(text).toUtf8());
    return h.result();
}

qint64 ImportPlan::accepted() const {
    qint64 n = 0;
    for (const TableRows& t : tables)
        n += t.rows.size();
    return n;
}

qint64 ImportPlan::inBank() const {
    qint64 n = 0;
    for (const TableRows& t : tables)
        n += t.inBank.count(true);
    return n;
}

// Counts rows with at least one warning, not the warnings themselves.
qint64 ImportPlan::warned() const {
    qint64 n = 0;
    for (const TableRows& t : tables)
        for (const QStringList& w : t.warnings)
            if (!w.isEmpty()) ++n;
    return n;
}

// With 100 accepted rows, 30 of them in the bank, this is 70, or 100 when they are added again.
// WritePlan uses it as the progress total, so it must agree with the skip test in its loop.
qint64 ImportPlan::toWrite(const ImportOptions& options) const {
    return options.addAgain ? accepted() : accepted() - inBank();
}

Existing LoadExisting(Connection& db, Target target) {
    Existing existing;
    auto load = [&](const Statement& names, QSet<QString>& into) {
        RetryWhileBusy([&] {
            // Cleared inside the retried block, so that a second attempt after a busy database
            // starts afresh and keeps nothing from a broken-off read.
            into.clear();
            Query q(db.database(), names);
            q.exec();
            while (q.next())
                into.insert(Folded(q.value(0).toString()));
        });
    };
    if (target == Target::Students) load(sql::ExamNumbers, existing.examNumbers);
    if (target == Target::Teachers) load(sql::TeacherNames, existing.teacherNames);
    RetryWhileBusy([&] {
        existing.names.clear();
        existing.questions.clear();
        for (const Names which : kAllNames) {
            QSet<QString>& set = existing.names[exchangedb::NamesTable(which)];
            for (const QString& name : exchangedb::ReadNames(db.database(), which))
                set.insert(Folded(name));
        }
        // Leaves the lambda, not LoadExisting. The name tables are read for each target, the
        // question texts just for questions.
        if (target != Target::Questions) return;
        for (const QString& kind : KindNames())
            exchangedb::ForEachQuestionText(db.database(), kind, [&](const QString& text) {
                existing.questions.insert(QuestionKey(kind, text));
            });
    });
    return existing;
}

Workbook ReadWorkbook(const QString& path, const Progress& progress) {
    const QFileInfo info(path);
    if (!info.isFile()) throw ExchangeError(QStringLiteral("文件不存在: ") + path);
    if (info.size() == 0) throw ExchangeError(QStringLiteral("文件是空的: ") + path);
    // Lower-cased, so LIST.CSV is read as well. The suffix alone picks the reader; CSV and
    // question text give a workbook of one sheet.
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("csv")) return {ReadCsvFile(path, progress)};
    if (suffix == QLatin1String("xlsx") || suffix == QLatin1String("xls") ||
        suffix == QLatin1String("ods"))
        return ReadSpreadsheet(path, progress);
    if (suffix == QLatin1String("txt") || suffix == QLatin1String("gift"))
        return {ReadQuestionText(path)};
    throw ExchangeError(QStringLiteral("不支持的文件类型") + Quoted(QLatin1Char('.') + suffix) +
                        QStringLiteral(",请使用 .xlsx、.xls、.ods、.csv 文件,"
                                       "或 Aiken、GIFT 格式的 .txt、.gift 文件"));
}

ImportPlan PlanImport(Target target, const Workbook& book, const Existing& existing,
                      const Progress& progress) {
    qint64 total = 0;
    for (const Sheet& s : book)
        total += s.rows.size();
    // Catches a book without sheets or rows. One whose rows are all blank passes and ends as a
    // plan with nothing to write.
    if (total == 0) throw ExchangeError(QStringLiteral("文件中没有任何内容"));
    Planner planner(target, existing, progress, total);
    planner.run(book);
    return planner.finish();
}

namespace {

// The rows were checked against the database when the file was read; a
// student or teacher added since (another window, another desktop) is found
// here, under the write lock, before anything is written.
void RefuseAddedSinceReading(Connection& db, const ImportPlan& plan) {
    // Questions may repeat, so they are not checked again; their inBank flags remain those from
    // the time of reading.
    if (plan.target == Target::Questions) return;
    const bool students = plan.target == Target::Students;
    const Existing now = LoadExisting(db, plan.target);
    const QSet<QString>& present = students ? now.examNumbers : now.teacherNames;
    const QString key = students ? QStringLiteral("考号") : QStringLiteral("教师名称");
    for (const TableRows& t : plan.tables) {
        // Values lie in the order of the table's columns, so this position finds the key in each
        // row.
        const qsizetype at = t.columns.indexOf(key);
        if (at < 0) continue;
        for (const QVariantList& row : t.rows) {
            const QString value = row.value(at).toString();
            // One clash stops the whole import instead of skipping the row, so the user reads the
            // file again and sees a plan that matches the database.
            if (present.contains(Folded(value)))
                throw DbError((students ? QStringLiteral("考号") : QStringLiteral("教师")) +
                              Quoted(value) +
                              QStringLiteral("已存在(读取文件之后才加入),请重新读取文件"));
        }
    }
}

// Under the write lock: a name another desktop added meanwhile is not added
// twice.
void AddMissingNames(Connection& db, const ImportPlan& plan) {
    for (const Names which : kAllNames) {
        const QStringList wanted = plan.missingNames.value(exchangedb::NamesTable(which));
        if (wanted.isEmpty()) continue;
        // Read afresh instead of taken from the plan's snapshot, and extended after each addition,
        // so two wanted names that fold alike would be added once.
        QSet<QString> present;
        for (const QString& name : exchangedb::ReadNames(db.database(), which))
            present.insert(Folded(name));
        for (const QString& name : wanted) {
            if (present.contains(Folded(name))) continue;
            exchangedb::AddName(db.database(), which, name);
            present.insert(Folded(name));
        }
    }
}

} // namespace

void WritePlan(Connection& db, const ImportPlan& plan, const ImportOptions& options,
               const Progress& progress) {
    const qint64 total = plan.toWrite(options);
    qint64 done = 0;
    db.transaction([&] {
        // The check comes first so that a refused import has not yet added names; the names come
        // before the rows that use them.
        RefuseAddedSinceReading(db, plan);
        if (options.addMissingNames) AddMissingNames(db, plan);
        const QSqlDatabase connection = db.database();
        for (const TableRows& t : plan.tables) {
            // Its columns are the exchange's column lists of the table, in order.
            Query q(connection, InsertInto(t.table));
            for (int r = 0; r < t.rows.size(); ++r) {
                // The same condition as in toWrite(). Skipped rows are not counted in done, which
                // therefore ends at total.
                if (!options.addAgain && t.inBank.value(r)) continue;
                q.exec(t.rows.at(r));
                // The mask is 511, so a report goes out after every 512 rows written: at 512, 1024
                // and so on.
                if ((++done & 0x1FF) == 0) Report(progress, done, total);
            }
            q.finish();
        }
    });
    // Needed because the last count is seldom a multiple of 512: 700 rows are reported at 512 and
    // then here. It comes after the transaction, so completion is not announced for an import that
    // failed.
    Report(progress, total, total);
}

QString DescribeRefusal(const Refusal& r) {
    // One pass: a sheet name or a cell holding "%1" stays as written.
    if (r.row <= 0) return QStringLiteral("工作表 %1: %2").arg(r.sheet, r.reason);
    return QStringLiteral("工作表 %1 第 %2 行: %3").arg(r.sheet, QString::number(r.row), r.reason);
}

// Counts all accepted rows, including those already in the bank that the chosen options may leave
// out; DescribeWrite gives what will be written.
QString DescribeAccepted(const ImportPlan& plan) {
    QStringList parts;
    for (const TableRows& t : plan.tables)
        parts.append(QStringLiteral("%1 %2 行").arg(t.table).arg(t.rows.size()));
    return parts.isEmpty() ? QStringLiteral("没有可导入的行") : parts.join(QStringLiteral(", "));
}

QString DescribeWrite(const ImportPlan& plan, const ImportOptions& options) {
    QStringList parts;
    for (const TableRows& t : plan.tables) {
        // Applies the rule of toWrite() table by table. A table of 5 rows, all in the bank, drops
        // out unless they are added again, and if no table is left the text says there is nothing
        // to import.
        const qsizetype n = options.addAgain ? t.rows.size() : t.rows.size() - t.inBank.count(true);
        if (n > 0) parts.append(QStringLiteral("%1 %2 行").arg(t.table).arg(n));
    }
    return parts.isEmpty() ? QStringLiteral("没有可导入的行") : parts.join(QStringLiteral(", "));
}

// Gives the table name followed by its names in brackets, with commas between tables; empty text
// means no name is missing.
QString DescribeMissingNames(const ImportPlan& plan) {
    QStringList parts;
    for (auto it = plan.missingNames.cbegin(); it != plan.missingNames.cend(); ++it) {
        QString names;
        for (const QString& n : it.value())
            names += Quoted(n);
        parts.append(it.key() + names);
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace qorvel::exchange
