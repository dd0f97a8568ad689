#pragma once
// Test fixture: a scripted desktop that answers message and input boxes from
// queues and records what was shown, a temporary application folder, and a
// fresh database with the schema in it.

#include "base/desktop.h"
#include "base/wordprocessor.h"
#include "data/catalogue.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <functional>
#include <optional>

namespace qorvel::test {

class ScriptedTicker;

class ScriptedDesktop : public Desktop {
public:
    struct Shown {
        QString prompt;
        QString caption;
        MsgKind kind;
    };

    ScriptedDesktop();
    ~ScriptedDesktop() override;

    // Answers for the next message boxes; with none queued a box answers
    // Ok (Information, Plain, OkCancel) or Yes (YesNo).
    void queueAnswer(Answer a) { answers.append(a); }
    // Answers for the next input boxes; nullopt is Cancel. With none queued
    // the input box answers Cancel.
    void queueInput(std::optional<QString> text) { inputs.append(std::move(text)); }

    QList<Shown> messages;
    QList<Answer> answers;
    // Called while a message box is "open" (before it answers).
    std::function<void(const Shown&)> whileShown;
    QList<std::optional<QString>> inputs;
    QList<Shown> inputBoxes; // prompt, caption; kind unused
    QStringList inputInitials;
    bool ended = false;
    int endCount = 0;
    int beeps = 0;
    int tabs = 0;
    QStringList openedDocuments;
    QStringList startedPrograms;
    bool startProgramResult = false;
    // showWaiting calls, in order.
    QList<bool> waiting;
    QDateTime clock = QDateTime(QDate(2026, 12, 22), QTime(9, 0));
    qint64 nanos = 1'000'000'000;
    std::function<std::unique_ptr<WordProcessor>()> wordProcessorFactory;
    // Which kind each created word processor was asked as: "shown" or
    // "hidden" (createHiddenWordProcessor); both come from the factory.
    QStringList wordProcessorUses;
    // Answers for the next file choosers (nullopt is Cancel; with none queued
    // a chooser answers Cancel) and the choosers shown.
    struct Chooser {
        FileDialogKind kind;
        QString caption;
        QString filter;
        QString initial;
    };
    QList<std::optional<QString>> fileAnswers;
    QList<Chooser> fileDialogs;

    [[nodiscard]] QStringList prompts() const;
    [[nodiscard]] QString lastPrompt() const;
    void clearRecords();
    // Moves the clock on, firing every running ticker once per elapsed
    // interval, in order.
    void advance(int ms);

    Answer messageBox(const QString& prompt, const QString& caption, MsgKind kind) override;
    std::optional<QString> inputBox(const QString& prompt, const QString& caption,
                                    const QString& initial) override;
    void endProgram(int code = 0) override;
    void beep() override { ++beeps; }
    void queueTab() override; // counts, then moves the focus like production
    bool openDocument(const QString& path) override;
    bool startProgram(const QString& program, const QStringList& args) override;
    QDateTime now() override { return clock; }
    qint64 nanoClock() override { return nanos += 1000; }
    Ticker* createTicker(QObject* parent) override;
    std::unique_ptr<WordProcessor> createWordProcessor() override;
    std::unique_ptr<WordProcessor> createHiddenWordProcessor() override;
    std::optional<QString> fileDialog(FileDialogKind kind, const QString& caption,
                                      const QString& filter, const QString& initial) override;
    void showWaiting(bool on) override { waiting.append(on); }

private:
    friend class ScriptedTicker;
    QList<ScriptedTicker*> m_tickers;
    qint64 m_elapsedMs = 0; // time moved on by advance()
    Desktop* m_previous = nullptr;
};

// RAII fixture. Installs the scripted desktop and a temporary application
// folder; with a database, creates AppFolder()/Data.mdb with the schema.
// Destruction ends every window and the database object.
class TestEnv {
public:
    explicit TestEnv(bool withDatabase = true);
    ~TestEnv();
    TestEnv(const TestEnv&) = delete;
    TestEnv& operator=(const TestEnv&) = delete;

    // The database is a schema on the test server named by the environment
    // variable QORVEL_TEST_SERVER (a libpq connection string), not a file.
    [[nodiscard]] static bool serverMode();
    // In server mode: the connection string the program uses.
    [[nodiscard]] QString server() const { return m_server; }
    // The program connects with a role of its own that has a staff desktop's
    // rights (QORVEL_TEST_ROLE=staff); direct() stays the owner's.
    [[nodiscard]] static bool staffMode();
    // In server mode: the owner's connection string (that of direct()).
    [[nodiscard]] QString ownerServer() const { return m_owner; }
    [[nodiscard]] QString folder() const; // ends with "/"
    [[nodiscard]] QString dbPath() const;
    // A second connection to the same file, for arranging and checking data.
    // scalar() and rows() give a null column as QVariant(); scalar() without
    // a row too.
    QSqlDatabase direct();
    void exec(const QString& sql, const QVariantList& params = {});
    QVariant scalar(const QString& sql, const QVariantList& params = {});
    QList<QVariantList> rows(const QString& sql, const QVariantList& params = {});
    // A statement of the catalogue, in the engine's own text (not rewritten).
    QList<QVariantList> rows(const Statement& statement, const QVariantList& params = {});
    // The database as one made before the unique keys on the folded 考号,
    // 教师名称 and UserName: plain indexes in their place, so that rows may
    // repeat a name, as in a database whose --upgrade had to leave them out.
    void withoutPeopleKeys();
    // Writes a file into the application folder (relative path).
    void writeFile(const QString& relative, const QByteArray& content);

    ScriptedDesktop desk;

private:
    QTemporaryDir m_dir;
    QString m_conn;
    QString m_previousFolder;
    QString m_schema;
    QString m_server;
    QString m_owner;
    QString m_role; // staff mode: the program's role
};

} // namespace qorvel::test
