/*
 * Gives each test surroundings of its own. ScriptedDesktop replaces the installed desktop, answers
 * dialogs from queues the test has filled, records what was asked for, and fires its tickers
 * inside advance() instead of by real time. TestEnv sets up a temporary folder with its settings
 * files and, if wanted, an empty database: a SQLite file, or a schema on the test server. The
 * test's own statements run over the connection named m_conn, with ServerSql rewriting those given
 * as file text when the engine is the server. The destructors put back the former desktop and
 * folder and remove the schema and role.
 */
#include "support/testenv.h"

#include "app/forms.h"
#include "base/settings.h"
#include "base/signin.h"
#include "data/catalogue.h"
#include "data/currentdb.h"
#include "data/roles.h"
#include "data/schema.h"
#include "data/server.h"
#include "support/fixturesql.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace qorvel::test {

// A ticker without a real timer: it holds its due time, and ScriptedDesktop::advance() emits its
// tick. It enters itself in the desktop's list and leaves it when destroyed. A ticker may outlive
// the desktop, whose destructor then sets m_desk to null.
class ScriptedTicker : public Ticker {
public:
    ScriptedTicker(ScriptedDesktop* desk, QObject* parent) : Ticker(parent), m_desk(desk) {
        m_desk->m_tickers.append(this);
    }
    ~ScriptedTicker() override {
        if (m_desk) m_desk->m_tickers.removeAll(this);
    }
    void start(int intervalMs) override {
        // At least 1 ms: with an interval of 0 the due time would not move on and advance() would
        // not come to an end.
        m_interval = qMax(1, intervalMs);
        m_active = true;
        m_due = (m_desk ? m_desk->m_elapsedMs : 0) + m_interval;
    }
    void stop() override { m_active = false; }
    [[nodiscard]] bool isActive() const override { return m_active; }
    [[nodiscard]] int interval() const override { return m_interval; }

    ScriptedDesktop* m_desk;
    int m_interval = 0;
    bool m_active = false;
    // Counted on the desktop's m_elapsedMs, not on its clock, so a test that sets the clock does
    // not shift the ticks.
    qint64 m_due = 0;
};

// The desktop installed before is read first, so that the destructor can put it back.
ScriptedDesktop::ScriptedDesktop() : m_previous(installedDesktop()) {
    setDesktop(this);
}

ScriptedDesktop::~ScriptedDesktop() {
    for (ScriptedTicker* t : std::as_const(m_tickers))
        t->m_desk = nullptr;
    // Only if this one is still installed; a desktop set later stays in place.
    if (installedDesktop() == this) setDesktop(m_previous);
}

QStringList ScriptedDesktop::prompts() const {
    QStringList list;
    for (const Shown& s : messages)
        list.append(s.prompt);
    return list;
}

QString ScriptedDesktop::lastPrompt() const {
    return messages.isEmpty() ? QString() : messages.last().prompt;
}

// Forgets what was recorded. The queued answers, inputs and file answers stay, as do the clock and
// the tickers.
void ScriptedDesktop::clearRecords() {
    messages.clear();
    inputBoxes.clear();
    inputInitials.clear();
    openedDocuments.clear();
    startedPrograms.clear();
    fileDialogs.clear();
    wordProcessorUses.clear();
    ended = false;
    endCount = 0;
    beeps = 0;
    tabs = 0;
}

// Steps from tick to tick, so that each slot sees the clock at its own due time. With tickers of
// 100 and 250 ms started at 0, advance(300) ticks at 100, 200, 250 and 300. A negative ms counts
// as 0.
void ScriptedDesktop::advance(int ms) {
    const qint64 target = m_elapsedMs + qMax(0, ms);
    for (;;) {
        // The running ticker due first; on a tie the one created first.
        ScriptedTicker* next = nullptr;
        // The list is searched afresh for each tick, because a slot may start, stop, create or
        // destroy tickers.
        for (ScriptedTicker* t : std::as_const(m_tickers))
            if (t->m_active && t->m_due <= target && (!next || t->m_due < next->m_due)) next = t;
        if (!next) break;
        clock = clock.addMSecs(next->m_due - m_elapsedMs);
        nanos += (next->m_due - m_elapsedMs) * 1'000'000;
        m_elapsedMs = next->m_due;
        // Moved on before the tick is emitted, so a slot that restarts its ticker has the last
        // word on the due time. Nothing touches next after the emit, so the slot may also destroy
        // it.
        next->m_due += next->m_interval;
        emit next->tick();
    }
    // The rest after the last tick: for advance(300) with a single 250 ms ticker, the loop has
    // moved 250 and this adds 50.
    clock = clock.addMSecs(target - m_elapsedMs);
    nanos += (target - m_elapsedMs) * 1'000'000;
    m_elapsedMs = target;
}

Answer ScriptedDesktop::messageBox(const QString& prompt, const QString& caption, MsgKind kind) {
    const Shown shown{prompt, caption, kind};
    messages.append(shown);
    // Runs after the box is recorded and before an answer is taken, so the callback can look at
    // messages or still queue the answer to this very box.
    if (whileShown) whileShown(shown);
    if (!answers.isEmpty()) return answers.takeFirst();
    // With no answer queued, a yes/no question is answered Yes and the other kinds Ok.
    return kind == MsgKind::YesNo ? Answer::Yes : Answer::Ok;
}

std::optional<QString> ScriptedDesktop::inputBox(const QString& prompt, const QString& caption,
                                                 const QString& initial) {
    inputBoxes.append(Shown{prompt, caption, MsgKind::Plain});
    inputInitials.append(initial);
    // An empty queue gives nullopt, which the caller can tell from an empty text that was queued.
    if (inputs.isEmpty()) return std::nullopt;
    return inputs.takeFirst();
}

// Only takes note and returns: the test process goes on, and so does the code after the call.
void ScriptedDesktop::endProgram(int /*code*/) {
    ended = true;
    ++endCount;
}

// The count rises at once, but the Tab itself is sent from the event loop, so a test must let
// events run before the focus moves.
void ScriptedDesktop::queueTab() {
    ++tabs;
    QMetaObject::invokeMethod(
        qApp, [] { SendTabToFocusWidget(); }, Qt::QueuedConnection);
}

bool ScriptedDesktop::openDocument(const QString& path) {
    openedDocuments.append(path);
    return true;
}

bool ScriptedDesktop::startProgram(const QString& program, const QStringList& args) {
    // Recorded as one line: program "p" with arguments "-n" and "2" gives "p -n 2".
    startedPrograms.append(
        args.isEmpty() ? program : program + QLatin1Char(' ') + args.join(QLatin1Char(' ')));
    return startProgramResult;
}

Ticker* ScriptedDesktop::createTicker(QObject* parent) {
    return new ScriptedTicker(this, parent);
}

std::unique_ptr<WordProcessor> ScriptedDesktop::createWordProcessor() {
    // Noted before the factory is asked, so an attempt that ends in the exception is on record
    // too.
    wordProcessorUses << QStringLiteral("shown");
    if (wordProcessorFactory) return wordProcessorFactory();
    throw WordProcessorError(QStringLiteral("没有可用的文字处理程序"));
}

std::unique_ptr<WordProcessor> ScriptedDesktop::createHiddenWordProcessor() {
    wordProcessorUses << QStringLiteral("hidden");
    if (wordProcessorFactory) return wordProcessorFactory();
    throw WordProcessorError(QStringLiteral("没有可用的文字处理程序"));
}

std::optional<QString> ScriptedDesktop::fileDialog(FileDialogKind kind, const QString& caption,
                                                   const QString& filter, const QString& initial) {
    fileDialogs.append(Chooser{kind, caption, filter, initial});
    if (fileAnswers.isEmpty()) return std::nullopt;
    return fileAnswers.takeFirst();
}

namespace {

void ensureApplication() {
    // The first fixture creates the application, and later ones in the same process find it here.
    if (QCoreApplication::instance()) return;
    // Static because QApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "qorvel-test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// The tests' refusing triggers, "CREATE TRIGGER n BEFORE ev ON t [WHEN c]
// BEGIN SELECT RAISE(ABORT, 'm'); END", as the server writes them.
QString ServerTrigger(const QString& sql) {
    // The groups are 1 the name, 2 before or after, 3 the event, 4 the table, 5 the condition and
    // 6 the message.
    static const QRegularExpression re(
        QStringLiteral(
            R"(^\s*create\s+trigger\s+(\S+)\s+(before|after)\s+(insert|update|delete)\s+on\s+(\S+)\s+)"
            R"((?:when\s+(.+?)\s+)?begin\s+select\s+raise\s*\(\s*abort\s*,\s*'([^']*)'\s*\)\s*;\s*end\s*$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto m = re.match(sql);
    // The empty result tells runOnce that the statement is no such trigger and goes through
    // ServerSql instead.
    if (!m.hasMatch()) return {};
    const QString name = m.captured(1);
    const QString condition =
        m.captured(5).isEmpty() ? QStringLiteral("true") : ServerSql(m.captured(5));
    // A PostgreSQL trigger needs a function, so trigger n gets n_f, the name runOnce drops it by.
    // For a DELETE the function returns OLD, as NEW is null there and a null from a BEFORE trigger
    // would silently skip the row.
    return QStringLiteral("CREATE FUNCTION %1_f() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
                          "IF %2 THEN RAISE EXCEPTION '%3'; END IF; "
                          "IF TG_OP = 'DELETE' THEN RETURN OLD; END IF; RETURN NEW; END $f$; "
                          "CREATE TRIGGER %1 %4 %5 ON %6 FOR EACH ROW EXECUTE FUNCTION %1_f()")
        .arg(name, condition, m.captured(6), m.captured(2), m.captured(3),
             ServerSql(m.captured(4)));
}

QSqlQuery runOnce(QSqlDatabase db, const QString& sql, const QVariantList& params);

// A test that restarts the server goes on with a new connection.
QSqlQuery run(QSqlDatabase db, const QString& sql, const QVariantList& params) {
    try {
        return runOnce(db, sql, params);
    } catch (const std::runtime_error&) {
        // Other failures, such as a refused statement, go on to the test unchanged; only a broken
        // server connection earns a second try.
        if (!IsServer(db) || !ServerConnectionBroken(db)) throw;
    }
    // Reopening under the same name keeps the connection's settings. If the second run fails as
    // well, its exception reaches the caller.
    db.close();
    db.open();
    return runOnce(db, sql, params);
}

QSqlQuery runOnce(QSqlDatabase db, const QString& sql, const QVariantList& params) {
    QSqlQuery q(db);
    if (IsServer(db) && params.isEmpty()) {
        // Statements without values run as they are: the server prepares no
        // definitions.
        static const QRegularExpression drop(QStringLiteral(R"(^\s*drop\s+trigger\s+(\S+)\s*$)"),
                                             QRegularExpression::CaseInsensitiveOption);
        const auto dropped = drop.match(sql);
        QString text = ServerTrigger(sql);
        // The file's DROP TRIGGER names no table, which PostgreSQL would require. Dropping the
        // function with CASCADE takes the trigger along: "drop trigger n" becomes "DROP FUNCTION
        // n_f() CASCADE".
        if (dropped.hasMatch())
            text = QStringLiteral("DROP FUNCTION %1_f() CASCADE").arg(dropped.captured(1));
        if (text.isEmpty()) text = IsServer(db) ? ServerSql(sql) : sql;
        if (!q.exec(text))
            throw std::runtime_error(
                ("exec failed: " + text + ": " + q.lastError().text()).toStdString());
        return q;
    }
    if (!q.prepare(IsServer(db) ? ServerSql(sql) : sql))
        throw std::runtime_error(
            ("prepare failed: " + sql + ": " + q.lastError().text()).toStdString());
    // Values are bound by position, so params must follow the order of the question marks in the
    // statement.
    for (const QVariant& v : params)
        q.addBindValue(v);
    if (!q.exec())
        throw std::runtime_error(
            ("exec failed: " + sql + ": " + q.lastError().text()).toStdString());
    return q;
}

// A null column is the null QVariant, whatever the column's type, so tests
// can compare with QVariant().
QVariant cell(const QSqlQuery& q, int i) {
    return q.isNull(i) ? QVariant() : q.value(i);
}

} // namespace

TestEnv::TestEnv(bool withDatabase) {
    ensureApplication();
    DestroyAllForms();
    clsCurrentDb::reset();
    // Read before the folder is replaced, so that the destructor can restore it.
    m_previousFolder = AppFolder();
    if (!m_dir.isValid()) throw std::runtime_error("no temporary folder");
    SetAppFolderForTesting(m_dir.path());
    // A test that makes its folder one the user may not write runs an
    // installed program: its site and user files are the test's too, never
    // /etc/qorvel or the user's own.
    SetSiteSettingsFileForTesting(m_dir.path() + QStringLiteral("/.site/UserDefault.ini"));
    SetUserSettingsFileForTesting(m_dir.path() + QStringLiteral("/.user/UserDefault.ini"));
    // m_conn stays empty here; direct() then returns an invalid connection and the destructor has
    // no database to remove.
    if (!withDatabase) return;
    static int counter = 0;
    m_conn = QStringLiteral("testenv_direct_%1").arg(++counter);
    // The process number keeps test programs running side by side apart, the counter the fixtures
    // within one: the second fixture of process 4711 gets t4711_2.
    if (serverMode()) {
        // A schema of its own on the test server: as empty as a new file.
        m_schema = QStringLiteral("t%1_%2").arg(QCoreApplication::applicationPid()).arg(counter);
        // With this search path, names without a schema are created and looked up in the test's
        // own.
        m_server = QString::fromLocal8Bit(qgetenv("QORVEL_TEST_SERVER")) +
                   QStringLiteral(" options='-c search_path=%1'").arg(m_schema);
        try {
            {
                // Opened without the search path, as the schema does not exist yet. The inner
                // block ends the query and this handle before the same connection name is opened
                // again below.
                QSqlDatabase admin = OpenServerConnection(
                    QString::fromLocal8Bit(qgetenv("QORVEL_TEST_SERVER")), m_conn);
                QSqlQuery q(admin);
                // Process numbers come round again, so a schema left by a run that broke off may
                // bear this name and is dropped first.
                if (!q.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(m_schema)) ||
                    !q.exec(QStringLiteral("CREATE SCHEMA %1").arg(m_schema)))
                    throw std::runtime_error(q.lastError().text().toStdString());
                admin.close();
            }
            QSqlDatabase db = OpenServerConnection(m_server, m_conn);
            CreateServerSchema(db);
            // Keeps the owner's connection string, since m_server gets the staff role's name added
            // below.
            m_owner = m_server;
            if (staffMode()) {
                // Roles are the server's, not the schema's: one per fixture.
                m_role = QStringLiteral("qorvel_staff_%1").arg(m_schema);
                QSqlQuery q(db);
                if (!q.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(m_role)) ||
                    !q.exec(QStringLiteral("CREATE ROLE %1 LOGIN").arg(m_role)))
                    throw std::runtime_error(q.lastError().text().toStdString());
                GrantRole(db, m_role, RoleKind::Staff);
                // The string handed to the program logs in as the staff role, while the test's own
                // connection stays the owner's and can arrange what staff may not.
                m_server += QStringLiteral(" user=") + m_role;
            }
        } catch (const DbError& e) {
            throw std::runtime_error(("test server: " + e.description()).toStdString());
        }
        SetDatabaseServerForTesting(m_server);
        return;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_conn);
    db.setDatabaseName(dbPath());
    // A statement that meets another connection's lock waits up to 5 seconds before it fails.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open())
        throw std::runtime_error(
            ("cannot create " + dbPath() + ": " + db.lastError().text()).toStdString());
    CreateSchema(db);
}

// Forms and the program's current database go first, before the schema they may work on is
// dropped. The sign-in is reset as well, so that the next test starts signed out of this one.
TestEnv::~TestEnv() {
    DestroyAllForms();
    clsCurrentDb::reset();
    SignIn() = SignInState{};
    if (!m_conn.isEmpty()) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_conn, false);
            if (!m_schema.isEmpty()) {
                SetDatabaseServerForTesting(QString());
                QSqlQuery q(db);
                q.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(m_schema));
                if (!m_role.isEmpty()) {
                    // PostgreSQL refuses to drop a role that still holds privileges, so those in
                    // this database are taken away first.
                    q.exec(QStringLiteral("DROP OWNED BY %1").arg(m_role));
                    q.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(m_role));
                }
            }
            db.close();
        }
        // Outside the block above, because Qt wants no QSqlDatabase or QSqlQuery of a connection
        // alive when it is removed.
        QSqlDatabase::removeDatabase(m_conn);
    }
    SetAppFolderForTesting(m_previousFolder);
    SetSiteSettingsFileForTesting({});
    SetUserSettingsFileForTesting({});
}

bool TestEnv::serverMode() {
    return qgetenv("QORVEL_TEST_ENGINE") == "server";
}

// The role variable counts only together with the server engine; with a file it is ignored.
bool TestEnv::staffMode() {
    return serverMode() && qgetenv("QORVEL_TEST_ROLE") == "staff";
}

namespace {
// A server variant without a test server is skipped as a whole (CTest's skip
// code), before any test runs.
const bool g_serverChecked = [] {
    if (TestEnv::serverMode() && qEnvironmentVariableIsEmpty("QORVEL_TEST_SERVER")) {
        std::fprintf(stderr, "no test server (QORVEL_TEST_SERVER is not set): skipped\n");
        // Ends at once without running static destructors, as this happens while the program's
        // globals are still being set up.
        std::_Exit(77);
    }
    return true;
}();
} // namespace

QString TestEnv::folder() const {
    return AppFolder();
}

QString TestEnv::dbPath() const {
    // A SQLite file in spite of its ending.
    return QDir(m_dir.path()).filePath(QStringLiteral("Data.mdb"));
}

QSqlDatabase TestEnv::direct() {
    if (m_conn.isEmpty()) return {};
    return QSqlDatabase::database(m_conn);
}

void TestEnv::exec(const QString& sql, const QVariantList& params) {
    run(direct(), sql, params);
}

// Runs the text the statement itself holds for this engine, without rewriting it and without the
// second try that run() makes on a broken connection.
QList<QVariantList> TestEnv::rows(const Statement& statement, const QVariantList& params) {
    QSqlDatabase db = direct();
    QSqlQuery q(db);
    const QString text = statement.text(db);
    if (!q.prepare(text))
        throw std::runtime_error(
            ("prepare failed: " + text + ": " + q.lastError().text()).toStdString());
    for (const QVariant& v : params)
        q.addBindValue(v);
    if (!q.exec())
        throw std::runtime_error(
            ("exec failed: " + text + ": " + q.lastError().text()).toStdString());
    QList<QVariantList> result;
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < q.record().count(); ++i)
            row.append(q.isNull(i) ? QVariant() : q.value(i));
        result.append(row);
    }
    return result;
}

// The null QVariant stands both for no row and for a null in the first column; a test that must
// tell them apart uses rows().
QVariant TestEnv::scalar(const QString& sql, const QVariantList& params) {
    QSqlQuery q = run(direct(), sql, params);
    return q.next() ? cell(q, 0) : QVariant();
}

QList<QVariantList> TestEnv::rows(const QString& sql, const QVariantList& params) {
    QSqlQuery q = run(direct(), sql, params);
    QList<QVariantList> result;
    while (q.next()) {
        QVariantList row;
        const int n = q.record().count();
        for (int i = 0; i < n; ++i)
            row.append(cell(q, i));
        result.append(row);
    }
    return result;
}

// Replaces each index by one of the same name, table and column but without UNIQUE, so the new
// index accepts equal values. On the server it is built on the lower-case form of the column.
void TestEnv::withoutPeopleKeys() {
    QSqlDatabase db = direct();
    for (const schema::PeopleKey& k : schema::PeopleKeys()) {
        QSqlQuery q(db);
        const bool server = IsServer(db);
        const QString drop = server ? QStringLiteral("DROP INDEX \"%1\"").arg(k.index)
                                    : QStringLiteral("DROP INDEX [%1]").arg(k.index);
        const QString make =
            server ? QStringLiteral("CREATE INDEX \"%1\" ON \"%2\" (lower(\"%3\" COLLATE \"C\"))")
                         .arg(k.index, k.table, k.column)
                   : QStringLiteral("CREATE INDEX [%1] ON [%2] ([%3])")
                         .arg(k.index, k.table, k.column);
        // If the drop fails, the new index is not tried, and the error reported is the drop's.
        if (!q.exec(drop) || !q.exec(make))
            throw std::runtime_error(("people keys: " + q.lastError().text()).toStdString());
    }
}

void TestEnv::writeFile(const QString& relative, const QByteArray& content) {
    const QString path = QDir(m_dir.path()).filePath(relative);
    // relative may name subfolders; missing ones are made first. An existing file is replaced, as
    // WriteOnly empties it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error(("cannot write " + path).toStdString());
    f.write(content);
}

} // namespace qorvel::test
