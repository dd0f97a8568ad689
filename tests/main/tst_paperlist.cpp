// The main window's paper list: read from the file's catalogue of groups, or
// on a file made before it by jumping through the (name, category) index from
// group to group; its rows and their order must be the grouping's, for every
// role, on awkward names and categories, through every change to the papers,
// and a file without either must still list its papers.

#include "base/signin.h"
#include "data/currentdb.h"
#include "main/paperlist.h"
#include "support/testenv.h"

#include <QRandomGenerator>
#include <QtTest>

#include <memory>

using namespace qorvel;
using qorvel::test::TestEnv;

namespace {

// Values as stored: QVariant() is NULL, a QByteArray a blob.
struct Row {
    QVariant name;
    QVariant kind;
};
using Rows = QList<Row>;

// A row as text that tells NULL from empty text.
QString Show(const QVariantList& row) {
    QStringList cells;
    for (const QVariant& v : row)
        cells << (v.isNull() ? QStringLiteral("<null>")
                             : QString::fromLatin1(v.typeName()) + QLatin1Char('\'') +
                                   v.toString() + QLatin1Char('\''));
    return cells.join(QLatin1Char('|'));
}
QStringList Show(const QList<QVariantList>& rows) {
    QStringList out;
    for (const QVariantList& r : rows)
        out << Show(r);
    return out;
}
// PaperRowsFor hands out text; a NULL comes as empty text.
QStringList ShowAsText(const QList<QVariantList>& rows) {
    QStringList out;
    for (const QVariantList& r : rows)
        out << r.value(0).toString() + QLatin1Char('|') + r.value(1).toString();
    return out;
}
QStringList Show(const QList<PaperRow>& rows) {
    QStringList out;
    for (const PaperRow& r : rows)
        out << r.name + QLatin1Char('|') + r.kind;
    return out;
}

// Rows drawn from a small set of names and categories that collide in every
// way the comparison can: NULL, '', letter case, shared beginnings.
Rows Mixed(quint32 seed, int count) {
    const QList<QVariant> names{QVariant(), QString(""), "a",     "A",    "ab",    "AB",
                                "aB",       "abc",       "a b",   "试卷", "试卷1", "试卷10",
                                "试卷2",    "Ärger",     "ärger", "z"};
    const QList<QVariant> kinds{QVariant(), QString(""), "全部", "x", "X", "y", "类A", "类a"};
    QRandomGenerator random(seed);
    Rows rows;
    for (int i = 0; i < count; ++i)
        rows << Row{names.at(int(random.bounded(quint32(names.size())))),
                    kinds.at(int(random.bounded(quint32(kinds.size()))))};
    return rows;
}

} // namespace

Q_DECLARE_METATYPE(Rows)

class TestPaperList : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> env;

    void fill(const Rows& rows) {
        int n = 0;
        for (const Row& r : rows)
            env->exec(
                QStringLiteral("INSERT INTO 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, 类型) "
                               "VALUES (?, '选择题', ?, 5, ?)"),
                {r.name, ++n, r.kind});
    }
    void dropCatalogue() {
        for (const char* trigger : {"试卷目录_增", "试卷目录_删", "试卷目录_改"})
            env->exec(QStringLiteral("DROP TRIGGER [%1]").arg(QString::fromUtf8(trigger)));
        env->exec(QStringLiteral("DROP TABLE [试卷目录]"));
    }
    // Students of every kind of category, the 类型 they are looked up by.
    void addStudents() {
        // Two numbers alike but for letter case, as a database made before
        // the key may hold.
        env->withoutPeopleKeys();
        env->exec("INSERT INTO 学生 (考号, 类型) VALUES ('S-x', 'x')");
        env->exec("INSERT INTO 学生 (考号, 类型) VALUES ('S-X', 'X')");
        env->exec("INSERT INTO 学生 (考号, 类型) VALUES ('S-类A', '类A')");
        env->exec("INSERT INTO 学生 (考号, 类型) VALUES ('S-全部', '全部')");
        env->exec("INSERT INTO 学生 (考号, 类型) VALUES ('S-empty', '')");
        env->exec("INSERT INTO 学生 (考号) VALUES ('S-null')");
    }
    // The category a student's list is filtered by, as PaperRowsFor binds it.
    QVariant categoryOf(const QString& key) {
        const QVariant v = env->scalar("SELECT 类型 FROM 学生 WHERE 考号=?", {key});
        return v.toString().isEmpty() ? QVariant() : v;
    }
    // Every role the list knows; a student by key.
    static QList<std::pair<QString, QString>> roles() {
        return {{"1", ""},         {"3", ""},        {"", ""},          {"-2", "张老师"},
                {"-1", "S-x"},     {"-1", "S-X"},    {"-1", "S-类A"},   {"-1", "S-全部"},
                {"-1", "S-empty"}, {"-1", "S-null"}, {"-1", "S-nobody"}};
    }

private Q_SLOTS:
    void init() {
        SignIn() = SignInState{};
        env = std::make_unique<TestEnv>();
    }
    void cleanup() { env.reset(); }

    void sameRowsAsGrouping_data() {
        QTest::addColumn<Rows>("rows");
        const QVariant null;
        QTest::newRow("no papers") << Rows{};
        QTest::newRow("one paper") << Rows{{"P", "全部"}, {"P", "全部"}, {"P", "全部"}};
        QTest::newRow("null names and categories")
            << Rows{{"A", null},    {null, "x"}, {null, null}, {"A", "全部"},
                    {null, "全部"}, {"A", null}, {null, null}, {"B", "x"}};
        QTest::newRow("only nulls") << Rows{{null, null}, {null, null}};
        QTest::newRow("null name only") << Rows{{null, "全部"}, {null, "全部"}};
        const QString empty("");
        QTest::newRow("empty text is not null")
            << Rows{{empty, empty},  {empty, null}, {null, empty},
                    {empty, "全部"}, {"E", empty},  {"E", null}};
        QTest::newRow("one name under several categories")
            << Rows{{"P", "全部"},      {"P", "y"},   {"P", "x"},    {"P", "全部"}, {"P", null},
                    {"P", QString("")}, {"P", "类A"}, {"Q", "全部"}, {"P", "y"}};
        QTest::newRow("names sharing beginnings")
            << Rows{{"abc", "全部"},   {"ab", "全部"},  {"a", "全部"},      {"abcd", "全部"},
                    {"ab ", "全部"},   {"abc", "x"},    {"试卷10", "全部"}, {"试卷1", "全部"},
                    {"试卷2", "全部"}, {"试卷", "全部"}};
        // Letter case: one group, shown with its first row's spelling.
        QTest::newRow("mixed case")
            << Rows{{"ABC", "X"},    {"abc", "x"}, {"Abc", "y"}, {"abc", "Y"}, {"abc", "X"},
                    {"aBc", "全部"}, {"ABD", "x"}, {"abd", "X"}, {"Ab", "x"}};
        QTest::newRow("non-ASCII")
            << Rows{{"语文", "全部"},     {"数学", "类A"},   {"数学", "类a"},   {"Ärger", "x"},
                    {"ärger", "x"},       {"Émile", "全部"}, {"émile", "全部"}, {"📘 试卷", "全部"},
                    {"数学试卷", "全部"}, {"ｘ", "ｘ"}};
        // Nothing the program stores, but a file may hold them: a NUL inside
        // the text, values stored as blobs (a server's text takes neither).
        const QString nul = QStringLiteral("a") + QChar(0);
        const QByteArray blob("ab");
        if (!TestEnv::serverMode())
            QTest::newRow("NUL in text and blobs") << Rows{{"zz", nul},
                                                           {"zz", "a"},
                                                           {"zz", QString(nul + "b")},
                                                           {"zz", "A"},
                                                           {"zz", QString("a") + QChar(1)},
                                                           {nul, "全部"},
                                                           {"a", "全部"},
                                                           {blob, "全部"},
                                                           {"ab", blob},
                                                           {"ab", "x"},
                                                           {"ab", blob},
                                                           {null, blob},
                                                           {blob, null},
                                                           {"ab", QByteArray("")}};
        QTest::newRow("questions of papers interleaved")
            << Rows{{"B", "全部"}, {"A", "x"},    {"B", "全部"}, {"C", "y"},
                    {"A", "x"},    {"A", "全部"}, {"C", "y"},    {"B", "x"}};
        for (quint32 seed : {1u, 2u, 3u})
            QTest::newRow(qPrintable(QStringLiteral("mixed rows %1").arg(seed)))
                << Mixed(seed, 400);
    }
    void sameRowsAsGrouping() {
        QFETCH(Rows, rows);
        fill(rows);
        addStudents();
        const bool server = TestEnv::serverMode();
        // The file has the index and keeps the catalogue, which the list reads.
        QCOMPARE(PaperListSkipsThroughIndex(), !server);
        QCOMPARE(PaperListReadsCatalogue(), !server);
        for (const auto& [role, key] : roles()) {
            const bool student = role == QLatin1String(kRoleStudent);
            const QVariantList params = student ? QVariantList{categoryOf(key)} : QVariantList{};
            const QList<QVariantList> grouped = env->rows(PaperListSql(student, false), params);
            if (!server) {
                // Null and empty text apart, letter case of each group's row.
                QCOMPARE(Show(env->rows(PaperListSql(student, true), params)), Show(grouped));
                QCOMPARE(Show(env->rows(PaperCatalogueSql(student), params)), Show(grouped));
            }
            QCOMPARE(Show(PaperRowsFor(role, key)), ShowAsText(grouped));
        }
    }

    void jumpsThroughIndex() {
        if (TestEnv::serverMode()) QSKIP("the server keeps the grouping");
        // Every step seeks: no walk over the question rows and no sorting,
        // which on a large bank would cost as much as the grouping or more.
        for (const bool student : {false, true}) {
            const QString plan = Show(env->rows(QStringLiteral("EXPLAIN QUERY PLAN ") +
                                                    PaperListSql(student, true).text(false),
                                                student ? QVariantList{"x"} : QVariantList{}))
                                     .join(QLatin1Char('\n'));
            QCOMPARE(plan.count(QStringLiteral("SCAN 试卷")), 1); // the first entry only
            QVERIFY2(!plan.contains(QStringLiteral("TEMP B-TREE")), qPrintable(plan));
            QVERIFY2(!plan.contains(QStringLiteral("试卷_名称 ")), qPrintable(plan));
        }
    }

    // The triggers keep the catalogue through every change a writer may make,
    // the first row's spelling included; checked against the grouping after
    // each step of a random run over colliding values.
    void catalogueFollowsChanges_data() {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {11u, 12u, 13u, 14u})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }
    void catalogueFollowsChanges() {
        if (TestEnv::serverMode()) QSKIP("the server keeps the grouping");
        QFETCH(quint32, seed);
        Rows pool = Mixed(seed, 60);
        pool << Row{QByteArray("ab"), "x"} << Row{"ab", QByteArray("x")};
        fill(pool);
        QRandomGenerator random(seed);
        const auto pick = [&](const QList<QVariant>& values) {
            return values.at(int(random.bounded(quint32(values.size()))));
        };
        const auto someRow = [&] {
            return env->scalar("SELECT rowid FROM 试卷 ORDER BY random() LIMIT 1");
        };
        const QList<QVariant> names{QVariant(), QString(""), "a", "A", "ab", "AB", "试卷", "Ärger"};
        const QList<QVariant> kinds{QVariant(), QString(""), "全部", "x", "X", "类A"};
        const Statement& grouped = PaperListSql(false, false);
        for (int step = 0; step < 150; ++step) {
            // Each step: a statement and its values.
            const std::pair<QString, QVariantList> steps[] = {
                {"INSERT INTO 试卷 (试卷名称, 类型) VALUES (?, ?)", {pick(names), pick(kinds)}},
                {"INSERT INTO 试卷 (rowid, 试卷名称, 类型) VALUES ((SELECT min(rowid) - 1 FROM "
                 "试卷), ?, ?)",
                 {pick(names), pick(kinds)}}, // a row number given by hand, first of all
                {"DELETE FROM 试卷 WHERE rowid=?", {someRow()}},
                {"DELETE FROM 试卷 WHERE 试卷名称=?", {pick(names)}}, // every spelling
                {"UPDATE 试卷 SET 试卷名称=? WHERE rowid=?", {pick(names), someRow()}},
                {"UPDATE 试卷 SET 类型=? WHERE rowid=?", {pick(kinds), someRow()}},
                // Renumbered to come first of all.
                {"UPDATE 试卷 SET rowid=(SELECT min(rowid) - 1 FROM 试卷) WHERE rowid=?",
                 {someRow()}},
                {"UPDATE 试卷 SET 题目分值=题目分值+1", {}}, // no group changes
            };
            const auto& [what, values] = steps[random.bounded(quint32(std::size(steps)))];
            env->exec(what, values);
            const QStringList kept = Show(env->rows(PaperCatalogueSql(false)));
            const QStringList wanted = Show(env->rows(grouped));
            if (kept != wanted) qWarning() << "after step" << step << what << values;
            QCOMPARE(kept, wanted);
        }
        addStudents();
        for (const auto& [role, key] : roles()) {
            const bool student = role == QLatin1String(kRoleStudent);
            const QVariantList params = student ? QVariantList{categoryOf(key)} : QVariantList{};
            QCOMPARE(Show(env->rows(PaperCatalogueSql(student), params)),
                     Show(env->rows(PaperListSql(student, false), params)));
        }
    }

    void catalogueIsReadInOrder() {
        if (TestEnv::serverMode()) QSKIP("the server keeps the grouping");
        for (const bool student : {false, true}) {
            const QString plan = Show(env->rows(QStringLiteral("EXPLAIN QUERY PLAN ") +
                                                    PaperCatalogueSql(student).text(false),
                                                student ? QVariantList{"x"} : QVariantList{}))
                                     .join(QLatin1Char('\n'));
            QVERIFY2(plan.contains(QStringLiteral("试卷目录_名称类型")), qPrintable(plan));
            QVERIFY2(!plan.contains(QStringLiteral("TEMP B-TREE")), qPrintable(plan));
        }
    }

    void fileWithoutCatalogueListsThroughIndex() {
        if (TestEnv::serverMode()) QSKIP("the file's own tables");
        fill(Mixed(5, 200));
        addStudents();
        QHash<QString, QStringList> before;
        for (const auto& [role, key] : roles())
            before.insert(role + QLatin1Char('/') + key, Show(PaperRowsFor(role, key)));
        dropCatalogue(); // a file made before it
        QVERIFY(!PaperListReadsCatalogue());
        QVERIFY(PaperListSkipsThroughIndex());
        for (const auto& [role, key] : roles())
            QCOMPARE(Show(PaperRowsFor(role, key)), before.value(role + QLatin1Char('/') + key));
        // Papers stored without it are listed too.
        fill({{"新卷", "全部"}});
        QVERIFY(Show(PaperRowsFor("1", "")).contains(QStringLiteral("新卷|全部")));
    }

    void fileWithoutIndexListsByGrouping_data() {
        QTest::addColumn<Rows>("rows");
        const QVariant null;
        QTest::newRow("awkward rows") << Rows{
            {"P", "全部"}, {"abc", "x"},    {"ABC", "X"}, {null, null}, {QString(""), QString("")},
            {"P", "x"},    {"数学", "类A"}, {"A", null}};
        QTest::newRow("mixed rows") << Mixed(7, 200);
    }
    void fileWithoutIndexListsByGrouping() {
        if (TestEnv::serverMode()) QSKIP("the file's own indexes");
        QFETCH(Rows, rows);
        fill(rows);
        addStudents();
        QVERIFY(PaperListSkipsThroughIndex());
        QHash<QString, QStringList> before;
        for (const auto& [role, key] : roles())
            before.insert(role + QLatin1Char('/') + key, Show(PaperRowsFor(role, key)));
        // A file made before the index (and the catalogue).
        dropCatalogue();
        env->exec(QStringLiteral("DROP INDEX [试卷_名称类型]"));
        clsCurrentDb::reset(); // a fresh connection, as on the next start
        QVERIFY(!PaperListSkipsThroughIndex());
        for (const auto& [role, key] : roles()) {
            const bool student = role == QLatin1String(kRoleStudent);
            const QList<PaperRow> listed = PaperRowsFor(role, key);
            QCOMPARE(Show(listed), ShowAsText(env->rows(PaperListSql(student, false),
                                                        student ? QVariantList{categoryOf(key)}
                                                                : QVariantList{})));
            // The same papers as through the index; which spelling of a name
            // the grouping shows may differ without the index, so compare
            // without letter case.
            QCOMPARE(Show(listed).join('\n').toLower(),
                     before.value(role + QLatin1Char('/') + key).join('\n').toLower());
        }
    }
};

QTEST_MAIN(TestPaperList)
#include "tst_paperlist.moc"
