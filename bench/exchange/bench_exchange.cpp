// Exchange figures: importing a 30,000-question .csv and .xlsx (read, check,
// write in one transaction) against a bare insert of the same rows in one
// transaction, and exporting the marks of 500 students. The .csv import and
// the bare insert take turns over several rounds, each into a new database,
// after one round that warms the caches; the medians are shown.
//
//   bench_exchange [questions] [students] [--no-xlsx] [--rounds N]

#include "data/currentdb.h"
#include "data/schema.h"
#include "data/sqlutil.h"
#include "exchange/connection.h"
#include "exchange/csv.h"
#include "exchange/exporter.h"
#include "exchange/importer.h"
#include "support/figures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qorvel;
using namespace qorvel::exchange;

using qorvel::bench::Median;

namespace {

double Ms(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// The braces make the QSqlDatabase handle go out of scope before removeDatabase, because Qt
// complains and breaks queries when a connection is removed while a handle to it still exists. The
// connection name is the same on each call, so it has to be gone before the next database is made.
QString NewDatabase(const QTemporaryDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    {
        QSqlDatabase db = OpenSqliteConnection(path, QStringLiteral("bench-create"));
        CreateSchema(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-create"));
    return path;
}

// Row 0 holds the column headings, so n questions give n + 1 rows. BareInsert skips that row and
// Import subtracts it when counting.
QVector<QStringList> QuestionRows(int n) {
    QVector<QStringList> rows;
    rows.append({"题目类型", "题目", "答案", "A", "B", "C", "D", "难易度", "类型"});
    for (int i = 0; i < n; ++i)
        rows.append({"选择题",
                     QStringLiteral("第 %1 题: 下列关于计算机存储器的说法,哪一项是正确的?").arg(i),
                     "A", QStringLiteral("选项甲 %1").arg(i), "选项乙", "选项丙", "选项丁", "一般",
                     "计算机应用"});
    return rows;
}

// The same rows straight into the table, one prepared statement, one transaction.
double BareInsert(const QString& path, const QVector<QStringList>& rows) {
    FileConnection db(path);
    QElapsedTimer t;
    // The clock starts with the connection already open and is read after the transaction returns,
    // so the commit counts and the opening does not.
    t.start();
    db.transaction([&] {
        QSqlQuery q(db.database());
        q.prepare(
            QStringLiteral("INSERT INTO [选择题] ([题目],[答案],[A],[B],[C],[D],[难易度],[类型]) "
                           "VALUES (?,?,?,?,?,?,?,?)"));
        // Starts at 1 to pass over the headings. Column 0, the question kind, is not bound because
        // the statement already names the table of that kind.
        for (int r = 1; r < rows.size(); ++r) {
            const QStringList& row = rows.at(r);
            ExecBound(q, {row.at(1), row.at(2), row.at(3), row.at(4), row.at(5), row.at(6),
                          row.at(7), row.at(8)});
        }
        q.finish();
    });
    return Ms(t);
}

// Times the whole way from file to table: reading, loading what the database already holds,
// checking and writing. The reading time goes to readMs and is also part of the returned total, so
// the two must not be added up.
double Import(const QString& path, const QString& file, double* readMs) {
    FileConnection db(path);
    QElapsedTimer t;
    t.start();
    const Workbook book = ReadWorkbook(file);
    *readMs = Ms(t);
    const ImportPlan plan =
        PlanImport(Target::Questions, book, LoadExisting(db, Target::Questions));
    WritePlan(db, plan);
    // A refused row would leave the import with less to write than the bare insert, and the ratio
    // would mean little. The run only warns on stderr and goes on.
    if (plan.accepted() != book.first().rows.size() - 1) std::fprintf(stderr, "rows refused!\n");
    return Ms(t);
}

// Stores one paper and an answer to each of its questions for each student, all in one
// transaction. With 500 students and 40 questions that makes 20,000 log rows.
void SeedMarks(const QString& path, int students, int questions) {
    FileConnection db(path);
    db.transaction([&] {
        QSqlQuery paper(db.database());
        paper.prepare(QStringLiteral("INSERT INTO 试卷 VALUES ('期末', ?, ?, 5, '全部')"));
        QSqlQuery student(db.database());
        student.prepare(
            QStringLiteral("INSERT INTO 学生 (考号, 名称, 班级) VALUES (?, ?, '一班')"));
        QSqlQuery log(db.database());
        log.prepare(
            QStringLiteral("INSERT INTO 试卷Log (试卷名称, 题目类型, 题目编号, 题目分值, 类型, "
                           "学生ID, 答案, 得分) VALUES ('期末', ?, ?, 5, '全部', ?, 'x', ?)"));
        // Even q gives 选择题 and odd q gives 简答题, numbered q + 1, so q = 0, 1, 2 become 选择题 1, 简答题
        // 2, 选择题 3. The log rows below repeat this rule and must change along with it, or the
        // answers would no longer match the paper.
        for (int q = 0; q < questions; ++q)
            ExecBound(paper, {q % 2 ? QStringLiteral("简答题") : QStringLiteral("选择题"), q + 1});
        for (int s = 0; s < students; ++s) {
            // Pads to eight digits after 1001, so s = 7 gives 100100000007 and the number keeps
            // twelve digits.
            const QString exam = QStringLiteral("1001%1").arg(s, 8, 10, QLatin1Char('0'));
            ExecBound(student, {exam, QStringLiteral("学生%1").arg(s)});
            // The mark (s + q) % 6 runs from 0 to 5 and so stays within the question's 5 points;
            // student 3 on q = 4 gets 7 % 6 = 1.
            for (int q = 0; q < questions; ++q)
                ExecBound(log, {q % 2 ? QStringLiteral("简答题") : QStringLiteral("选择题"), q + 1,
                                exam, QString::number((s + q) % 6)});
        }
    });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    // removeAll returns how many it took out, so zero means the flag was not given. Taking it out
    // also keeps it from being read as a positional number below.
    const bool xlsx = args.removeAll(QStringLiteral("--no-xlsx")) == 0;
    int rounds = 5;
    if (const qsizetype at = args.indexOf(QStringLiteral("--rounds"));
        at >= 0 && at + 1 < args.size()) {
        // A zero or unreadable number becomes 1, since the medians and the smallest and largest
        // ratio need at least one measured round.
        rounds = qMax(1, args.at(at + 1).toInt());
        args.remove(at, 2);
    }
    const int n = args.value(0, QStringLiteral("30000")).toInt();
    const int students = args.value(1, QStringLiteral("500")).toInt();
    QTemporaryDir dir;

    const QVector<QStringList> rows = QuestionRows(n);
    const QString csv = dir.filePath(QStringLiteral("bank.csv"));
    {
        QFile f(csv);
        f.open(QIODevice::WriteOnly);
        f.write(WriteCsv(rows));
    }
    std::vector<double> bareRuns, csvRuns, readRuns, ratios;
    // Runs rounds + 1 times, because round 0 does the full work but its times are dropped.
    for (int round = 0; round <= rounds; ++round) {
        const QString tag = QString::number(round);
        const double bareMs =
            BareInsert(NewDatabase(dir, QStringLiteral("bare%1.mdb").arg(tag)), rows);
        double readMs = 0;
        const double importMs =
            Import(NewDatabase(dir, QStringLiteral("csv%1.mdb").arg(tag)), csv, &readMs);
        QFile::remove(dir.filePath(QStringLiteral("bare%1.mdb").arg(tag)));
        QFile::remove(dir.filePath(QStringLiteral("csv%1.mdb").arg(tag)));
        if (round == 0) continue; // the warming round
        bareRuns.push_back(bareMs);
        csvRuns.push_back(importMs);
        readRuns.push_back(readMs);
        // The ratio is taken within the round, so the printed median ratio need not equal the
        // quotient of the two printed medians.
        ratios.push_back(importMs / bareMs);
    }
    const double bare = Median(bareRuns);
    std::printf(
        "bare insert of %d questions, one transaction: %8.1f ms (median of %d warm rounds)\n", n,
        bare, rounds);
    std::printf("import .csv  (read %6.1f ms):             %8.1f ms  ratio %.2f (%.2f-%.2f)\n",
                Median(readRuns), Median(csvRuns), Median(ratios),
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    // Shows the figures so far before the slower .xlsx part begins.
    std::fflush(stdout);
    double read = 0;
    if (xlsx) {
        OutBook book(1);
        book[0].name = QStringLiteral("试题");
        for (const QStringList& r : rows) {
            QVariantList cells;
            for (const QString& c : r)
                cells.append(c);
            book[0].rows.append(cells);
        }
        const QString file = dir.filePath(QStringLiteral("bank.xlsx"));
        QElapsedTimer t;
        t.start();
        WriteXlsx(file, book);
        std::printf("write .xlsx of %d questions:              %8.1f ms\n", n, Ms(t));
        // This import runs once, and its ratio is set against the median of the bare inserts.
        const double xlsxMs = Import(NewDatabase(dir, QStringLiteral("xlsx.mdb")), file, &read);
        std::printf("import .xlsx (read %6.1f ms, LibreOffice): %8.1f ms  ratio %.2f\n", read,
                    xlsxMs, xlsxMs / bare);
    }

    const int questions = 40;
    const QString marks = NewDatabase(dir, QStringLiteral("marks.mdb"));
    SeedMarks(marks, students, questions);
    FileConnection db(marks);
    for (const char* suffix : {"xlsx", "csv"}) {
        QElapsedTimer t;
        t.start();
        const OutBook book = MarkBook(db, QStringLiteral("期末"));
        // The clock keeps running after this reading, so the total printed below contains the
        // sheet time as well as the saving.
        const double built = Ms(t);
        SaveBook(dir.filePath(QStringLiteral("marks.") + QLatin1String(suffix)), book);
        std::printf("export marks, %d students x %d questions, .%-4s: %6.1f ms (sheet %.1f ms)\n",
                    students, questions, suffix, Ms(t), built);
    }
    return 0;
}
