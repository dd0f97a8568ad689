// Times a random paper generation against the plainest means of doing the
// same work: one transaction inserting the chosen rows with one prepared
// statement, through plain sqlite3 calls. The last figure is the click as a
// user has it, in a file already holding 2,000 papers: the name check, the
// generation and the main window's list refilled, against the plain insert
// plus the catalogue read with plain sqlite3 calls into the same items.
//   bench_compose [runs]

#include "app/hub.h"
#include "base/desktop.h"
#include "base/settings.h"
#include "base/signin.h"
#include "data/currentdb.h"
#include "data/schema.h"
#include "main/register.h"
#include "papers/compose/composition.h"
#include "support/figures.h"
#include "support/plainlist.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

using namespace qorvel;

using qorvel::bench::Median;

namespace {

void Exec(QSqlQuery& q) {
    if (!q.exec()) {
        std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
        std::exit(1);
    }
}

// A bank of perKind questions for each kind in kinds, in a fresh Data.mdb.
void MakeBank(const QString& folder, const QStringList& kinds, int perKind) {
    const QString path = folder + QStringLiteral("Data.mdb");
    {
        QSqlDatabase db = OpenSqliteConnection(path, QStringLiteral("bench-setup"));
        CreateSchema(db);
        QSqlQuery(db).exec(QStringLiteral("BEGIN"));
        const QStringList levels{QStringLiteral("困难"), QStringLiteral("容易"),
                                 QStringLiteral("一般")};
        for (const QString& kind : kinds) {
            QSqlQuery q(db);
            q.prepare(
                QStringLiteral("Insert Into [%1] (题目, 难易度, 类型) Values (?, ?, ?)").arg(kind));
            for (int i = 0; i < perKind; ++i) {
                q.bindValue(0, QStringLiteral("%1 第%2题: 请根据下面的材料回答问题,并说明理由。")
                                   .arg(kind)
                                   .arg(i)
                                   .repeated(3));
                q.bindValue(1, levels[i % 3]);
                q.bindValue(2, QStringLiteral("类型%1").arg(i % 7));
                Exec(q);
            }
        }
        // A bank that has lived: some questions deleted, leaving gaps.
        for (const QString& kind : kinds)
            QSqlQuery(db).exec(QStringLiteral("Delete From [%1] Where ID %% 97 = 0").arg(kind));
        for (const QString& kind : kinds) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral(
                          "Insert Into [%1] (题目, 难易度, 类型) Values ('补充', '一般', '类型1')")
                          .arg(kind));
            for (int i = 0; i < perKind / 97 + 1; ++i)
                Exec(q);
            QSqlQuery(db).exec(
                QStringLiteral("Delete From [%1] Where ID In (Select ID From [%1] Order By ID Desc "
                               "Limit (Select Count(*) - %2 From [%1]))")
                    .arg(kind)
                    .arg(perKind));
        }
        QSqlQuery(db).exec(QStringLiteral("COMMIT"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-setup"));
}

// Without a name: every paper. The papers a school already has stay when
// only the measured paper is removed.
void ClearPapers(const QString& name = QString()) {
    if (name.isNull())
        CurrentDb().ExeSql(QStringLiteral("Delete From 试卷"));
    else
        CurrentDb().ExeSql(QStringLiteral("Delete From 试卷 Where 试卷名称=?"), {name});
}

// Papers of 50 rows each, as a school's bank has them after a few years.
void AddPapers(int papers) {
    CurrentDb().Transaction([&] {
        QSqlQuery q(CurrentDb().connection());
        q.prepare(QStringLiteral("Insert Into 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, 类型) "
                                 "Values (?, ?, ?, 2, ?)"));
        for (int p = 0; p < papers; ++p)
            for (const QString& kind : KindNames())
                for (int n = 1; n <= 10; ++n) {
                    q.bindValue(0, QStringLiteral("旧卷%1").arg(p, 5, 10, QLatin1Char('0')));
                    q.bindValue(1, kind);
                    q.bindValue(2, n);
                    q.bindValue(3, p % 3 ? QStringLiteral("类型%1").arg(p % 7)
                                         : QStringLiteral("全部"));
                    Exec(q);
                }
    });
}

struct Figures {
    double generate = 0;
    double baseline = 0;
};

// The paper's rows written the plainest way, on a connection of its own.
class PlainInsert {
public:
    explicit PlainInsert(const QString& path) {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(m_db, 5000);
        sqlite3_prepare_v2(m_db,
                           "INSERT INTO 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, 类型) "
                           "VALUES (?, ?, ?, ?, ?)",
                           -1, &m_insert, nullptr);
    }
    ~PlainInsert() {
        sqlite3_finalize(m_insert);
        sqlite3_close(m_db);
    }
    PlainInsert(const PlainInsert&) = delete;
    PlainInsert& operator=(const PlainInsert&) = delete;

    template <class Rows> void write(const QString& name, const Rows& rows) {
        sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        const QByteArray paper = name.toUtf8();
        const QByteArray all = QStringLiteral("全部").toUtf8();
        for (const auto& r : rows) {
            const QByteArray kind = r.kind.toUtf8();
            sqlite3_bind_text(m_insert, 1, paper.constData(), int(paper.size()), SQLITE_STATIC);
            sqlite3_bind_text(m_insert, 2, kind.constData(), int(kind.size()), SQLITE_STATIC);
            sqlite3_bind_int(m_insert, 3, r.id);
            sqlite3_bind_int(m_insert, 4, 2);
            sqlite3_bind_text(m_insert, 5, all.constData(), int(all.size()), SQLITE_STATIC);
            if (sqlite3_step(m_insert) != SQLITE_DONE) {
                std::fprintf(stderr, "%s\n", sqlite3_errmsg(m_db));
                std::exit(1);
            }
            sqlite3_reset(m_insert);
        }
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
};

Figures Measure(const QHash<QString, int>& counts, int runs, bool asClicked = false) {
    std::vector<double> gen, base;
    std::mt19937 rng(12345);
    const QString path = CurrentDb().path();
    PlainInsert plainInsert(path);
    std::unique_ptr<PlainPaperList> plainList;
    if (asClicked) plainList = std::make_unique<PlainPaperList>(path);
    for (int run = 0; run < runs; ++run) {
        const QString name = QStringLiteral("试卷%1").arg(run);
        RandomPaper::Request request{name, QStringLiteral("全部"), counts, {}};
        for (auto it = counts.begin(); it != counts.end(); ++it)
            request.scores.insert(it.key(), 2);

        ClearPapers(asClicked ? name : QString());
        QElapsedTimer t;
        t.start();
        RandomPaper paper(request);
        // What the window does: the name check, then one transaction that
        // checks the bank and writes the paper (then the list refilled).
        if (paper.NameUsed() || paper.Generate() != RandomPaper::Outcome::Generated) {
            std::fprintf(stderr, "bank does not serve the request\n");
            std::exit(1);
        }
        if (asClicked) MainWindow()->ListViewLoadData();
        gen.push_back(double(t.nsecsElapsed()) / 1e6);

        // The same rows, chosen beforehand, written the cheapest way.
        struct Row {
            QString kind;
            int id;
        };
        std::vector<Row> rows;
        for (auto it = paper.placed().begin(); it != paper.placed().end(); ++it)
            for (int id : it.value())
                rows.push_back({it.key(), id});
        std::shuffle(rows.begin(), rows.end(), rng);
        ClearPapers(asClicked ? name : QString());
        t.restart();
        plainInsert.write(name, rows);
        if (asClicked) plainList->refill();
        base.push_back(double(t.nsecsElapsed()) / 1e6);
        if (asClicked) ClearPapers(name);
    }
    if (!asClicked) ClearPapers();
    return {Median(gen), Median(base)};
}

void Report(const char* what, const Figures& f) {
    std::printf("%s\n  generate %8.2f ms   baseline %8.2f ms   extra %6.2f ms   ratio %5.2f\n",
                what, f.generate, f.baseline, f.generate - f.baseline, f.generate / f.baseline);
}

void UseBank(QTemporaryDir& dir) {
    clsCurrentDb::reset();
    SetAppFolderForTesting(dir.path() + QStringLiteral("/"));
    CurrentDb();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallProductionDesktop();
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 7;

    QTemporaryDir small, large;
    MakeBank(small.path() + QStringLiteral("/"), {QStringLiteral("选择题")}, 5000);
    MakeBank(large.path() + QStringLiteral("/"), KindNames(), 6000);
    std::printf("databases in %s, median of %d runs\n", qPrintable(QDir::tempPath()), runs);

    UseBank(small);
    Report("every question of a 5,000-question kind (5,000 rows)",
           Measure({{QStringLiteral("选择题"), 5000}}, runs));

    UseBank(large);
    QHash<QString, int> hundred;
    for (const QString& kind : KindNames())
        hundred.insert(kind, 100);
    Report("100 of each kind of a 30,000-question bank (500 rows)", Measure(hundred, runs));

    // The same click among 2,000 papers, the main list refilled after it.
    RegisterMainWindows();
    SignIn().roleCode = QStringLiteral("1");
    AddPapers(2000);
    (void)MainWindow();
    Report("the same among 2,000 papers, main list refilled (click as a user has it)",
           Measure(hundred, runs, true));

    clsCurrentDb::reset();
    SetAppFolderForTesting(QString());
    return 0;
}
