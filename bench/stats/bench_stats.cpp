// The statistics of a paper sat by 2,000 students, 100 questions each
// (200,000 answer records), against one plain pass over the same answer rows
// with plain sqlite3 calls: the statement the statistics read, stepped, every
// column of every row taken (texts as UTF-8, as a plain program reads them).
// Rounds alternate between the two so both meet the same load; medians.
//   bench_stats [--students 2000] [--questions 100] [--rounds 11]
// Instruction counts, apart from the machine's load:
//   valgrind --tool=callgrind --toggle-collect='*MeasuredStatistics*' bench_stats --rounds 1
//   valgrind --tool=callgrind --toggle-collect='*MeasuredPlainPass*' bench_stats --rounds 1

#include "base/settings.h"
#include "data/currentdb.h"
#include "data/marks.h"
#include "data/schema.h"
#include "exams/statistics.h"
#include "support/figures.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qorvel;

using qorvel::bench::Median;

namespace {

const QString kPaper = QStringLiteral("期末考试");

void Exec(QSqlQuery& q) {
    if (!q.exec()) {
        std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
        std::exit(1);
    }
}

// A paper of `questions` questions spread over the five kinds; each student
// answers them in paper order (the way the exam window submits), so the
// records of all students interleave in the file the way a crowd leaves
// them; about one mark in fifty is still missing.
void MakeDatabase(const QString& path, int students, int questions) {
    QSqlDatabase db = OpenSqliteConnection(path, QStringLiteral("bench-setup"));
    CreateSchema(db);
    QSqlQuery(db).exec(QStringLiteral("BEGIN"));
    QSqlQuery row(db);
    row.prepare(QStringLiteral("INSERT INTO 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, 类型) "
                               "VALUES (?, ?, ?, ?, '全部')"));
    struct Q {
        QString kind;
        int number;
        int points;
    };
    std::vector<Q> paper;
    for (int i = 0; i < questions; ++i) {
        const QString kind = KindNames().at(i % 5);
        const Q q{kind, i / 5 + 1, i % 5 < 2 ? 2 : 5};
        paper.push_back(q);
        row.addBindValue(kPaper);
        row.addBindValue(q.kind);
        row.addBindValue(q.number);
        row.addBindValue(q.points);
        Exec(row);
    }
    QSqlQuery student(db);
    student.prepare(QStringLiteral("INSERT INTO 学生 (班级, 考号, 名称) VALUES (?, ?, ?)"));
    for (int s = 0; s < students; ++s) {
        student.addBindValue(QStringLiteral("%1班").arg(s % 40 + 1));
        student.addBindValue(QStringLiteral("1001%1").arg(s + 1, 8, 10, QLatin1Char('0')));
        student.addBindValue(QStringLiteral("学生%1").arg(s + 1));
        Exec(student);
    }
    QSqlQuery answer(db);
    answer.prepare(
        QStringLiteral("INSERT INTO 试卷Log (试卷名称, 题目类型, 题目编号, 题目分值, 类型, "
                       "学生ID, 答案, 得分) VALUES (?, ?, ?, ?, '全部', ?, ?, ?)"));
    QRandomGenerator rng(20260101);
    std::vector<double> ability(students);
    for (double& a : ability)
        a = rng.generateDouble();
    for (const Q& q : paper)
        for (int s = 0; s < students; ++s) {
            answer.addBindValue(kPaper);
            answer.addBindValue(q.kind);
            answer.addBindValue(q.number);
            answer.addBindValue(q.points);
            answer.addBindValue(QStringLiteral("1001%1").arg(s + 1, 8, 10, QLatin1Char('0')));
            answer.addBindValue(QStringLiteral("考生的答案第%1题").arg(q.number));
            QVariant mark;
            if (rng.bounded(50) != 0) {
                const double share = std::min(1.0, ability[s] * 0.8 + rng.generateDouble() * 0.4);
                mark = QString::number(std::floor(share * q.points * 2) / 2);
            }
            answer.addBindValue(mark);
            Exec(answer);
        }
    QSqlQuery(db).exec(QStringLiteral("COMMIT"));
    db.close();
}

// The plain pass: the statement stepped with sqlite3 calls, every value
// taken. Returns a sum of what was read, so nothing is left out.
long long PlainPass(sqlite3* h, const QByteArray& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql.constData(), static_cast<int>(sql.size()), &st, nullptr) !=
        SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(h));
        std::exit(1);
    }
    const QByteArray paper = kPaper.toUtf8();
    sqlite3_bind_text(st, 1, paper.constData(), static_cast<int>(paper.size()), SQLITE_STATIC);
    long long seen = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c : {0, 1, 3}) {
            const unsigned char* text = sqlite3_column_text(st, c);
            seen += sqlite3_column_bytes(st, c) + (text != nullptr ? text[0] : 0);
        }
        seen += sqlite3_column_int64(st, 2) + sqlite3_column_int64(st, 4);
    }
    sqlite3_finalize(st);
    return seen;
}

// What is measured, apart, so callgrind can count each alone.
[[gnu::noinline]] PaperStatistics MeasuredStatistics(const QSqlDatabase& db) {
    return PaperStatisticsOf(db, kPaper, 60);
}
[[gnu::noinline]] long long MeasuredPlainPass(sqlite3* h, const QByteArray& sql) {
    return PlainPass(h, sql);
}

double Ms(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

QString LoadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The statistics of one paper against a plain sqlite3 pass over its answer rows."));
    parser.addHelpOption();
    const QCommandLineOption studentsOpt(QStringLiteral("students"),
                                         QStringLiteral("Students who sat the paper."),
                                         QStringLiteral("n"), QStringLiteral("2000"));
    const QCommandLineOption questionsOpt(QStringLiteral("questions"),
                                          QStringLiteral("Questions of the paper."),
                                          QStringLiteral("n"), QStringLiteral("100"));
    const QCommandLineOption roundsOpt(QStringLiteral("rounds"),
                                       QStringLiteral("Rounds of each (median reported)."),
                                       QStringLiteral("n"), QStringLiteral("11"));
    parser.addOptions({studentsOpt, questionsOpt, roundsOpt});
    parser.process(app);
    const int students = std::max(1, parser.value(studentsOpt).toInt());
    const int questions = std::max(1, parser.value(questionsOpt).toInt());
    const int rounds = std::max(1, parser.value(roundsOpt).toInt());

    QTemporaryDir dir;
    SetAppFolderForTesting(dir.path());
    const QString path = dir.filePath(QStringLiteral("Data.mdb"));
    MakeDatabase(path, students, questions);
    std::printf("%d students x %d questions: %d answer records; load before: %s\n", students,
                questions, students * questions, qPrintable(LoadAverage()));

    // The program's connection, as the window and the tool open the file.
    const QSqlDatabase db = OpenOurDatabase(path, QStringLiteral("bench-stats"));
    sqlite3* plain = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &plain, SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return 1;
    }
    const QByteArray sql = PaperMarksStatement().toUtf8();

    // One of each first: the file's pages in the cache for both.
    PlainPass(plain, sql);
    PaperStatistics stats = PaperStatisticsOf(db, kPaper, 60);

    QStringList ids;
    for (int s = 0; s < students; ++s)
        ids << QStringLiteral("1001%1").arg(s + 1, 8, 10, QLatin1Char('0'));
    std::vector<double> ours, base, readOnly, ratios, classTimes;
    long long seen = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        stats = MeasuredStatistics(db);
        const double a = Ms(t);
        t.restart();
        seen += MeasuredPlainPass(plain, sql);
        const double b = Ms(t);
        t.restart();
        int rows = 0;
        ForEachPaperMark(db, kPaper, [&](const PaperMarkRow&) { ++rows; });
        readOnly.push_back(Ms(t));
        t.restart();
        const auto classes = StudentClasses(db, ids);
        classTimes.push_back(Ms(t));
        ours.push_back(a);
        base.push_back(b);
        ratios.push_back(a / b);
    }
    sqlite3_close(plain);

    std::printf("statistics (read, classes, figures): median %.1f ms (%.1f to %.1f)\n",
                Median(ours), *std::min_element(ours.begin(), ours.end()),
                *std::max_element(ours.begin(), ours.end()));
    std::printf("plain sqlite3 pass over the rows:    median %.1f ms (%.1f to %.1f)\n",
                Median(base), *std::min_element(base.begin(), base.end()),
                *std::max_element(base.begin(), base.end()));
    std::printf("the rows alone, as the figures read them: median %.1f ms\n", Median(readOnly));
    std::printf("the students' classes alone:       median %.1f ms\n", Median(classTimes));
    std::printf("ratio, round by round: median %.2f (%.2f to %.2f); of the medians: %.2f\n",
                Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), Median(ours) / Median(base));
    std::printf("load after: %s on %d cores\n", qPrintable(LoadAverage()),
                QThread::idealThreadCount());
    std::printf("(%d sat, %d counted, alpha %s, %d values read)\n", stats.sat, stats.whole.students,
                qPrintable(FigureText(stats.whole.alpha, 3)), static_cast<int>(seen % 1000));
    return 0;
}
