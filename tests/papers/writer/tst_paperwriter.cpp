// The paper document writer against a recording word processor: the exact
// paragraphs, numbering, deleted questions, attachments, large subtotals,
// the progress bar and the failure path; the answer key; storing either as
// a file.

#include "app/forms.h"
#include "app/hub.h"
#include "base/messages.h"
#include "base/settings.h"
#include "papers/writer/libreoffice.h"
#include "papers/writer/modwordrpt.h"
#include "papers/writer/register_writer.h"
#include "recordingwp.h"
#include "support/testenv.h"

#include <QDir>
#include <QLocale>
#include <QProgressBar>
#include <QtTest>

#include <memory>

using namespace qorvel;
using qorvel::test::RecordingWordProcessor;
using qorvel::test::TestEnv;
using qorvel::test::WordRecord;

namespace {

// Runs the paper writer end to end and checks what a word processor would have received. A test
// puts questions and paper rows into the database of a fresh environment, calls a writer entry
// point, then compares the recorded paragraphs and operations, the messages shown and the files on
// disk with values built by hand. The environment's factory adds a record to a shared list
// whenever the writer creates a word processor, and the records outlive the word processors that
// filled them. The expected paragraphs come from small helpers for the header, the section
// headings and the blank answer lines. Data and any change to the factory must be in place before
// the writer is called, since it does its whole work inside that call.
const QString kRule(70, QLatin1Char('*'));
const QString kParticulars =
    QStringLiteral("学校___________ 班级________  姓名___________ 得分_____");

// frmMain as far as the writer sees it: the progress bar pB, whose every
// value is recorded with the maximum and visibility it had.
class FakeMain : public Form, public MainHub {
public:
    FakeMain() : Form(QStringLiteral("frmMain")) {
        pB = new QProgressBar(this);
        pB->setObjectName(QStringLiteral("pB"));
        pB->setVisible(false);
        // QProgressBar emits valueChanged when the value really changes, so setting the value it
        // already has leaves no step. Visibility is taken from isHidden() because isVisible()
        // would stay false as long as the form itself is not on screen.
        QObject::connect(pB, &QProgressBar::valueChanged, pB, [this](int v) {
            steps << Step{v, pB->maximum(), !pB->isHidden()};
        });
    }
    void ListViewLoadData() override {}
    void Logo() override {}
    QProgressBar* ProgressBar() override { return pB; }

    // A snapshot taken at the moment of the change. The maximum and visibility are copied because
    // both may have changed again by the time the test looks at them.
    struct Step {
        int value;
        int maximum;
        bool visible;
    };
    QProgressBar* pB;
    QList<Step> steps;
};

// Builds the six paragraphs that open a document: rule, title line, rule, particulars and two
// blanks. A key differs by the mark placed between the paper's name and the author. The day is
// fixed but its text follows the machine's locale, so the comparison holds only if the writer sees
// the same day and formats it with the same locale. Tests that care for the header alone compare
// it with mid(0, 6).
QStringList Header(const QString& paper, bool key = false) {
    const QString date = QLocale::system().toString(QDate(2026, 12, 22), QLocale::ShortFormat);
    return {kRule,
            paper + QStringLiteral(" ") + (key ? QStringLiteral("答案 ") : QString()) +
                QStringLiteral(QORVEL_TEST_AUTHOR) + " " + date,
            kRule,
            kParticulars,
            QString(),
            QString()};
}

// Every file of a folder, sorted, hidden ones too.
QStringList FilesIn(const QString& folder) {
    // QDir leaves out dot files unless Hidden is given, and broken links unless System is given.
    // Both are asked for so that a leftover of an unfinished store cannot go unnoticed because of
    // its name or state.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

// The marker returned for a file that cannot be opened keeps that case apart from an empty file,
// which gives an empty array.
QByteArray Contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

// A short-answer, design or calculation question in the students' paper is its own line followed
// by five blank paragraphs. Choice and fill-in questions are followed by a single blank and do not
// use this.
QStringList Six(const QString& first) {
    return {first, QString(), QString(), QString(), QString(), QString()};
}

// Builds a section heading for sections 0 to 4; a larger index would read past the titles. The
// first two sections have a blank before the closing bracket and the other three have none.
// Heading(1, 2, 3) gives "二、填空题( 共2小题每题3分, 小计6分 )". The subtotal is computed as int, so counts and
// scores must stay small here; largeSubtotals() builds its own text with a wider type.
QString Heading(int section, int count, int score) {
    static const char* titles[] = {"一、单选题( 共", "二、填空题( 共", "三.简答题(共",
                                   "四.设计题(共", "五.计算题(共"};
    const QString closing = section < 2 ? QStringLiteral("分 )") : QStringLiteral("分)");
    return QString::fromUtf8(titles[section]) + QString::number(count) + "小题每题" +
           QString::number(score) + "分, 小计" + QString::number(count * score) + closing;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot named without it. init() and cleanup() surround every single row, so no row sees the
// database, messages or records of another.
class TestPaperWriter : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> env;
    // One entry for each word processor the factory made, in order of creation. The word processor
    // is given a reference to its record, so the list has to keep the record alive while the
    // writer works and after the word processor is gone.
    QList<std::shared_ptr<WordRecord>> records;

    // The record of the only word processor created.
    WordRecord& only() {
        // QVERIFY and QCOMPARE return from a void function and cannot be used in one that returns
        // a reference. A wrong count therefore ends the whole test run instead of failing one
        // test.
        if (records.size() != 1) qFatal("expected one word processor, got %d", int(records.size()));
        return *records.first();
    }
    // Adds one question to a paper. The order of the calls gives the order of the questions within
    // their section. The same question may be added repeatedly and counts each time, and the id
    // need not exist in the bank, which is how the tests make a deleted question.
    void paperRow(const QString& paper, const QString& kind, int id, int score) {
        env->exec(QStringLiteral("INSERT INTO 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, 类型) "
                                 "VALUES (?, ?, ?, ?, '全部')"),
                  {paper, kind, id, score});
    }
    // Option B can be replaced, and an empty QVariant stores a database null there. The other
    // options and the answer are the same for every question made here.
    void choice(int id, const QString& q, const QVariant& b = QStringLiteral("乙")) {
        env->exec(QStringLiteral("INSERT INTO 选择题 (ID, 题目, 答案, A, B, C, D, 难易度, 类型) "
                                 "VALUES (?, ?, 'A', '甲', ?, '丙', '丁', '容易', 'X')"),
                  {id, q, b});
    }
    // The kind is also the name of the table. Design and calculation questions keep their document
    // in differently named columns and need statements of their own. The remaining kinds go
    // through the last branch, which stores no document, so one passed for them is ignored.
    void question(const QString& kind, int id, const QString& q, const QString& document = {}) {
        if (kind == QStringLiteral("设计题"))
            env->exec(QStringLiteral("INSERT INTO 设计题 (ID, 题目, 答案, 答案文档名, 题目文档名, "
                                     "难易度, 类型) VALUES (?, ?, '', '', ?, '一般', 'X')"),
                      {id, q, document});
        else if (kind == QStringLiteral("计算题"))
            env->exec(
                QStringLiteral("INSERT INTO 计算题 (ID, 题目, 答案, 公式文档名, 难易度, 类型) "
                               "VALUES (?, ?, '', ?, '一般', 'X')"),
                {id, q, document});
        else
            env->exec(QStringLiteral("INSERT INTO [%1] (ID, 题目, 难易度, 类型) "
                                     "VALUES (?, ?, '一般', 'X')")
                          .arg(kind),
                      {id, q});
    }
    // One question of each kind with its standard answer, every answer a text
    // found nowhere else; the paper 答卷 holds them in stored order.
    void keyedPaper(const QString& choiceAnswer = QStringLiteral("B")) {
        // The option text 乙选项 differs from the plain 乙 used by choice(), so a key line that names
        // the option can be recognised by its text.
        env->exec(QStringLiteral("INSERT INTO 选择题 (ID, 题目, 答案, A, B, C, D, 难易度, 类型) "
                                 "VALUES (1, '选一', ?, '甲', '乙选项', '丙', '丁', '容易', 'X')"),
                  {choiceAnswer});
        // Blanks 1 and 3 are filled and blank 2 is null between them, which shows whether the key
        // keeps each answer's own number instead of counting the filled ones.
        env->exec(QStringLiteral("INSERT INTO 填空题 (ID, 题目, 实际应填空数, K1, K2, K3, K4, K5, "
                                 "难易度, 类型) VALUES (1, '填一', '3', '北京答', NULL, '南京答', "
                                 "'', NULL, '一般', 'X')"));
        env->exec(QStringLiteral("INSERT INTO 简答题 (ID, 题目, 答案, 难易度, 类型) "
                                 "VALUES (1, '简一', '简答之答', '一般', 'X')"));
        env->exec(QStringLiteral("INSERT INTO 设计题 (ID, 题目, 答案, 答案文档名, 题目文档名, "
                                 "难易度, 类型) VALUES (1, '设一', '设计之答', 'ans.txt', 'q.txt', "
                                 "'一般', 'X')"));
        env->exec(QStringLiteral("INSERT INTO 计算题 (ID, 题目, 答案, 公式文档名, 难易度, 类型) "
                                 "VALUES (1, '算一', '计算之答', '', '一般', 'X')"));
        // Both documents exist on disk, so when one is absent from a document it is because the
        // writer left it out and not because the file could not be found.
        env->writeFile(QStringLiteral("doc/q.txt"), "question");
        env->writeFile(QStringLiteral("doc/ans.txt"), "answer");
        // The rows are stored in an order unlike that of the sections, so a writer that simply
        // followed the rows would give the wrong document.
        for (const QString& kind :
             {QStringLiteral("计算题"), QStringLiteral("选择题"), QStringLiteral("设计题"),
              QStringLiteral("填空题"), QStringLiteral("简答题")})
            paperRow(QStringLiteral("答卷"), kind, 1, 5);
        // A question gone from the bank: no answer for it.
        paperRow(QStringLiteral("答卷"), QStringLiteral("简答题"), 9, 5);
    }
    // The mark itself is in the list along with the answers. The choice question's option text is
    // not, because it belongs in the students' paper as one of the four options.
    static QStringList answerTexts() {
        return {QStringLiteral("答案"),     QStringLiteral("北京答"),   QStringLiteral("南京答"),
                QStringLiteral("简答之答"), QStringLiteral("设计之答"), QStringLiteral("计算之答"),
                QStringLiteral("ans.txt")};
    }
    // Gives null if the form in use under that name is not a FakeMain. Tests that need the bar
    // verify the pointer first; the failure tests check the bar only when there is one.
    static FakeMain* fakeMain() {
        return dynamic_cast<FakeMain*>(UseForm(QStringLiteral("frmMain")));
    }

private slots:
    void initTestCase() {
        // Done once for the whole run, before the first test, whereas the environment is made anew
        // in init().
        RegisterForm(QStringLiteral("frmMain"), [] { return new FakeMain; });
    }
    void init() {
        env = std::make_unique<TestEnv>();
        records.clear();
        // The record is added to the list before the word processor is built, so right after a
        // call of this factory records.last() belongs to the new one. Failure tests wrap the
        // factory and depend on that. A replaced factory lasts for one test, since the next init()
        // installs this one on a new environment.
        env->desk.wordProcessorFactory = [this]() -> std::unique_ptr<WordProcessor> {
            auto record = std::make_shared<WordRecord>();
            records << record;
            return std::make_unique<RecordingWordProcessor>(*record);
        };
    }
    void cleanup() { env.reset(); }

    void authorNameIsTheBuildSetting() {
        QCOMPARE(PaperAuthorName(), QStringLiteral(QORVEL_TEST_AUTHOR));
        // The comparison above would also pass if both sides were empty, so the name is checked
        // for content separately.
        QVERIFY(!PaperAuthorName().isEmpty());
    }

    void registeredForTheMainWindow() {
        // Has to come before the call through the hub below, which reaches the writer by what is
        // registered here.
        RegisterPaperWriter();
        question(QStringLiteral("简答题"), 1, QStringLiteral("简"));
        paperRow(QStringLiteral("登记"), QStringLiteral("简答题"), 1, 5);
        WritePaperDocumentFor(QStringLiteral("登记"));
        QVERIFY(only().shown);
        QVERIFY(only().paragraphs.contains(QStringLiteral("1. 简")));
        // The production desktop gets the office backend (not started here).
        std::unique_ptr<WordProcessor> production = makeDefaultWordProcessor();
        QVERIFY(dynamic_cast<LibreOfficeWriter*>(production.get()));
    }

    void withoutLibreOfficeOnlyTheMessage() {
        // The message under test appears only when there is no LibreOffice support, so a build
        // that has it skips the test instead of failing.
        if (LibreOfficeWriter::available()) QSKIP("built with the LibreOffice SDK");
        // Replaces the recorder with the desktop's own backend, so the refusal comes from the real
        // code.
        env->desk.wordProcessorFactory = [] { return MakeDesktopWordProcessor(); };
        paperRow(QStringLiteral("无"), QStringLiteral("简答题"), 1, 5);
        WritePaperDocument(QStringLiteral("无"));
        QCOMPARE(env->desk.prompts(),
                 QStringList{QStringLiteral("没有安装 LibreOffice,无法生成试卷文档")});
        QCOMPARE(env->desk.messages[0].kind, MsgKind::Plain);
    }

    // Fixes the complete text of a simple paper. A choice question takes six paragraphs: the
    // question, four options and a blank.
    void threeChoiceQuestions() {
        choice(1, QStringLiteral("第一题"));
        choice(2, QStringLiteral("第二题"));
        choice(3, QStringLiteral("第三题"));
        for (int id : {1, 2, 3})
            paperRow(QStringLiteral("期末"), QStringLiteral("选择题"), id, 5);

        WritePaperDocument(QStringLiteral("期末"));

        QStringList expected = Header(QStringLiteral("期末"));
        // Written out instead of built by Heading(), so the expected text does not rest on the
        // helper the other tests use.
        expected << QStringLiteral("一、单选题( 共3小题每题5分, 小计15分 )");
        for (const QString& q : {QStringLiteral("1. 第一题"), QStringLiteral("2. 第二题"),
                                 QStringLiteral("3. 第三题")})
            expected << q << " A. 甲"
                     << " B. 乙"
                     << " C. 丙"
                     << " D. 丁" << QString();
        // The first blank closes the choice section. A section without questions is not dropped:
        // it keeps its heading, with count, score and subtotal 0, and its closing blank.
        expected << QString() << QStringLiteral("二、填空题( 共0小题每题0分, 小计0分 )")
                 << QString() << QStringLiteral("三.简答题(共0小题每题0分, 小计0分)") << QString()
                 << QStringLiteral("四.设计题(共0小题每题0分, 小计0分)") << QString()
                 << QStringLiteral("五.计算题(共0小题每题0分, 小计0分)") << QString();
        QCOMPARE(only().paragraphs, expected);
        QCOMPARE(only().ops.first(), QStringLiteral("new"));
        QCOMPARE(only().ops.last(), QStringLiteral("show"));
        QVERIFY(only().shown);
        // A document that has been shown belongs to the user from then on, so the writer must not
        // end the word processor.
        QCOMPARE(only().quits, 0);
        QVERIFY(env->desk.messages.isEmpty());
        // Every line end is a CRLF: no lone CR or LF reaches the document.
        QString rest = only().text;
        rest.remove(QStringLiteral("\r\n"));
        QVERIFY(!rest.contains(QLatin1Char('\r')) && !rest.contains(QLatin1Char('\n')));

        // A second call writes a second, separate document.
        WritePaperDocument(QStringLiteral("期末"));
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[1]->paragraphs, expected);
    }

    // Numbers start at 1 again in each section and follow the order of the paper's rows, not the
    // ids of the questions.
    void sectionsNumberedApartWithoutDesign() {
        choice(1, QStringLiteral("选一"));
        choice(2, QStringLiteral("选二"));
        question(QStringLiteral("填空题"), 1, QStringLiteral("填一"));
        question(QStringLiteral("填空题"), 2, QStringLiteral("填二"));
        question(QStringLiteral("简答题"), 7, QStringLiteral("简一"));
        question(QStringLiteral("计算题"), 4, QStringLiteral("算一"));
        question(QStringLiteral("计算题"), 5, QStringLiteral("算二"));
        const QString p = QStringLiteral("混合");
        // Stored order mixes the kinds; the score of a kind is that of its
        // last row read. A row of no known kind is ignored.
        paperRow(p, QStringLiteral("填空题"), 2, 3);
        // Question 2 is stored before question 1 with another score, so this one section shows
        // both rules: 选二 becomes number 1, and the score comes from the later row.
        paperRow(p, QStringLiteral("选择题"), 2, 2);
        paperRow(p, QStringLiteral("计算题"), 5, 15);
        paperRow(p, QStringLiteral("论述题"), 1, 50);
        paperRow(p, QStringLiteral("简答题"), 7, 10);
        paperRow(p, QStringLiteral("选择题"), 1, 4);
        paperRow(p, QStringLiteral("填空题"), 1, 3);
        paperRow(p, QStringLiteral("计算题"), 4, 15);
        // The same question in another paper. If the writer did not select by paper name, the
        // short-answer section would count 2 instead of 1.
        paperRow(QStringLiteral("别的试卷"), QStringLiteral("简答题"), 7, 10);

        WritePaperDocument(p);

        QStringList expected = Header(p);
        // The choice rows carry the scores 2 and then 4. The last one read stands for both
        // questions, so the heading says 2 questions of 4 points with subtotal 8, not the sum 6.
        expected << Heading(0, 2, 4);
        expected << "1. 选二"
                 << " A. 甲"
                 << " B. 乙"
                 << " C. 丙"
                 << " D. 丁" << QString();
        expected << "2. 选一"
                 << " A. 甲"
                 << " B. 乙"
                 << " C. 丙"
                 << " D. 丁" << QString();
        expected << QString();
        // A fill-in question is followed by one blank, and one more blank closes the section,
        // hence the two at the end.
        expected << Heading(1, 2, 3) << "1. 填二" << QString() << "2. 填一" << QString()
                 << QString();
        expected << Heading(2, 1, 10) << Six("1. 简一") << QString();
        expected << QStringLiteral("四.设计题(共0小题每题0分, 小计0分)") << QString();
        expected << Heading(4, 2, 15) << Six("1. 算二") << Six("2. 算一") << QString();
        QCOMPARE(only().paragraphs, expected);
        QVERIFY(only().files().isEmpty());
    }

    // A paper row whose question is no longer in the bank still takes a number and counts in the
    // heading. It is written with empty text and no message is shown.
    void deletedQuestionLeavesNumbersAlone() {
        choice(1, QStringLiteral("有题"), QVariant()); // B is null
        const QString p = QStringLiteral("缺题");
        paperRow(p, QStringLiteral("选择题"), 99, 5);
        paperRow(p, QStringLiteral("选择题"), 1, 5);
        paperRow(p, QStringLiteral("填空题"), 42, 2);
        paperRow(p, QStringLiteral("设计题"), 42, 20);

        WritePaperDocument(p);

        QStringList expected = Header(p);
        expected << Heading(0, 2, 5);
        // Row 99 has no question, so number 1 is printed bare with four empty options, and the
        // question that does exist stays number 2 as on the stored paper. Its null option B comes
        // out like an empty one.
        expected << "1. "
                 << " A. "
                 << " B. "
                 << " C. "
                 << " D. " << QString();
        expected << "2. 有题"
                 << " A. 甲"
                 << " B. "
                 << " C. 丙"
                 << " D. 丁" << QString();
        expected << QString() << Heading(1, 1, 2) << "1. " << QString() << QString();
        expected << Heading(2, 0, 0) << QString();
        expected << Heading(3, 1, 20) << Six("1. ") << QString();
        expected << Heading(4, 0, 0) << QString();
        QCOMPARE(only().paragraphs, expected);
        QVERIFY(env->desk.messages.isEmpty());
    }

    void attachments_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("folder");   // how the attachment folder is written
        QTest::addColumn<QString>("name");     // the stored name
        QTest::addColumn<QString>("inserted"); // file inserted, relative to the app folder

        const QString design = QStringLiteral("设计题");
        const QString calc = QStringLiteral("计算题");
        QTest::newRow("design present") << design << "doc"
                                        << "图1.txt"
                                        << "doc/图1.txt";
        QTest::newRow("calculation present") << calc << "doc"
                                             << "式.odt"
                                             << "doc/式.odt";
        // The folder is found whichever way its name is cased, and the path handed to the word
        // processor uses the case on disk.
        QTest::newRow("folder written Doc") << design << "Doc"
                                            << "图1.txt"
                                            << "Doc/图1.txt";
        // The stored name ends in .TXT but the file on disk in .txt. The path inserted must be
        // that of the real file, which matters where file names are case-sensitive.
        QTest::newRow("name in other case") << design << "doc"
                                            << "图1.TXT"
                                            << "doc/图1.txt";
        QTest::newRow("empty name") << design << "doc"
                                    << ""
                                    << "";
        QTest::newRow("missing file") << calc << "doc"
                                      << "没有.docx"
                                      << "";
        QTest::newRow("no folder") << design << ""
                                   << "图1.txt"
                                   << "";
        QTest::newRow("parent path") << design << "doc"
                                     << "../secret.txt"
                                     << "";
        QTest::newRow("backslash path") << calc << "doc"
                                        << "..\\secret.txt"
                                        << "";
        QTest::newRow("sub folder") << design << "doc"
                                    << "sub/inner.txt"
                                    << "";
        QTest::newRow("dot dot") << design << "doc"
                                 << ".."
                                 << "";
        QTest::newRow("dot") << design << "doc"
                             << "."
                             << "";
        // An entry with this name exists but is a folder, so finding the name is not enough: it
        // has to be a file.
        QTest::newRow("a folder") << design << "doc"
                                  << "sub"
                                  << "";
        QTest::newRow("absolute") << calc << "doc"
                                  << "<abs>"
                                  << "";
        // The name itself is as plain as that of a normal attachment and the entry lies in the
        // folder. It is left out because of where the link leads, so a check of the name alone
        // would not do.
        QTest::newRow("link leading out") << design << "doc"
                                          << "out.txt"
                                          << "";
    }
    void attachments() {
        QFETCH(QString, kind);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, inserted);

        // This file and sub/inner.txt below really exist at the places the refused names point to.
        // Without them those rows would pass merely because nothing was found.
        env->writeFile(QStringLiteral("secret.txt"), "secret");
        if (!folder.isEmpty()) {
            env->writeFile(folder + QStringLiteral("/图1.txt"), "picture");
            env->writeFile(folder + QStringLiteral("/式.odt"), "formula");
            env->writeFile(folder + QStringLiteral("/sub/inner.txt"), "inner");
            QVERIFY(QFile::link(AppFolder() + QStringLiteral("secret.txt"),
                                AppFolder() + folder + QStringLiteral("/out.txt")));
        }
        // Data rows are built before init() has made the environment, so the row carries a marker
        // and the full path is filled in here.
        if (name == QStringLiteral("<abs>")) name = AppFolder() + QStringLiteral("secret.txt");
        question(kind, 3, QStringLiteral("题目三"), name);
        paperRow(QStringLiteral("附件"), kind, 3, 10);

        WritePaperDocument(QStringLiteral("附件"));

        const WordRecord& r = only();
        QVERIFY(env->desk.messages.isEmpty());
        QVERIFY(r.shown);
        const QString questionLine = QStringLiteral("1. 题目三");
        // The recorder appends "[file:name]" to the paragraph where a file is inserted. indexOf()
        // compares whole paragraphs, so a file inserted where none is expected makes the search
        // fail too.
        const int at = r.paragraphs.indexOf(
            inserted.isEmpty() ? questionLine
                               : questionLine + "[file:" + QFileInfo(inserted).fileName() + "]");
        // Greater than 0 and not just found, because the header always comes before the first
        // question.
        QVERIFY2(at > 0, qPrintable(r.paragraphs.join(QLatin1Char('|'))));
        // The six line ends follow the question (and its attachment).
        QCOMPARE(r.paragraphs.mid(at, 6), Six(r.paragraphs[at]));
        if (inserted.isEmpty()) {
            QVERIFY(r.files().isEmpty());
        } else {
            const QString expected = QFileInfo(AppFolder() + inserted).absoluteFilePath();
            QCOMPARE(r.files(), QStringList{expected});
            const int fileOp = r.ops.indexOf(QStringLiteral("file:") + expected);
            // The operation directly before the insertion must be the collapse, which puts the
            // file at the end of the text already written. Any operation between the two would
            // fail here.
            QCOMPARE(r.ops.at(fileOp - 1), QStringLiteral("collapse"));
        }
    }

    void plainFileNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("simple") << "a.docx" << true;
        QTest::newRow("blank inside") << "my file.rtf" << true;
        // Two dots are refused only as the entire name; inside a name they are ordinary
        // characters.
        QTest::newRow("dots inside") << "a..b.txt" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("slash") << "a/b.txt" << false;
        QTest::newRow("backslash") << "a\\b.txt" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("parent") << "../x.doc" << false;
    }
    void plainFileNames() {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        QCOMPARE(IsPlainFileName(name), plain);
    }

    void largeSubtotals_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("score");
        QTest::addColumn<bool>("fits");
        // The subtotal 40000 is past the 16-bit limit of 32767 and must still be printed. The rows
        // below lie on either side of the 32-bit limit of 2147483647: 2000000000 fits and
        // 3000000000 does not.
        QTest::newRow("200 x 200") << 200 << 200 << true;
        QTest::newRow("2 x 1e9") << 2 << 1000000000 << true; // the lone score still fits
        QTest::newRow("3 x 1e9") << 3 << 1000000000 << false;
    }
    void largeSubtotals() {
        QFETCH(int, count);
        QFETCH(int, score);
        QFETCH(bool, fits);
        question(QStringLiteral("简答题"), 1, QStringLiteral("简"));
        // Every row names the same question. The section therefore repeats it with rising numbers,
        // and the last one carries the count.
        for (int i = 0; i < count; ++i)
            paperRow(QStringLiteral("大"), QStringLiteral("简答题"), 1, score);

        WritePaperDocument(QStringLiteral("大"));

        const WordRecord& r = only();
        if (fits) {
            const QString heading = QStringLiteral("三.简答题(共%1小题每题%2分, 小计%3分)")
                                        .arg(count)
                                        .arg(score)
                                        .arg(qint64(count) * score);
            QVERIFY(r.paragraphs.contains(heading));
            QVERIFY(r.shown);
            QVERIFY(env->desk.messages.isEmpty());
            // With 200 rows this looks for "200. 简" exactly once, which shows that the numbering
            // reached the end without skipping or repeating the last number.
            QCOMPARE(r.paragraphs.count(QStringLiteral("%1. 简").arg(count)), 1);
            return;
        }
        // The word processor had already been created when the subtotal overflowed, so it must be
        // ended once and never shown, and the user gets a single message.
        QVERIFY(!r.shown);
        QCOMPARE(r.quits, 1);
        QCOMPARE(env->desk.messages.size(), 1);
        QCOMPARE(env->desk.messages[0].prompt, QStringLiteral("溢出"));
    }

    void progressRunsToTheQuestionCount() {
        choice(1, QStringLiteral("选"));
        question(QStringLiteral("填空题"), 1, QStringLiteral("填"));
        question(QStringLiteral("设计题"), 1, QStringLiteral("设"));
        const QString p = QStringLiteral("进度");
        paperRow(p, QStringLiteral("选择题"), 1, 5);
        paperRow(p, QStringLiteral("选择题"), 1, 5);
        paperRow(p, QStringLiteral("论述题"), 1, 5); // not counted
        paperRow(p, QStringLiteral("填空题"), 1, 5);
        paperRow(p, QStringLiteral("设计题"), 1, 5);
        // Question 8 is not in the bank but its row still counts. The maximum is thus 5: two
        // choice rows and one each of fill-in, design and calculation.
        paperRow(p, QStringLiteral("计算题"), 8, 5);
        FakeMain* m = fakeMain();
        QVERIFY(m);
        m->pB->setMaximum(100);
        m->pB->setValue(60); // left over from an earlier paper
        // Cleared after the bar is set up, because the change to 60 was made while the bar was
        // hidden and would fail the visibility check below.
        m->steps.clear();

        WritePaperDocument(p);

        QVERIFY(m->pB->isHidden());
        QCOMPARE(m->pB->maximum(), 5);
        QCOMPARE(m->pB->value(), 5);
        QList<int> values;
        for (const FakeMain::Step& s : m->steps) {
            QVERIFY(s.value <= s.maximum);
            // Holds for the step to 0 as well, so the writer has to show the bar before it resets
            // the old value.
            QVERIFY(s.visible);
            values << s.value;
        }
        // The leading 0 is recorded because the bar started at 60. Then comes one step per
        // question, with none skipped and none repeated.
        QCOMPARE(values, (QList<int>{0, 1, 2, 3, 4, 5}));
        QVERIFY(only().shown);

        // An empty paper: maximum 0, nothing to advance, hidden at the end.
        m->steps.clear();
        // No row names this paper. Writing it to the screen still gives a document, whereas
        // exporting a paper without rows is refused with a message, as exportFailures() checks.
        WritePaperDocument(QStringLiteral("空"));
        QVERIFY(m->pB->isHidden());
        QCOMPARE(m->pB->maximum(), 0);
        QVERIFY(records.last()->shown);
    }

    // ---- the answer key -------------------------------------------------

    void answerKeyParagraphs() {
        keyedPaper();
        WriteAnswerKeyDocument(QStringLiteral("答卷"));

        QStringList expected = Header(QStringLiteral("答卷"), true);
        // In the key an answer stands directly below its question and is followed by one blank,
        // whatever the kind. The five blank lines that the paper leaves for longer answers are
        // gone.
        expected << Heading(0, 1, 5) << "1. 选一"
                 << " A. 甲"
                 << " B. 乙选项"
                 << " C. 丙"
                 << " D. 丁"
                 << "答案: B. 乙选项" << QString() << QString();
        // Blank 2 is null and is left out, but the third answer keeps its number (3). Two spaces
        // separate the answers.
        expected << Heading(1, 1, 5) << "1. 填一"
                 << "答案: (1) 北京答  (3) 南京答" << QString() << QString();
        // The gone question keeps its number and gets no answer.
        expected << Heading(2, 2, 5) << "1. 简一"
                 << "答案: 简答之答" << QString() << "2. " << QString() << QString();
        expected << Heading(3, 1, 5) << "1. 设一[file:q.txt]"
                 << "答案: 设计之答[file:ans.txt]" << QString() << QString();
        expected << Heading(4, 1, 5) << "1. 算一"
                 << "答案: 计算之答" << QString() << QString();
        const WordRecord& r = only();
        QCOMPARE(r.paragraphs, expected);
        QVERIFY(r.shown);
        // Tells how the word processor was asked for: "shown" for a document opened for the user,
        // "hidden" when exportFormats() stores a file.
        QCOMPARE(env->desk.wordProcessorUses, QStringList{"shown"});
        QVERIFY(env->desk.messages.isEmpty());
        // The answer document goes in after the answer's text, at its end.
        const QString answerDoc =
            QFileInfo(AppFolder() + QStringLiteral("doc/ans.txt")).absoluteFilePath();
        QCOMPARE(r.files().last(), answerDoc);
        QCOMPARE(r.ops.at(r.ops.indexOf("file:" + answerDoc) - 1), QStringLiteral("collapse"));
    }

    // The students' paper from the same bank holds no answer, and its key
    // differs from it only by the mark and the answers.
    void paperHoldsNoAnswer() {
        keyedPaper();
        WritePaperDocument(QStringLiteral("答卷"));
        const QString text = only().paragraphs.join(QLatin1Char('\n'));
        // The search runs over the joined text, so an answer is also found inside a longer
        // paragraph, which a comparison of whole paragraphs would miss.
        for (const QString& answer : answerTexts())
            QVERIFY2(!text.contains(answer), qPrintable(answer));
        QVERIFY(!only().files().contains(
            QFileInfo(AppFolder() + QStringLiteral("doc/ans.txt")).absoluteFilePath()));
        // Makes sure that the question's own document was still inserted, so the checks above do
        // not pass just because documents were left out altogether.
        QVERIFY(text.contains(QStringLiteral("[file:q.txt]")));
    }

    void choiceAnswers_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("line");
        // A stored answer that comes down to one letter from A to D, after trimming, narrowing
        // full-width forms and changing to upper case, is printed with the text of that option.
        // Anything else is printed as stored: "AB" stays "AB". Null and empty both leave the line
        // with its mark alone.
        QTest::newRow("letter") << QVariant("C") << "答案: C. 丙";
        QTest::newRow("lower case") << QVariant("d") << "答案: D. 丁";
        QTest::newRow("blanks around") << QVariant(" a ") << "答案: A. 甲";
        QTest::newRow("full width") << QVariant("Ｂ") << "答案: B. 乙选项";
        QTest::newRow("full width lower") << QVariant("ｃ") << "答案: C. 丙";
        QTest::newRow("no option") << QVariant("E") << "答案: E";
        QTest::newRow("two letters") << QVariant("AB") << "答案: AB";
        QTest::newRow("a text") << QVariant("都对") << "答案: 都对";
        QTest::newRow("empty") << QVariant("") << "答案: ";
        QTest::newRow("null") << QVariant() << "答案: ";
    }
    void choiceAnswers() {
        QFETCH(QVariant, stored);
        QFETCH(QString, line);
        keyedPaper(QString());
        // The value is bound as a QVariant in a separate statement, so that the row without a
        // value stores a real null.
        env->exec(QStringLiteral("UPDATE 选择题 SET 答案 = ? WHERE ID = 1"), {stored});
        WriteAnswerKeyDocument(QStringLiteral("答卷"));
        const QStringList& p = only().paragraphs;
        // Option D is the last line of the choice question, so the answer must be the very next
        // paragraph, followed by the blank.
        const int at = p.indexOf(QStringLiteral(" D. 丁"));
        QVERIFY(at > 0);
        QCOMPARE(p.at(at + 1), line);
        QCOMPARE(p.at(at + 2), QString());
    }

    // The answer document follows the attachments' rules.
    void answerDocuments_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("inserted"); // file name, empty for none
        QTest::newRow("present") << "ans.txt"
                                 << "ans.txt";
        QTest::newRow("other case") << "ANS.TXT"
                                    << "ans.txt";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("missing") << "none.docx"
                                 << "";
        QTest::newRow("parent path") << "../secret.txt"
                                     << "";
        QTest::newRow("absolute") << "<abs>"
                                  << "";
    }
    void answerDocuments() {
        QFETCH(QString, name);
        QFETCH(QString, inserted);
        keyedPaper();
        env->writeFile(QStringLiteral("secret.txt"), "secret");
        if (name == QStringLiteral("<abs>")) name = AppFolder() + QStringLiteral("secret.txt");
        env->exec(QStringLiteral("UPDATE 设计题 SET 答案文档名 = ? WHERE ID = 1"), {name});
        WriteAnswerKeyDocument(QStringLiteral("答卷"));
        const WordRecord& r = only();
        QVERIFY(env->desk.messages.isEmpty());
        const QString line = QStringLiteral("答案: 设计之答") +
                             (inserted.isEmpty() ? QString() : "[file:" + inserted + "]");
        // A document that cannot be used does not take the answer with it: the text is still
        // written and, as checked above, no message appears.
        QVERIFY2(r.paragraphs.contains(line), qPrintable(r.paragraphs.join('|')));
        QCOMPARE(r.files().size(), inserted.isEmpty() ? 1 : 2); // q.txt is the question's
    }

    // ---- stored as a file ----------------------------------------------

    void exportFormats_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("format"); // empty: refused
        // The format follows from the last suffix, in any case, so "卷.Docx" is stored as docx and
        // "卷.pdf.bak" is refused although pdf appears in it.
        QTest::newRow("pdf") << "卷.pdf"
                             << "pdf";
        QTest::newRow("PDF") << "卷.PDF"
                             << "pdf";
        QTest::newRow("odt") << "卷.odt"
                             << "odt";
        QTest::newRow("docx") << "卷.Docx"
                              << "docx";
        QTest::newRow("doc") << "卷.doc"
                             << "";
        QTest::newRow("txt") << "卷.txt"
                             << "";
        QTest::newRow("no suffix") << "卷"
                                   << "";
        QTest::newRow("pdf in the name only") << "卷.pdf.bak"
                                              << "";
    }
    void exportFormats() {
        QFETCH(QString, file);
        QFETCH(QString, format);
        keyedPaper();
        const QString out = AppFolder() + QStringLiteral("out/");
        QVERIFY(QDir().mkpath(out));
        const QString path = out + file;

        const bool stored = ExportPaperDocument(QStringLiteral("答卷"), path);

        QCOMPARE(stored, !format.isEmpty());
        if (format.isEmpty()) {
            QVERIFY(records.isEmpty()); // no office for a file it cannot write
            QCOMPARE(env->desk.messages.size(), 1);
            QCOMPARE(env->desk.messages[0].kind, MsgKind::Plain);
            QVERIFY(env->desk.messages[0].prompt.contains(path));
            QVERIFY(FilesIn(out).isEmpty());
            return;
        }
        QVERIFY(env->desk.messages.isEmpty());
        QCOMPARE(env->desk.wordProcessorUses, QStringList{"hidden"});
        const WordRecord& r = only();
        QVERIFY(!r.shown);
        QCOMPARE(r.quits, 1);
        // Numbered, stored once beside the chosen name, then ended.
        QCOMPARE(r.ops.mid(r.ops.size() - 3, 1), QStringList{"pages"});
        QCOMPARE(r.ops.last(), QStringLiteral("quit"));
        QCOMPARE(r.stores().size(), 1);
        const QString storedAs = r.stores().first();
        // The document is stored in the same folder but under another name, and gets the chosen
        // name afterwards. That keeps a file already there intact until the new one is complete.
        // The listing below shows that the other name is gone by the end.
        QVERIFY(storedAs.startsWith(format + ":" + out));
        QVERIFY(storedAs != format + ":" + path);
        QCOMPARE(FilesIn(out), QStringList{file});
        QCOMPARE(Contents(path), r.paragraphs.join(QLatin1Char('\n')).toUtf8());
        // The paper, not its key.
        QCOMPARE(r.paragraphs.mid(0, 6), Header(QStringLiteral("答卷")));
        QVERIFY(!r.paragraphs.join('|').contains(QStringLiteral("答案")));
    }

    void exportKey() {
        keyedPaper();
        const QString path = AppFolder() + QStringLiteral("key.odt");
        // The content has to be named for a key. The call in exportFormats() leaves this argument
        // out and gets the students' paper.
        QVERIFY(ExportPaperDocument(QStringLiteral("答卷"), path, PaperContent::AnswerKey));
        QCOMPARE(only().paragraphs.mid(0, 6), Header(QStringLiteral("答卷"), true));
        QVERIFY(only().paragraphs.contains(QStringLiteral("答案: 计算之答")));
        QVERIFY(Contents(path).contains("答案: B. 乙选项"));
        // Through the main window's hub, as the menu calls it.
        RegisterPaperWriter();
        const QString again = AppFolder() + QStringLiteral("key2.pdf");
        // The last argument asks for the key. From this call on there is more than one record, so
        // only() can no longer be used and the test looks at records.last().
        QVERIFY(ExportPaperDocumentFor(QStringLiteral("答卷"), again, true));
        QVERIFY(Contents(again).contains("答案: B. 乙选项"));
        WriteAnswerKeyFor(QStringLiteral("答卷"));
        QVERIFY(records.last()->shown);
        QCOMPARE(records.last()->paragraphs.mid(0, 6), Header(QStringLiteral("答卷"), true));
    }

    // A failure anywhere leaves the chosen name as it was: no file, or the
    // file that was there; nothing half-written beside it either.
    void exportFailures_data() {
        QTest::addColumn<QString>("failAt");
        QTest::addColumn<bool>("existing"); // a file already has the name
        QTest::addColumn<QString>("expected");
        const QString fromBackend = QStringLiteral("文字处理程序出错");
        QTest::newRow("office does not start") << "create" << false << "无法启动 LibreOffice: 测试";
        QTest::newRow("writing") << "append" << true << fromBackend;
        QTest::newRow("page numbers") << "pages" << false << fromBackend;
        QTest::newRow("storing, half a file") << "store" << false << fromBackend;
        QTest::newRow("storing over a file") << "store" << true << fromBackend;
        // The database's own wording is not fixed, so this marker asks for any text that is not
        // empty. The marker "<path>" further down asks for a message that contains the chosen
        // path.
        QTest::newRow("database") << "db" << true << "<db>";
        QTest::newRow("no such paper") << "paper" << true << "找不到试卷 没有这张";
        // Said before any office is started.
        QTest::newRow("no such folder") << "folder" << false << "<path>";
        QTest::newRow("a folder has the name") << "isdir" << false << "<path>";
        // /proc exists but takes no new files, not even from a privileged user, so the row does
        // not depend on the rights the test runs with.
        QTest::newRow("a folder that takes no file") << "proc" << false << "<path>";
    }
    void exportFailures() {
        QFETCH(QString, failAt);
        QFETCH(bool, existing);
        QFETCH(QString, expected);
        keyedPaper();
        FakeMain* m = fakeMain();
        const QString out = AppFolder() + QStringLiteral("out/");
        QVERIFY(QDir().mkpath(out));
        QString path = out + QStringLiteral("卷.pdf");
        if (existing) env->writeFile(QStringLiteral("out/卷.pdf"), "the old file");
        if (failAt == QStringLiteral("folder")) path = out + QStringLiteral("none/卷.pdf");
        if (failAt == QStringLiteral("isdir")) QVERIFY(QDir().mkpath(path));
        if (failAt == QStringLiteral("proc")) path = QStringLiteral("/proc/卷.pdf");
        if (failAt == QStringLiteral("create")) {
            env->desk.wordProcessorFactory = []() -> std::unique_ptr<WordProcessor> {
                throw WordProcessorError(QStringLiteral("无法启动 LibreOffice: 测试"));
            };
        } else if (failAt == QStringLiteral("db")) {
            env->exec(QStringLiteral("DROP TABLE 设计题"));
        } else {
            auto factory = env->desk.wordProcessorFactory;
            // Wraps the usual factory. The inner call adds the record, and the failure is then set
            // on that newest record before the writer gets the word processor.
            env->desk.wordProcessorFactory = [this, factory, failAt] {
                auto wp = factory();
                records.last()->failAt = failAt;
                return wp;
            };
        }
        const QString paper =
            failAt == QStringLiteral("paper") ? QStringLiteral("没有这张") : QStringLiteral("答卷");

        QVERIFY(!ExportPaperDocument(paper, path));

        QCOMPARE(env->desk.messages.size(), 1);
        const auto& shown = env->desk.messages.first();
        QCOMPARE(shown.kind, MsgKind::Plain);
        QCOMPARE(shown.caption, ShortTitle());
        if (expected == QStringLiteral("<db>"))
            QVERIFY(!shown.prompt.isEmpty());
        else if (expected == QStringLiteral("<path>"))
            QVERIFY2(shown.prompt.contains(path), qPrintable(shown.prompt));
        else
            QCOMPARE(shown.prompt, expected);
        // When no word processor was made the list is empty and the loop checks nothing. Otherwise
        // it must have been ended exactly once, whichever step failed.
        for (const auto& r : records) {
            QCOMPARE(r->quits, 1);
            QVERIFY(!r->shown);
        }
        if (expected == QStringLiteral("<path>")) QVERIFY(records.isEmpty());
        if (failAt == QStringLiteral("isdir")) {
            // The listing holds files and not folders, so it is empty although the folder with the
            // chosen name lies there. The next check makes sure that this folder was not removed
            // or replaced.
            QCOMPARE(FilesIn(out), QStringList{});
            QVERIFY(QFileInfo(path).isDir());
        } else {
            QCOMPARE(FilesIn(out), existing ? QStringList{"卷.pdf"} : QStringList{});
            if (existing) QCOMPARE(Contents(path), QByteArray("the old file"));
        }
        // A failure in the middle must not leave the bar on screen.
        if (m) QVERIFY(m->pB->isHidden());
    }

    // The office's reason is shown with the file the user chose, not the
    // name it was being written under.
    void storeFailureNamesTheChosenFile() {
        keyedPaper();
        auto factory = env->desk.wordProcessorFactory;
        env->desk.wordProcessorFactory = [this, factory] {
            auto wp = factory();
            records.last()->failAt = QStringLiteral("store");
            // The text carries a marker where the backend names its file. The prompt expected
            // below has the chosen path in that place and the rest of the reason unchanged.
            records.last()->failure = QStringLiteral("无法保存文件 <path>: 磁盘已满");
            return wp;
        };
        const QString path = AppFolder() + QStringLiteral("卷.pdf");
        QVERIFY(!ExportPaperDocument(QStringLiteral("答卷"), path));
        QCOMPARE(env->desk.prompts(), QStringList{"无法保存文件 " + path + ": 磁盘已满"});
        QVERIFY(!QFileInfo::exists(path));
    }

    void failures_data() {
        QTest::addColumn<QString>("failAt");
        QTest::addColumn<bool>("quitFails");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("quits");
        const QString fromBackend = QStringLiteral("文字处理程序出错");
        // No record exists when creation itself throws, so there is nothing to quit. In all the
        // other rows the word processor exists and must be ended once, even when the last step,
        // showing it, is the one that fails.
        QTest::newRow("office does not start")
            << "create" << false << "无法启动 LibreOffice: 测试" << 0;
        QTest::newRow("new document") << "new" << false << fromBackend << 1;
        QTest::newRow("append") << "append" << false << fromBackend << 1;
        QTest::newRow("collapse") << "collapse" << false << fromBackend << 1;
        QTest::newRow("insert file") << "file" << false << fromBackend << 1;
        QTest::newRow("show") << "show" << false << fromBackend << 1;
        // Quitting fails after the insertion has already failed. The user must still see one
        // message, that of the first failure.
        QTest::newRow("quit fails too") << "file" << true << fromBackend << 1;
        // The expected quit shows that the word processor is created before the missing table is
        // noticed.
        QTest::newRow("database") << "db" << false << "<db>" << 1;
    }
    void failures() {
        QFETCH(QString, failAt);
        QFETCH(bool, quitFails);
        QFETCH(QString, expected);
        QFETCH(int, quits);

        // A design question with a document that exists makes the writer go through every
        // operation named in the rows, including the collapse and the file insertion.
        question(QStringLiteral("设计题"), 1, QStringLiteral("设"), QStringLiteral("a.txt"));
        env->writeFile(QStringLiteral("doc/a.txt"), "a");
        paperRow(QStringLiteral("坏"), QStringLiteral("设计题"), 1, 5);
        FakeMain* m = fakeMain();

        if (failAt == QStringLiteral("create")) {
            env->desk.wordProcessorFactory = []() -> std::unique_ptr<WordProcessor> {
                throw WordProcessorError(QStringLiteral("无法启动 LibreOffice: 测试"));
            };
        } else if (failAt == QStringLiteral("db")) {
            env->exec(QStringLiteral("DROP TABLE 设计题"));
        } else {
            auto factory = env->desk.wordProcessorFactory;
            env->desk.wordProcessorFactory = [this, factory, failAt, quitFails] {
                auto wp = factory();
                records.last()->failAt = failAt;
                records.last()->quitFails = quitFails;
                return wp;
            };
        }

        WritePaperDocument(QStringLiteral("坏"));

        QCOMPARE(env->desk.messages.size(), 1);
        const auto& shown = env->desk.messages.first();
        QCOMPARE(shown.kind, MsgKind::Plain);
        QCOMPARE(shown.caption, ShortTitle());
        if (expected == QStringLiteral("<db>"))
            QVERIFY(!shown.prompt.isEmpty());
        else
            QCOMPARE(shown.prompt, expected);
        // Summed over all records, so the same comparison covers the row with no word processor
        // and the rows with one.
        int quitCalls = 0;
        for (const auto& r : records) {
            quitCalls += r->quits;
            QVERIFY(!r->shown);
        }
        QCOMPARE(quitCalls, quits);
        if (m) QVERIFY(m->pB->isHidden());
    }
};

// The tests create a progress bar, and widgets need a QApplication, which this macro sets up when
// the widgets module is in use. The moc output is included below because the class with Q_OBJECT
// is declared in a source file and not in a header.
QTEST_MAIN(TestPaperWriter)
#include "tst_paperwriter.moc"
