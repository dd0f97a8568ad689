/*
 * Turns database content into tables held in memory (an OutBook of OutSheets) and writes them to
 * disk as .xlsx or .csv. BankBook, MarkBook and TemplateBook build a book; SaveBook picks the
 * format from the path's suffix and hands .xlsx on to WriteXlsx. A builder decides how a cell is
 * written through the QVariant it stores: null stays blank, a number becomes a number, the rest
 * becomes text. Both formats are filled into a ".part" file beside the target and renamed over it
 * last, so a write that fails keeps the earlier version of that file.
 */
#include "exchange/exporter.h"

#include "base/desktop.h"
#include "base/settings.h"
#include "data/answers.h"
#include "data/bank.h"
#include "data/exchangequeries.h"
#include "data/papers.h"
#include "data/people.h"
#include "data/query.h"
#include "data/schema.h"
#include "data/sqlutil.h"
#include "exams/statistics.h"
#include "exchange/columns.h"
#include "exchange/csv.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace qorvel::exchange {

namespace {

// Runs a read with bound values, calling row for each result row.
void Select(Connection& db, const Statement& statement, const QVariantList& params,
            const std::function<void(const Query&)>& row) {
    // The callback gets the same Query for each row, so it has to copy the values it wants to keep
    // before it returns.
    Query q(db.database(), statement);
    q.exec(params);
    while (q.next())
        row(q);
    q.finish();
}

QVariantList Header(const QStringList& names) {
    QVariantList row;
    for (const QString& n : names)
        row.append(n);
    return row;
}

// Longest text an xlsx cell holds.
constexpr qsizetype kMaxXlsxString = 32767;

// Kind and id together identify a question, and MarkBook builds its lookup key from both. The
// label is for display, as column heading and in remarks.
struct PaperQuestion {
    QString kind;
    qlonglong id = 0;
    double points = 0;
    QString label; // 选择题1
};

// libxlsxwriter reports a failure on standard error in English as well as
// in its return value; ours says it to the user in the user's words.
class QuietStandardError {
public:
    // Flushes first, so text already buffered still reaches the real stream. The redirection
    // happens only if the old descriptor could be saved; otherwise there would be no way back to
    // it.
    QuietStandardError() {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (m_saved >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    // Flushes again before restoring, so what was buffered during the quiet time goes to /dev/null
    // and does not appear afterwards.
    ~QuietStandardError() {
        std::fflush(stderr);
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
        }
    }
    // A copy would hold the same saved descriptor and close it a second time.
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int m_saved = -1;
};

// Puts a file written whole beside its place over the old one in one step.
bool Replace(const QString& temp, const QString& path) {
    // rename swaps the file in one step only within one file system, which holds here because the
    // callers put temp in the target's own folder. On failure temp is still there and the caller
    // removes it.
    return ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) == 0;
}

// Writes bytes to path: into a file beside it, every write checked and the
// data on the disk, then put in place; a failure leaves the old file.
void WriteWhole(const QString& path, const QByteArray& bytes) {
    const QString temp = path + QStringLiteral(".part");
    QFile out(temp);
    // Never returns: it throws after removing the partial file, so the code below each check can
    // rely on the step before it having worked.
    auto fail = [&](const QString& why) {
        out.close();
        QFile::remove(temp);
        throw ExchangeError(QStringLiteral("无法写入文件 ") + path + QStringLiteral(": ") + why +
                            QStringLiteral("(原有的文件没有改动)"));
    };
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail(out.errorString());
    // A write may take fewer bytes than offered, so the loop advances by what was accepted. Pieces
    // are at most 1 MiB: 2.5 MiB needs at least three writes. Empty input skips the loop and gives
    // an empty file.
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n =
            out.write(bytes.constData() + done, std::min<qint64>(bytes.size() - done, 1 << 20));
        if (n <= 0) fail(out.errorString());
        done += n;
    }
    // The order matters: flush moves QFile's own buffer to the system, and only then can fsync
    // force that data to the disk.
    if (!out.flush() || ::fsync(out.handle()) != 0) fail(QStringLiteral("磁盘已满或无法写入"));
    out.close();
    if (out.error() != QFileDevice::NoError || QFileInfo(temp).size() != bytes.size())
        fail(QStringLiteral("磁盘已满或无法写入"));
    if (!Replace(temp, path)) fail(QStringLiteral("无法替换原有的文件"));
}

// A sheet or file name part without the characters a name cannot hold.
QString SafeName(QString name, qsizetype length) {
    // Used for sheet names and for parts of CSV file names, so it replaces what either cannot
    // hold: "1/2班" becomes "1_2班". Length is counted in UTF-16 units and applied after trimming. A
    // result that is empty, "." or ".." becomes "_", since the dots would name a folder.
    for (const QChar bad : QStringLiteral("[]:*?/\\<>|\"'"))
        name.replace(bad, QLatin1Char('_'));
    for (QChar& c : name)
        if (c.unicode() < 0x20) c = QLatin1Char('_');
    name = name.trimmed().left(length);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("_");
    return name;
}

// Widest cell of one column from row "from" on. A row too short to have the column yields a null
// value, whose text is empty and counts as width 0.
double MaxWidth(const QVector<QVariantList>& rows, int column, int from) {
    double w = 0;
    for (int r = from; r < rows.size(); ++r)
        w = std::max(w, DisplayWidth(CellText(rows.at(r).value(column))));
    return w;
}

} // namespace

// Width in units of one narrow character: "选择题1" gives 2 + 2 + 2 + 1 = 7. Going through UCS-4
// makes a character stored as a surrogate pair count once, as one wide character from 0x20000 up.
double DisplayWidth(const QString& text) {
    double w = 0;
    for (const char32_t c : text.toUcs4()) {
        // Wide: CJK, full-width forms, Hangul and the like.
        const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                          (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                          (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                          (c >= 0xFFE0 && c <= 0xFFE6) || c >= 0x20000;
        w += wide ? 2 : 1;
    }
    return w;
}

// No value is not the same as 0: a stored zero is a mark and counts in averages, while nullopt
// leaves the question out of them.
std::optional<double> MarkValue(const QVariant& stored) {
    if (stored.isNull()) return std::nullopt;
    return StoredMarkValue(stored.toString());
}

// Fifteen digits hide binary rounding, so 0.1 + 0.2 shows as 0.3. The test for 0 also turns
// negative zero into "0".
QString CellText(const QVariant& cell) {
    if (cell.isNull()) return {};
    if (cell.typeId() == QMetaType::Double) {
        const double v = cell.toDouble();
        return v == 0 ? QStringLiteral("0") : QString::number(v, 'g', 15);
    }
    return cell.toString();
}

// Flat gives one sheet with the columns of all kinds side by side and the kind in front; otherwise
// each kind gets its own sheet, with just a header when it has no questions.
OutBook BankBook(Connection& db, bool flat) {
    OutBook book;
    if (flat) {
        OutSheet sheet;
        sheet.name = QStringLiteral("试题");
        QStringList header{KindColumn()};
        header += AllQuestionColumns();
        sheet.rows.append(Header(header));
        for (const QString& kind : KindNames()) {
            // The statement lists the kind's columns in this order.
            const QStringList& columns = KindColumns(kind);
            Select(db, ForKind(sql::ExportQuestions, kind), {}, [&](const Query& q) {
                // Starts as a full row of nulls, so columns that this kind lacks stay blank. Each
                // column of a kind must also be in AllQuestionColumns(), because indexOf would
                // otherwise give -1 as the index to write to.
                QVariantList row(header.size());
                row[0] = kind;
                for (int c = 0; c < columns.size(); ++c)
                    row[static_cast<int>(header.indexOf(columns.at(c)))] =
                        q.value(c).isNull() ? QVariant() : QVariant(q.value(c).toString());
                sheet.rows.append(row);
            });
        }
        book.append(sheet);
        return book;
    }
    for (const QString& kind : KindNames()) {
        const QStringList& columns = KindColumns(kind);
        OutSheet sheet;
        sheet.name = kind;
        sheet.rows.append(Header(columns));
        Select(db, ForKind(sql::ExportQuestions, kind), {}, [&](const Query& q) {
            QVariantList row;
            for (int c = 0; c < columns.size(); ++c)
                row.append(q.value(c).isNull() ? QVariant() : QVariant(q.value(c).toString()));
            sheet.rows.append(row);
        });
        book.append(sheet);
    }
    return book;
}

namespace {

// Both vectors run parallel to the question list and must have its length, since MarkSheet reads
// them by question index.
struct StudentMarks {
    QString exam;
    QString name;
    QString className;
    QVector<QVariant> marks; // per question
    QVector<bool> answered;  // an answer record exists
};

// One sheet of the mark book over some of the students, in the order given.
OutSheet MarkSheet(const QString& name, const QString& title, const QStringList& kinds,
                   const QVector<PaperQuestion>& questions, double passMark,
                   const QVector<const StudentMarks*>& students) {
    // Works in two passes, because a rank needs the totals of all students on the sheet: the first
    // pass builds the lines with an empty rank cell, the second fills it in. The cells of a line
    // must keep the order of the header built here.
    OutSheet sheet;
    sheet.name = name;
    sheet.title = title;
    QStringList header{QStringLiteral("班级"), QStringLiteral("考号"), QStringLiteral("名称")};
    header += kinds;
    // Position of 总分; the rank, pass and remark columns are found relative to it. With two kinds
    // it is 3 + 2 = 5, so 名次 is 6, 及格 7, 备注 8, and the questions start at 9.
    const int totalColumn = static_cast<int>(header.size());
    header << QStringLiteral("总分") << QStringLiteral("名次") << QStringLiteral("及格")
           << QStringLiteral("备注");
    for (const PaperQuestion& pq : questions)
        header.append(pq.label);
    sheet.rows.append(Header(header));

    struct Line {
        QVariantList cells;
        double total = 0;
        bool complete = true;
    };
    QVector<Line> lines;
    for (const StudentMarks* s : students) {
        Line line;
        QVector<double> kindTotal(kinds.size(), 0);
        QVariantList cells;
        QStringList notNumbers;
        bool unmarked = false;
        for (int c = 0; c < questions.size(); ++c) {
            const QVariant& stored = s->marks.at(c);
            // Three cases: a numeric mark is added to its kind and to the total, a blank one
            // leaves the cell empty, and other text is shown as stored and named in the remark but
            // adds nothing.
            if (const auto v = MarkValue(stored)) {
                kindTotal[static_cast<int>(kinds.indexOf(questions.at(c).kind))] += *v;
                line.total += *v;
                cells.append(*v);
            } else if (stored.isNull() || stored.toString().trimmed().isEmpty()) {
                // Answered and not marked yet; not answered at all is no mark to give.
                if (s->answered.at(c)) unmarked = true;
                cells.append(QVariant());
            } else {
                notNumbers.append(questions.at(c).label + QStringLiteral("「") + stored.toString() +
                                  QStringLiteral("」"));
                cells.append(stored.toString());
            }
        }
        QStringList remarks;
        if (unmarked) remarks.append(QStringLiteral("未评完"));
        if (!notNumbers.isEmpty())
            remarks.append(QStringLiteral("得分不是数字: ") +
                           notNumbers.join(QStringLiteral("、")));
        // An incomplete line gets neither rank nor pass result, as its total may still change. A
        // student without any answer record has no remark, so the line counts as complete with
        // total 0 and is ranked.
        line.complete = remarks.isEmpty();
        line.cells = {s->className.isEmpty() ? QVariant() : QVariant(s->className), s->exam,
                      s->name.isEmpty() ? QVariant() : QVariant(s->name)};
        for (double k : kindTotal)
            line.cells.append(k);
        line.cells.append(line.total);
        line.cells.append(QVariant()); // 名次, below
        // The small tolerance keeps a sum of fractional marks that lands a rounding error below
        // the pass mark from failing the student.
        line.cells.append(line.complete
                              ? QVariant(line.total >= passMark - 1e-9 ? QStringLiteral("及格")
                                                                       : QStringLiteral("不及格"))
                              : QVariant());
        line.cells.append(remarks.isEmpty() ? QVariant()
                                            : QVariant(remarks.join(QStringLiteral("; "))));
        line.cells += cells;
        lines.append(line);
    }
    // Rank among the students whose marking is complete: 1, 2, 2, 4.
    for (Line& line : lines) {
        if (!line.complete) continue;
        // The rank is one more than the number of clearly higher totals. For 90, 85, 85, 70 that
        // number is 0, 1, 1, 3, which gives the ranks 1, 2, 2, 4.
        int better = 0;
        for (const Line& other : std::as_const(lines))
            if (other.complete && other.total > line.total + 1e-9) ++better;
        line.cells[totalColumn + 1] = better + 1;
    }
    for (const Line& line : std::as_const(lines))
        sheet.rows.append(line.cells);

    // Whole exam numbers and names in view; numbers narrow.
    sheet.columnWidths.insert(0, std::max(6.0, MaxWidth(sheet.rows, 0, 0)) + 2);
    sheet.columnWidths.insert(1, std::max(14.0, MaxWidth(sheet.rows, 1, 0) + 2));
    sheet.columnWidths.insert(2, std::max(8.0, MaxWidth(sheet.rows, 2, 0)) + 2);
    // Columns after the name are between 8 and 14 wide, so long labels do not stretch the sheet;
    // the remark column, at totalColumn + 3, may reach 50.
    for (int c = 3; c < header.size(); ++c) {
        const double wanted = std::max(6.0, MaxWidth(sheet.rows, c, 0)) + 2;
        sheet.columnWidths.insert(c, std::min(wanted, c == totalColumn + 3 ? 50.0 : 14.0));
    }
    // Class, exam number and name are text, so an exam number keeps its leading zeros. The same
    // three columns stay frozen while the marks scroll.
    sheet.textColumns = {0, 1, 2};
    sheet.freezeHeader = true;
    sheet.frozenColumns = 3;
    sheet.autoFilter = true;
    sheet.printReady = true;
    sheet.printHeader = title;
    return sheet;
}

QString NumberText(double v) {
    return QString::number(v, 'g', 12);
}

} // namespace

// Takes the pass percentage from PassPercent() and leaves the other options at their defaults.
OutBook MarkBook(Connection& db, const QString& paper) {
    MarkOptions options;
    options.passPercent = PassPercent();
    return MarkBook(db, paper, options);
}

OutBook MarkBook(Connection& db, const QString& paper, const MarkOptions& options) {
    // Kinds in the paper's kind order, questions in paper order within a kind.
    QStringList kinds;
    Select(db, sql::PaperKinds, {paper},
           [&](const Query& q) { kinds.append(q.value(1).toString()); });
    // A hash has no order of its own, so the kinds list read above decides the order in which
    // these groups are joined below.
    QHash<QString, QVector<PaperQuestion>> byKind;
    // 题目类型, 题目分值, 题目编号 in stored order.
    Select(db, sql::PaperDocumentRows, {paper}, [&](const Query& q) {
        PaperQuestion pq;
        pq.kind = q.value(0).toString();
        pq.id = q.value(2).toLongLong();
        pq.points = q.value(1).toDouble();
        auto& list = byKind[pq.kind];
        for (const PaperQuestion& seen : list)
            if (seen.id == pq.id) return; // placed twice: one column
        // Numbered by position among the distinct questions of the kind, so a repeated question
        // uses up no number.
        pq.label = pq.kind + QString::number(list.size() + 1);
        list.append(pq);
    });
    if (byKind.isEmpty())
        throw ExchangeError(QStringLiteral("库中没有名为「") + paper + QStringLiteral("」的试卷"));
    QVector<PaperQuestion> questions;
    for (const QString& kind : kinds)
        questions += byKind.value(kind);
    // Example: 20 questions of 2 points and 6 of 10 make 40 + 60 = 100 full marks, and 60 percent
    // of that gives a pass mark of 60.
    double fullMarks = 0;
    for (const PaperQuestion& pq : questions)
        fullMarks += pq.points;
    const double passMark = fullMarks * options.passPercent / 100.0;
    // The kind is part of the key so that equal ids under two kinds stay apart. The index found
    // here is also the index into marks and answered.
    QHash<QString, int> column; // kind + "\n" + id -> index in questions
    for (int i = 0; i < questions.size(); ++i)
        column.insert(
            questions.at(i).kind + QLatin1Char('\n') + QString::number(questions.at(i).id), i);

    QStringList examNumbers;
    Select(db, sql::PaperStudents, {paper},
           [&](const Query& q) { examNumbers.append(q.value(1).toString()); });
    QVector<StudentMarks> students(examNumbers.size());
    QHash<QString, int> studentRow;
    for (int i = 0; i < examNumbers.size(); ++i) {
        studentRow.insert(examNumbers.at(i), i);
        students[i].exam = examNumbers.at(i);
        // Resizing leaves each mark null and each answered flag false, which stands for "no answer
        // record" until the rows below fill them in.
        students[i].marks.resize(questions.size());
        students[i].answered.resize(questions.size());
    }
    Select(db, sql::PaperMarks, {paper}, [&](const Query& q) {
        // Marks of a student or question that is not in this book are skipped. The answered flag
        // is set even if the stored mark is null; MarkSheet tells "not marked yet" from "not
        // answered" by it.
        const auto s = studentRow.constFind(q.value(0).toString());
        const auto c = column.constFind(q.value(1).toString() + QLatin1Char('\n') +
                                        QString::number(q.value(2).toLongLong()));
        if (s == studentRow.constEnd() || c == column.constEnd()) return;
        students[s.value()].marks[c.value()] = q.value(3);
        students[s.value()].answered[c.value()] = true;
    });
    // A student for whom nothing is found keeps an empty name and class, shows blank cells there
    // and sorts after the classes.
    for (const exchangedb::Student& found :
         exchangedb::StudentsByExamNumber(db.database(), examNumbers)) {
        StudentMarks& s = students[studentRow.value(found.examNumber)];
        s.name = found.name;
        s.className = found.className;
    }

    // By 班级 in the order of the 班级 table (the order the school set up its
    // classes), other class names after them in natural order, no class last;
    // then by 考号.
    QHash<QString, int> classOrder;
    const QStringList classes = exchangedb::ReadNames(db.database(), exchangedb::Names::Classes);
    for (int i = 0; i < classes.size(); ++i)
        if (!classOrder.contains(classes.at(i))) classOrder.insert(classes.at(i), i);
    QCollator natural;
    natural.setNumericMode(true);
    QVector<const StudentMarks*> sorted;
    // These pointers go into students, so that vector must not grow, shrink or be copied and
    // changed from here on.
    for (const StudentMarks& s : students)
        sorted.append(&s);
    std::stable_sort(
        sorted.begin(), sorted.end(), [&](const StudentMarks* a, const StudentMarks* b) {
            // Rank 0 is a class from the table, 1 another class name, 2 no class. Numeric mode
            // puts "9班" before "10班" within rank 1. Exam numbers are compared as plain text, so
            // "10" comes before "9" unless they have equal length.
            auto rank = [&](const StudentMarks* s) {
                return s->className.isEmpty() ? 2 : classOrder.contains(s->className) ? 0 : 1;
            };
            if (rank(a) != rank(b)) return rank(a) < rank(b);
            if (a->className != b->className) {
                if (rank(a) == 0)
                    return classOrder.value(a->className) < classOrder.value(b->className);
                return natural.compare(a->className, b->className) < 0;
            }
            return a->exam < b->exam;
        });

    // An explicit valid date wins, then the clock of the installed desktop, then the system date.
    const QDate date = options.date.isValid()
                           ? options.date
                           : (installedDesktop() ? desktop().now().date() : QDate::currentDate());
    // Passing the texts in one arg call replaces all places in one pass, so a paper name that
    // contains "%2" is not filled in again.
    const QString title = QStringLiteral("试卷「%1」成绩单  %2  满分 %3,及格线 %4(%5%)")
                              .arg(paper, date.toString(Qt::ISODate), NumberText(fullMarks),
                                   NumberText(passMark), NumberText(options.passPercent));
    OutBook book{MarkSheet(QStringLiteral("成绩"), title, kinds, questions, passMark, sorted)};
    if (options.byClass) {
        // A hash would lose the class order, so order records each class when it first appears
        // among the sorted students.
        QStringList order;
        QHash<QString, QVector<const StudentMarks*>> byClass;
        for (const StudentMarks* s : std::as_const(sorted)) {
            if (!byClass.contains(s->className)) order.append(s->className);
            byClass[s->className].append(s);
        }
        // Holds the names of the two fixed sheets from the start, so a class called "成绩" gets the
        // sheet "成绩(2)".
        QSet<QString> used{QStringLiteral("成绩"), QStringLiteral("题目统计")};
        for (const QString& c : std::as_const(order)) {
            const QString shown = c.isEmpty() ? QStringLiteral("未分班") : c;
            // A sheet name is at most 31 characters and unique in any case.
            QString name = SafeName(shown, 31);
            // Cutting to 27 characters leaves room for the suffix: 27 + 3 for "(2)" is 30, and
            // "(99)" just reaches the limit of 31.
            for (int n = 2; used.contains(name.toCaseFolded()); ++n)
                name = SafeName(shown, 27) + QStringLiteral("(%1)").arg(n);
            used.insert(name.toCaseFolded());
            // MarkSheet ranks among the students it is given, so 名次 here is the place within the
            // class, while on the first sheet it is the place among all.
            book.append(MarkSheet(name, title + QStringLiteral("  班级: ") + shown, kinds,
                                  questions, passMark, byClass.value(c)));
        }
    }

    OutSheet stats;
    stats.name = QStringLiteral("题目统计");
    stats.rows.append(
        Header({QStringLiteral("题目"), QStringLiteral("题目类型"), QStringLiteral("题目编号"),
                QStringLiteral("分值"), QStringLiteral("已评分人数"), QStringLiteral("平均分"),
                QStringLiteral("满分率")}));
    // The keys are column indexes: 5 is the average and 6 the share of full marks. That share is
    // stored as a fraction, so 0.4 shows as 40.0% in xlsx, whereas a CSV file gets the bare 0.4.
    stats.numberFormats.insert(5, QStringLiteral("0.00"));
    stats.numberFormats.insert(6, QStringLiteral("0.0%"));
    for (int c = 0; c < questions.size(); ++c) {
        const PaperQuestion& pq = questions.at(c);
        int marked = 0;
        int full = 0;
        double sum = 0;
        // Counts only numeric marks. For a 2 point question with marks 2, 2, 0 and one blank,
        // marked is 3, the average 1.33 and the share 2 / 3. With no mark at all both cells stay
        // blank, which avoids dividing by zero.
        for (const StudentMarks& s : std::as_const(students))
            if (const auto v = MarkValue(s.marks.at(c))) {
                ++marked;
                sum += *v;
                if (*v >= pq.points) ++full;
            }
        stats.rows.append({pq.label, pq.kind, pq.id, pq.points, marked,
                           marked ? QVariant(sum / marked) : QVariant(),
                           marked ? QVariant(double(full) / marked) : QVariant()});
    }
    for (int c = 0; c < 7; ++c)
        stats.columnWidths.insert(c, std::max(8.0, MaxWidth(stats.rows, c, 0) + 2));
    stats.freezeHeader = true;
    stats.autoFilter = true;
    stats.printReady = true;
    stats.printHeader = QStringLiteral("试卷「%1」题目统计").arg(paper);
    book.append(stats);
    return book;
}

// Builds an import sheet with a header, one example row and choice lists filled from the names
// already in the database.
OutBook TemplateBook(Connection& db, Target target) {
    using exchangedb::Names;
    const QStringList categories = exchangedb::ReadNames(db.database(), Names::Categories);
    const QStringList classes = exchangedb::ReadNames(db.database(), Names::Classes);
    const QStringList schools = exchangedb::ReadNames(db.database(), Names::Schools);
    // The example takes a name that exists in the database where there is one, so it agrees with
    // the choice list of its column.
    auto firstOr = [](const QStringList& names, const char* fallback) {
        return names.isEmpty() ? QString::fromUtf8(fallback) : names.first();
    };
    OutSheet sheet;
    QStringList header;
    QVariantList example;
    // A list per column, offered over the first 5,000 rows below the header.
    auto list = [&](const QString& column, const QStringList& values) {
        // Looks the column up in header, so header must be set before this is called. An unknown
        // column or an empty list of values adds no choice list.
        const int c = static_cast<int>(header.indexOf(column));
        if (c >= 0 && !values.isEmpty()) sheet.lists.append({c, 1, 5000, values});
    };
    switch (target) {
    case Target::Questions: {
        sheet.name = QStringLiteral("试题");
        header = QStringList{KindColumn()} + AllQuestionColumns();
        example = QVariantList(header.size());
        auto set = [&](const char* column, const QString& value) {
            example[static_cast<int>(header.indexOf(QString::fromUtf8(column)))] = value;
        };
        set("题目类型", QStringLiteral("选择题"));
        set("题目", ExampleMark() + QStringLiteral("CPU 的中文名称是"));
        set("答案", QStringLiteral("A"));
        set("A", QStringLiteral("中央处理器"));
        set("B", QStringLiteral("存储器"));
        set("C", QStringLiteral("控制器"));
        set("D", QStringLiteral("运算器"));
        set("难易度", QStringLiteral("容易"));
        set("类型", firstOr(categories, "计算机应用"));
        list(KindColumn(), KindNames());
        list(QStringLiteral("难易度"),
             {QStringLiteral("容易"), QStringLiteral("一般"), QStringLiteral("困难")});
        list(QStringLiteral("类型"), categories);
        break;
    }
    case Target::Students:
        sheet.name = QStringLiteral("考生");
        header = StudentColumns();
        // Filled by position: these values must follow the order of StudentColumns(), and the
        // teacher example below that of TeacherColumns().
        example = QVariantList{
            firstOr(classes, "一班"),     ExampleMark() + QStringLiteral("100120060001"),
            QStringLiteral("张三"),       QStringLiteral("18"),
            firstOr(schools, "第一中学"), firstOr(categories, "计算机应用")};
        // Typed into a text column, an exam number stays as typed.
        sheet.numberFormats.insert(static_cast<int>(header.indexOf(QStringLiteral("考号"))),
                                   QStringLiteral("@"));
        list(QStringLiteral("班级"), classes);
        list(QStringLiteral("学校"), schools);
        list(QStringLiteral("类型"), categories);
        break;
    case Target::Teachers:
        sheet.name = QStringLiteral("教师");
        header = TeacherColumns();
        example =
            QVariantList{QVariant(), ExampleMark() + QStringLiteral("王老师"), QStringLiteral("40"),
                         firstOr(schools, "第一中学"), firstOr(classes, "一班")};
        list(QStringLiteral("学校"), schools);
        list(QStringLiteral("班级"), classes);
        break;
    }
    sheet.rows = {Header(header), example};
    for (int c = 0; c < header.size(); ++c)
        sheet.columnWidths.insert(c, std::clamp(MaxWidth(sheet.rows, c, 0) + 2, 8.0, 40.0));
    sheet.textColumns = QSet<int>();
    for (int c = 0; c < header.size(); ++c)
        sheet.textColumns.insert(c);
    sheet.freezeHeader = true;
    return {sheet};
}

// Writes in a fixed order because rows cannot be revisited: for each sheet the layout, then the
// title, then the rows, and the hidden list sheet last. The first problem is kept in failure,
// which stops the loops; the workbook is still closed before the error is thrown.
void WriteXlsx(const QString& path, const OutBook& book, const Progress& progress) {
    qint64 total = 0, done = 0;
    for (const OutSheet& s : book)
        total += s.rows.size();
    // Written beside the target and put in its place, so a failure leaves no
    // half file and the old file as it was.
    const QString temp = path + QStringLiteral(".part");
    QFile::remove(temp);
    // Created before the workbook and alive until the function ends, so messages from closing the
    // file are covered too and a throw also restores the stream.
    QuietStandardError quiet;
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go to disk as written
    lxw_workbook* wb = workbook_new_opt(QFile::encodeName(temp).constData(), &options);
    if (!wb) throw ExchangeError(QStringLiteral("无法创建文件: ") + path);
    QString failure;
    lxw_format* bold = workbook_add_format(wb);
    format_set_bold(bold);
    format_set_bottom(bold, LXW_BORDER_THIN);
    lxw_format* titleFormat = workbook_add_format(wb);
    format_set_bold(titleFormat);
    format_set_font_size(titleFormat, 14);
    // Horizontal and vertical alignment are separate settings, so the second call does not undo
    // the first.
    format_set_align(titleFormat, LXW_ALIGN_LEFT);
    format_set_align(titleFormat, LXW_ALIGN_VERTICAL_CENTER);
    lxw_format* textFormat = workbook_add_format(wb);
    format_set_num_format(textFormat, "@");
    // Lists too long for an xlsx list of values (255 characters) are kept
    // on a hidden sheet the validation points at.
    struct LongList {
        QString sheet;
        int column;
        QStringList values;
    };
    QVector<LongList> longLists;
    QSet<QString> usedNames;
    // Strings handed to libxlsxwriter must live until the workbook is closed.
    std::vector<QByteArray> keep;
    // The returned pointer stays valid when the vector grows, because moving a QByteArray leaves
    // its characters where they are on the heap.
    auto c8 = [&](const QString& s) {
        keep.push_back(s.toUtf8());
        return keep.back().constData();
    };
    keep.reserve(4096);
    // Keeps the first error only, since later ones are often just its consequences.
    auto check = [&](lxw_error e) {
        if (e != LXW_NO_ERROR && failure.isEmpty())
            failure = QStringLiteral("写入 xlsx 失败: ") + QString::fromUtf8(lxw_strerror(e));
    };
    for (const OutSheet& s : book) {
        QString name = SafeName(s.name, 31);
        for (int n = 2; usedNames.contains(name.toCaseFolded()); ++n)
            name = SafeName(s.name, 27) + QStringLiteral("(%1)").arg(n);
        usedNames.insert(name.toCaseFolded());
        lxw_worksheet* ws = workbook_add_worksheet(wb, c8(name));
        if (!ws) {
            failure = QStringLiteral("无法添加工作表 ") + name;
            break;
        }
        QHash<int, lxw_format*> formats;
        for (auto it = s.numberFormats.cbegin(); it != s.numberFormats.cend(); ++it) {
            lxw_format* f = workbook_add_format(wb);
            format_set_num_format(f, c8(it.value()));
            formats.insert(it.key(), f);
        }
        int width = 0;
        for (const QVariantList& row : s.rows)
            width = std::max(width, static_cast<int>(row.size()));
        // Column layout first: with constant memory it must precede the rows.
        for (int c = 0; c < width; ++c) {
            const double w = s.columnWidths.value(c, LXW_DEF_COL_WIDTH);
            // A column's own number format goes before the plain text format. The row loop below
            // picks cell formats by the same rule, except in the header row.
            lxw_format* f = formats.value(
                c, s.textColumns.contains(c) && !formats.contains(c) ? textFormat : nullptr);
            if (s.columnWidths.contains(c) || f)
                check(worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                           w, f));
        }
        // A title takes sheet row 0 and moves the header, rows and list ranges down by one. With a
        // title and header row 0, the header lands on sheet row 1 and the freeze starts at row 2.
        const int offset = s.title.isEmpty() ? 0 : 1;
        const int headerRow = s.headerRow + offset;
        if (s.freezeHeader)
            worksheet_freeze_panes(ws, static_cast<lxw_row_t>(headerRow + 1),
                                   static_cast<lxw_col_t>(s.frozenColumns));
        if (s.autoFilter && width > 0)
            check(worksheet_autofilter(
                ws, static_cast<lxw_row_t>(headerRow), 0,
                static_cast<lxw_row_t>(std::max(headerRow, offset + int(s.rows.size()) - 1)),
                static_cast<lxw_col_t>(width - 1)));
        if (s.printReady) {
            worksheet_set_landscape(ws);
            worksheet_set_paper(ws, 9); // A4
            // One page wide and as many pages long as needed.
            worksheet_fit_to_pages(ws, 1, 0);
            worksheet_gridlines(ws, LXW_SHOW_PRINT_GRIDLINES);
            check(worksheet_repeat_rows(ws, static_cast<lxw_row_t>(headerRow),
                                        static_cast<lxw_row_t>(headerRow)));
            if (!s.printHeader.isEmpty()) {
                // An ampersand starts a control code in a page header, so one in the text must be
                // doubled. "&C" centres the text, and the cut at 200 stays well below the 255
                // characters a header may have.
                QString h = s.printHeader;
                h.replace(QLatin1Char('&'), QLatin1String("&&"));
                check(worksheet_set_header(ws, c8(QStringLiteral("&C") + h.left(200))));
            }
            check(worksheet_set_footer(ws, c8(QStringLiteral("&C第 &P 页,共 &N 页"))));
        }
        for (const ListValidation& v : s.lists) {
            lxw_data_validation dv{};
            dv.ignore_blank = LXW_VALIDATION_ON;
            dv.dropdown = LXW_VALIDATION_ON;
            // A name the list lacks may still be typed: the import offers to add it.
            dv.show_error = LXW_VALIDATION_ON;
            dv.error_type = LXW_VALIDATION_ERROR_TYPE_WARNING;
            // Measures UTF-8 bytes, which is stricter than counting characters. Sixteen names of
            // five Chinese characters make 240 bytes plus 15 commas, 255, and stay inline; a
            // seventeenth gives 271 and moves the list to the hidden sheet. A value with a comma
            // or quote goes there too, as a comma would split it in two.
            const QString joined = v.values.join(QLatin1Char(','));
            bool plain = joined.toUtf8().size() <= 255;
            for (const QString& value : v.values)
                if (value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('"')))
                    plain = false;
            // Lives outside the branch because dv points into it until the validation call below.
            // data() is taken after the last push_back, since growth could move the array.
            std::vector<char*> values;
            if (plain) {
                dv.validate = LXW_VALIDATION_TYPE_LIST;
                for (const QString& value : v.values)
                    values.push_back(const_cast<char*>(c8(value)));
                values.push_back(nullptr);
                dv.value_list = values.data();
            } else {
                // The list's index is also its column on the hidden sheet, and the formula and the
                // later writing loop must agree on it.
                const int column = static_cast<int>(longLists.size());
                longLists.append({QStringLiteral("列表"), column, v.values});
                QString letters;
                // Turns the index into column letters: 0 gives A and 25 gives Z. For 26, n is 27
                // and yields A, then n is 1 and yields A again, so the result is AA.
                for (int n = column + 1; n > 0; n = (n - 1) / 26)
                    letters.prepend(QChar(static_cast<char16_t>(u'A' + (n - 1) % 26)));
                dv.validate = LXW_VALIDATION_TYPE_LIST_FORMULA;
                dv.value_formula = const_cast<char*>(
                    c8(QStringLiteral("=列表!$%1$1:$%1$%2").arg(letters).arg(v.values.size())));
            }
            check(worksheet_data_validation_range(
                ws, static_cast<lxw_row_t>(v.firstRow + offset), static_cast<lxw_col_t>(v.column),
                static_cast<lxw_row_t>(v.lastRow + offset), static_cast<lxw_col_t>(v.column), &dv));
        }
        if (!s.title.isEmpty()) {
            // The library refuses to merge a single cell, so a sheet of one column gets its title
            // as an ordinary string. The title comes before the rows because row 0 must be written
            // first.
            if (width > 1)
                check(worksheet_merge_range(ws, 0, 0, 0, static_cast<lxw_col_t>(width - 1),
                                            c8(s.title), titleFormat));
            else
                check(worksheet_write_string(ws, 0, 0, c8(s.title), titleFormat));
            check(worksheet_set_row(ws, 0, 24, nullptr));
        }
        for (int r = 0; r < s.rows.size() && failure.isEmpty(); ++r) {
            const QVariantList& row = s.rows.at(r);
            const auto rr = static_cast<lxw_row_t>(r + offset);
            for (int c = 0; c < row.size(); ++c) {
                const QVariant& v = row.at(c);
                if (v.isNull()) continue;
                lxw_error e = LXW_NO_ERROR;
                const auto cc = static_cast<lxw_col_t>(c);
                const int type = v.typeId();
                // Compares r with headerRow without the offset, because both count rows within
                // s.rows and not on the sheet.
                lxw_format* f =
                    r == s.headerRow
                        ? bold
                        : formats.value(c, s.textColumns.contains(c) ? textFormat : nullptr);
                // Only these types become numbers. Strings go out as strings, so "007" keeps its
                // zeros and a text starting with "=" is not taken for a formula, with no need for
                // the apostrophe used in CSV.
                if (type == QMetaType::Double || type == QMetaType::Int ||
                    type == QMetaType::LongLong) {
                    e = worksheet_write_number(ws, rr, cc, v.toDouble(), f);
                } else {
                    const QString text = v.toString();
                    if (text.size() > kMaxXlsxString) {
                        failure = QStringLiteral("工作表 %1 第 %2 行有超过 32767 个字符的单元格,"
                                                 "xlsx 文件容纳不下,请导出为 CSV")
                                      .arg(s.name)
                                      .arg(r + 1);
                        // Leaves only the cell loop; the filled failure text then ends the row
                        // loop and the sheet loop.
                        break;
                    }
                    const QByteArray utf8 = text.toUtf8();
                    e = worksheet_write_string(ws, rr, cc, utf8.constData(), f);
                }
                if (e != LXW_NO_ERROR) {
                    failure =
                        QStringLiteral("写入 xlsx 失败: ") + QString::fromUtf8(lxw_strerror(e));
                    break;
                }
            }
            // Reports once per 256 rows, counted across the sheets, to keep progress calls cheap.
            if ((++done & 0xFF) == 0) Report(progress, done, total);
        }
        if (!failure.isEmpty()) break;
    }
    if (failure.isEmpty() && !longLists.isEmpty()) {
        lxw_worksheet* ws = workbook_add_worksheet(wb, c8(QStringLiteral("列表")));
        if (!ws) {
            failure = QStringLiteral("无法添加工作表 列表");
        } else {
            // Rows are written in order (constant memory): row by row across the lists.
            int longest = 0;
            for (const LongList& l : std::as_const(longLists))
                longest = std::max(longest, static_cast<int>(l.values.size()));
            // Lists of different length share the sheet, so a column simply ends once its list has
            // no value for row r.
            for (int r = 0; r < longest && failure.isEmpty(); ++r)
                for (const LongList& l : std::as_const(longLists))
                    if (r < l.values.size())
                        check(worksheet_write_string(ws, static_cast<lxw_row_t>(r),
                                                     static_cast<lxw_col_t>(l.column),
                                                     l.values.at(r).toUtf8().constData(), nullptr));
            worksheet_hide(ws);
        }
    }
    // Closing also frees the workbook, so it must run after a failure as well. An earlier failure
    // keeps its own message, being the actual cause.
    const lxw_error closed = workbook_close(wb);
    if (failure.isEmpty() && closed != LXW_NO_ERROR)
        failure = QStringLiteral("无法写入文件 ") + path + QStringLiteral(": ") +
                  (closed == LXW_ERROR_CREATING_XLSX_FILE || closed == LXW_ERROR_CREATING_TMPFILE
                       ? QStringLiteral("无法创建文件(文件夹不存在、没有写入权限或磁盘已满)")
                       : QStringLiteral("磁盘已满或无法写入")) +
                  QStringLiteral("(原有的文件没有改动)");
    if (!failure.isEmpty()) {
        QFile::remove(temp);
        throw ExchangeError(failure);
    }
    // Reached only with the workbook closed without error, so an unfinished file never takes the
    // place of the old one.
    if (!Replace(temp, path)) {
        QFile::remove(temp);
        throw ExchangeError(QStringLiteral("无法写入文件: ") + path);
    }
    Report(progress, total, total);
}

// Returns the paths written. An .xlsx holds the whole book, while CSV needs one file per sheet:
// marks.csv with the sheets 成绩, 一班 and 题目统计 gives marks.csv, marks-一班.csv and marks-题目统计.csv.
// Files finished before a later one fails stay in place. Titles, widths, formats and choice lists
// have no counterpart in CSV and are left out.
QStringList SaveBook(const QString& path, const OutBook& book, const Progress& progress,
                     CsvEncoding encoding) {
    const QFileInfo info(path);
    // Lower case, so "MARKS.XLSX" is accepted as well.
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("xlsx")) {
        WriteXlsx(path, book, progress);
        return {path};
    }
    if (suffix != QLatin1String("csv"))
        throw ExchangeError(QStringLiteral("不支持的文件类型「.") + suffix +
                            QStringLiteral("」,请使用 .xlsx 或 .csv"));
    QStringList written;
    for (int i = 0; i < book.size(); ++i) {
        const OutSheet& s = book.at(i);
        // A class name may hold what no file name takes ("../", "/").
        const QString file =
            i == 0 ? path
                   : info.dir().filePath(info.completeBaseName() + QLatin1Char('-') +
                                         SafeName(s.name, 80) + QStringLiteral(".csv"));
        QVector<QStringList> rows;
        rows.reserve(s.rows.size());
        for (const QVariantList& row : s.rows) {
            QStringList cells;
            // Only strings are guarded. A number such as -5 also begins with "-", but an
            // apostrophe would turn it into text.
            for (const QVariant& v : row)
                cells.append(v.typeId() == QMetaType::QString ? FormulaGuarded(v.toString())
                                                              : CellText(v));
            rows.append(cells);
        }
        WriteWhole(file, WriteCsv(rows, encoding));
        written.append(file);
        Report(progress, i + 1, book.size());
    }
    return written;
}

} // namespace qorvel::exchange
