#include "data/engine.h"

#include "data/dberror.h"
#include "data/sqlutil.h"

#include <QHash>

#include <chrono>
#include <functional>
#include <random>
#include <thread>
#include <unordered_map>

#if defined(QORVEL_HAVE_SQLITE3)
#include <QSqlDriver>

#include <dlfcn.h>
#include <link.h>
#include <sqlite3.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#endif

namespace qorvel::engine {

namespace {
bool g_disabled = false;
}

void SetDisabledForTesting(bool disabled) {
    g_disabled = disabled;
}

#if defined(QORVEL_HAVE_SQLITE3)

namespace {

// True when the Qt driver resolves sqlite3_step to the very function this
// program links: one library, so its handle may be used here. Decided once,
// after the driver is loaded (a connection is open by then).
bool SameLibrary() {
    static const bool same = [] {
        // The loaded Qt SQLite driver, wherever Qt found it.
        QByteArray plugin;
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* out) {
                const QByteArray name(info->dlpi_name);
                if (!name.endsWith("/libqsqlite.so")) return 0;
                *static_cast<QByteArray*>(out) = name;
                return 1;
            },
            &plugin);
        if (plugin.isEmpty()) return false;
        void* h = dlopen(plugin.constData(), RTLD_LAZY | RTLD_NOLOAD);
        if (h == nullptr) return false;
        void* theirs = dlsym(h, "sqlite3_step");
        dlclose(h);
        return theirs == reinterpret_cast<void*>(&sqlite3_step);
    }();
    return same;
}

sqlite3* Handle(const QSqlDatabase& db) {
    if (!db.isOpen() || db.driver() == nullptr) return nullptr;
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(v.constData());
}

struct Kept {
    sqlite3* handle = nullptr;
    QHash<QString, sqlite3_stmt*> statements;
};

QHash<QString, Kept>& KeptStatements() {
    // Never destroyed: the database object may close its connection from a
    // static destructor at exit.
    static auto* kept = new QHash<QString, Kept>;
    return *kept;
}

// Waiting for another desktop's lock. SQLite's own handler sleeps up to
// 100 ms between tries, so a waiter keeps missing a lock that desktops
// writing back to back hand to each other; short, jittered sleeps give every
// waiter its turn.
//
// A connection that already holds the write lock and waits to commit only
// waits for the brief read locks of others polling to begin; no new one can
// be taken meanwhile, so they are gone within microseconds. It retries almost
// at once: sleeping like a waiter that wants to begin would hold every other
// desktop up for the length of that sleep.
struct BusyWait {
    sqlite3* handle = nullptr;
    sqlite3_file* file = nullptr; // the main database file, to look at its locks
    bool beginning = false;       // the statement waiting begins a write transaction
    int timeoutMs = 0;
    std::chrono::steady_clock::time_point started;
    bool reported = false;
    int turnFd = -1;            // the database file's descriptor, for taking turns; -1: none
    bool myTurn = false;        // this connection is the next to begin a write
    bool waitedToBegin = false; // the write being begun has had to wait
    int run = 0;                // writes begun back to back without waiting
    std::chrono::steady_clock::time_point lastBegin;
    std::chrono::steady_clock::time_point turnSince;
};

// --- taking turns to write ------------------------------------------------
//
// A desktop that cannot begin a write at once queues in the kernel for a
// lock on one byte of the database file, and only the one holding it (the
// next to write) looks at the write lock, at short intervals. The others
// sleep until it is their turn: no waiter takes CPU time or file-system
// calls from the desktop that writes, and turns go round in order.
//
// The byte lies in the page SQLite keeps for its own locks and never reads
// or writes, beyond the bytes it locks (0x40000000 to 0x400001ff). The locks
// are open-file-description locks: they belong to the connection's open
// file, not to the process, and conflict with nothing SQLite locks. A
// desktop that does not take turns (an older program) only competes as
// before; on a network share, or where the file system has no such locks,
// every desktop waits as before.
constexpr off_t kTurnByte = 0x40000000 + 1024;
// Longer than this in the queue (a desktop stopped while it held the turn):
// the wait goes on without one.
constexpr auto kTurnPatience = std::chrono::milliseconds(2000);
// A desktop writing back to back begins again at once: nobody has changed the
// file since its own commit, so its pages are still good, where the next in
// turn must read them again. After this many writes in a row it waits for
// its turn, so that nobody waits long.
constexpr int kRunOfWrites = 4;
// Writes begun within this of each other are back to back.
constexpr auto kBackToBack = std::chrono::milliseconds(3);
// A thread waiting for the turn wakes only when its patience runs out (then
// this often, should a wake have come before the wait began): each wake
// would put the desktop back at the end of the queue.
constexpr auto kTurnTick = std::chrono::milliseconds(20);

int TurnSignal() {
    return SIGRTMIN + 4;
}

void OnTurnTick(int) {} // only interrupts the wait

// Turns are taken only on file systems of this machine's own disks: a
// network file system may grant a waiting lock only when it next asks the
// server (NFS 4.0 asks after 0.1 s, then ever more slowly), which would
// make every turn late.
bool LocalFileSystem(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:     // ext2, ext3, ext4
    case 0x58465342UL: // xfs
    case 0x9123683EUL: // btrfs
    case 0xF2F52010UL: // f2fs
    case 0x2FC12FC1UL: // zfs
    case 0x01021994UL: // tmpfs
    case 0x794C7630UL: // overlayfs
        return true;
    default:
        return false;
    }
}

// The descriptor SQLite's unix file system layer opened the database file
// with, or -1. The layer's file object begins with its methods, its file
// system and its inode record, then the descriptor; what is found there is
// used only when it points back to that file system and is open on the
// database file itself.
int DescriptorOf(sqlite3* h, sqlite3_file* file) {
    sqlite3_vfs* vfs = nullptr;
    if (file == nullptr ||
        sqlite3_file_control(h, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK ||
        vfs == nullptr || vfs->zName == nullptr || std::strcmp(vfs->zName, "unix") != 0)
        return -1;
    struct UnixFileHead {
        const sqlite3_io_methods* methods;
        sqlite3_vfs* vfs;
        void* inode;
        int fd;
    };
    const auto* head = reinterpret_cast<const UnixFileHead*>(file);
    if (head->vfs != vfs || head->fd < 0) return -1;
    const char* path = sqlite3_db_filename(h, "main");
    struct stat opened {};
    struct stat named {};
    if (path == nullptr || *path == '\0' || ::fstat(head->fd, &opened) != 0 ||
        ::stat(path, &named) != 0 || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
        return -1;
    return LocalFileSystem(head->fd) ? head->fd : -1;
}

// The thread's timer that interrupts a wait for the turn; its signal is held
// back except while the thread waits.
struct TurnTimer {
    timer_t id{};
    bool ok = false;
    TurnTimer() {
        static std::once_flag installed;
        std::call_once(installed, [] {
            struct sigaction action {};
            action.sa_handler = &OnTurnTick;
            sigemptyset(&action.sa_mask);
            action.sa_flags = 0; // no SA_RESTART: the wait must end with EINTR
            sigaction(TurnSignal(), &action, nullptr);
        });
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, TurnSignal());
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        struct sigevent event {};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = TurnSignal();
        event._sigev_un._tid = ::gettid();
        ok = timer_create(CLOCK_MONOTONIC, &event, &id) == 0;
    }
    ~TurnTimer() {
        if (ok) timer_delete(id);
    }
    TurnTimer(const TurnTimer&) = delete;
    TurnTimer& operator=(const TurnTimer&) = delete;
};

bool TurnLock(int fd, short type, bool wait) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kTurnByte;
    lock.l_len = 1;
    return ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0;
}

// Waits until the turn is this connection's or until `until`. False when
// there is no turn to take here.
bool TakeTurn(BusyWait* wait, std::chrono::steady_clock::time_point until) {
    if (TurnLock(wait->turnFd, F_WRLCK, false)) return true;
    if (errno != EAGAIN && errno != EACCES) {
        wait->turnFd = -1; // this file system has no such locks
        return false;
    }
    thread_local TurnTimer timer;
    struct sigaction current {};
    if (!timer.ok || sigaction(TurnSignal(), nullptr, &current) != 0 ||
        current.sa_handler != &OnTurnTick)
        return false;
    const auto asTimespec = [](std::chrono::nanoseconds d) {
        const long long ns = std::max<long long>(1'000'000, d.count());
        struct timespec t {};
        t.tv_sec = time_t(ns / 1'000'000'000);
        t.tv_nsec = long(ns % 1'000'000'000);
        return t;
    };
    struct itimerspec ticks {};
    ticks.it_value = asTimespec(until - std::chrono::steady_clock::now());
    ticks.it_interval = asTimespec(kTurnTick);
    if (timer_settime(timer.id, 0, &ticks, nullptr) != 0) return false;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, TurnSignal());
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    bool got = false;
    for (;;) {
        if (TurnLock(wait->turnFd, F_WRLCK, true)) {
            got = true;
            break;
        }
        if (errno != EINTR || std::chrono::steady_clock::now() >= until) break;
    }
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    const struct itimerspec stop {};
    timer_settime(timer.id, 0, &stop, nullptr);
    // A tick already sent is taken here, not by a later system call.
    const struct timespec none {};
    while (sigtimedwait(&set, nullptr, &none) > 0) {
    }
    return got;
}

void GiveTurn(BusyWait* wait) {
    if (!wait->myTurn) return;
    wait->myTurn = false;
    TurnLock(wait->turnFd, F_UNLCK, false);
}

// Called once per statement that has waited longer than kLongWait.
std::function<void()>& LongWaitObserver() {
    static auto* observer = new std::function<void()>;
    return *observer;
}
constexpr auto kLongWait = std::chrono::milliseconds(500);

// Tells the observer once a statement has waited kLongWait.
void NoteWait(BusyWait* wait, std::chrono::steady_clock::time_point now) {
    if (wait->reported || now - wait->started < kLongWait) return;
    wait->reported = true;
    if (LongWaitObserver()) LongWaitObserver()();
}

int FairBusyHandler(void* data, int attempt) {
    auto* wait = static_cast<BusyWait*>(data);
    const auto now = std::chrono::steady_clock::now();
    if (attempt == 0) {
        wait->started = now;
        wait->reported = false;
    }
    const auto limit = wait->started + std::chrono::milliseconds(wait->timeoutMs);
    if (now >= limit) return 0;
    NoteWait(wait, now);
    thread_local std::minstd_rand jitter(
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    if (sqlite3_txn_state(wait->handle, nullptr) == SQLITE_TXN_WRITE) {
        if (attempt < 16)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(5 + jitter() % 45));
        return 1;
    }
    if (wait->beginning) wait->waitedToBegin = true;
    if (wait->beginning && !wait->myTurn && wait->turnFd >= 0 && wait->file != nullptr) {
        // Begins at once when the write lock is free; once it has to wait,
        // it waits for its turn.
        wait->myTurn = TakeTurn(wait, std::min(limit, now + kTurnPatience));
        wait->turnSince = std::chrono::steady_clock::now();
        NoteWait(wait, wait->turnSince);
        if (wait->myTurn) return 1;
    }
    // Looks at the write lock, pausing between looks, until it is free (SQLite
    // then tries again) or the time is up. Looking takes no lock, where each
    // try takes a read lock the committing desktop must wait out, and costs
    // one file-system call instead of half a dozen (each a round trip on a
    // network share).
    const auto watchWriteLock = [&](const auto& pauseAfter) {
        for (;;) {
            int reserved = 0;
            if (wait->file->pMethods->xCheckReservedLock(wait->file, &reserved) != SQLITE_OK ||
                reserved == 0)
                return 1;
            const auto later = std::chrono::steady_clock::now();
            if (later >= limit) return 1; // one last try, then the timeout
            NoteWait(wait, later);
            pauseAfter(later);
        }
    };
    if (wait->beginning && wait->myTurn) {
        // Next to write: looks often, more slowly once the writer holding the
        // lock takes long.
        return watchWriteLock([&](std::chrono::steady_clock::time_point later) {
            const auto waited = later - wait->turnSince;
            std::this_thread::sleep_for(waited < std::chrono::milliseconds(20)
                                            ? std::chrono::microseconds(10 + jitter() % 20)
                                        : waited < std::chrono::milliseconds(200)
                                            ? std::chrono::microseconds(50 + jitter() % 100)
                                            : std::chrono::microseconds(300 + jitter() % 400));
        });
    }
    // A waiter that has lost the lock for a while polls more often, so it is
    // not the one left behind each time the lock changes hands.
    const auto pause = [&] {
        if (std::chrono::steady_clock::now() - wait->started >= std::chrono::milliseconds(100))
            std::this_thread::sleep_for(std::chrono::microseconds(50 + jitter() % 450));
        else
            std::this_thread::sleep_for(std::chrono::microseconds(200 + jitter() % 1800));
    };
    pause();
    if (!wait->beginning || wait->file == nullptr) return 1;
    // Beginning a write transaction fails for as long as another desktop
    // holds the write lock: tries are kept for the moments it is free.
    return watchWriteLock([&](std::chrono::steady_clock::time_point) { pause(); });
}

[[noreturn]] void Throw(sqlite3* h) {
    const int code = sqlite3_extended_errcode(h) & 0xff;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        throw DbError(QStringLiteral("数据库正忙,请稍后再试"), true);
    throw DbError(QStringLiteral("数据库错误: ") +
                  QString::fromUtf16(static_cast<const char16_t*>(sqlite3_errmsg16(h))));
}

void Bind(sqlite3* h, sqlite3_stmt* st, int index, const QVariant& v) {
    int rc = SQLITE_OK;
    const int type = v.metaType().id();
    // A null value, or a null text, is bound as NULL (as the Qt driver does).
    if (v.isNull() || (type == QMetaType::QString && v.toString().isNull())) {
        rc = sqlite3_bind_null(st, index);
    } else {
        switch (type) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::UChar:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            rc = sqlite3_bind_int64(st, index, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(st, index, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
            rc = sqlite3_bind_blob(st, index, bytes.constData(), static_cast<int>(bytes.size()),
                                   SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QString text = v.toString();
            rc = sqlite3_bind_text16(st, index, text.utf16(),
                                     static_cast<int>(text.size() * sizeof(QChar)),
                                     SQLITE_TRANSIENT);
            break;
        }
        }
    }
    if (rc != SQLITE_OK) Throw(h);
}

void Value(sqlite3_stmt* st, int i, CellSink& out) {
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
        out.value(QVariant(static_cast<qlonglong>(sqlite3_column_int64(st, i))));
        return;
    case SQLITE_FLOAT:
        out.value(QVariant(sqlite3_column_double(st, i)));
        return;
    case SQLITE_NULL:
        out.value(QVariant(QMetaType::fromType<QString>())); // null, typed as the driver does
        return;
    case SQLITE_BLOB: {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
        out.value(QVariant(QByteArray(p, sqlite3_column_bytes(st, i))));
        return;
    }
    default: {
        const auto* p = static_cast<const QChar*>(sqlite3_column_text16(st, i));
        out.text(p, sqlite3_column_bytes16(st, i) / static_cast<int>(sizeof(QChar)));
        return;
    }
    }
}

} // namespace

bool Available(const QSqlDatabase& db) {
    return !g_disabled && SameLibrary() && Handle(db) != nullptr;
}

void Fetch(const QSqlDatabase& db, const QString& sql, const QVariantList& params, bool withRowid,
           QStringList& names, CellSink& cells, QVector<qint64>& rowids) {
    sqlite3* h = Handle(db);
    if (h == nullptr) throw DbError(QStringLiteral("数据库未连接"));

    // Statements of the database object's connection are compiled once.
    const bool keep = db.connectionName() == QLatin1String(kCurrentDbConnection);
    sqlite3_stmt* st = nullptr;
    Kept* kept = nullptr;
    if (keep) {
        kept = &KeptStatements()[db.connectionName()];
        if (kept->handle != h) {
            kept->statements.clear(); // belonged to a connection already closed
            kept->handle = h;
        }
        st = kept->statements.value(sql, nullptr);
    }
    if (st == nullptr) {
        if (sqlite3_prepare16_v2(h, sql.utf16(), static_cast<int>(sql.size() * sizeof(QChar)), &st,
                                 nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            Throw(h);
        }
        if (st == nullptr) throw DbError(QStringLiteral("数据库错误: 空语句"));
        if (keep) {
            if (kept->statements.size() > 500) {
                for (sqlite3_stmt* old : std::as_const(kept->statements))
                    sqlite3_finalize(old);
                kept->statements.clear();
            }
            kept->statements.insert(sql, st);
        }
    }
    const auto done = [&] {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        if (!keep) sqlite3_finalize(st);
    };

    try {
        const int expected = sqlite3_bind_parameter_count(st);
        if (params.size() != expected)
            throw DbError(QStringLiteral("数据库错误: 参数个数与语句不符"));
        for (int i = 0; i < params.size(); ++i)
            Bind(h, st, i + 1, params.at(i));
    } catch (...) {
        done();
        throw;
    }

    const int count = sqlite3_column_count(st);
    const int first = withRowid ? 1 : 0;
    names.clear();
    for (int i = first; i < count; ++i)
        names << QString::fromUtf16(static_cast<const char16_t*>(sqlite3_column_name16(st, i)));
    rowids.clear();
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        rowids.append(withRowid ? sqlite3_column_int64(st, 0) : 0);
        for (int i = first; i < count; ++i)
            Value(st, i, cells);
    }
    if (rc != SQLITE_DONE) {
        // The error belongs to the handle until the statement is reset.
        const int code = sqlite3_extended_errcode(h) & 0xff;
        const QString message =
            QString::fromUtf16(static_cast<const char16_t*>(sqlite3_errmsg16(h)));
        done();
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            throw DbError(QStringLiteral("数据库正忙,请稍后再试"), true);
        throw DbError(QStringLiteral("数据库错误: ") + message);
    }
    done();
}

std::unordered_map<sqlite3*, BusyWait>& Waits() {
    // SQLite keeps a pointer to an entry: it must not move when others are
    // added (QHash moves its entries as it grows; std::unordered_map does not).
    static auto* waits = new std::unordered_map<sqlite3*, BusyWait>;
    return *waits;
}

bool InstallFairBusyHandler(const QSqlDatabase& db, int timeoutMs) {
    if (!Available(db)) return false;
    sqlite3* h = Handle(db);
    // A handle may reuse the address of one closed before: nothing of its
    // waiting state is kept.
    BusyWait& wait = Waits()[h];
    wait = BusyWait{};
    wait.handle = h;
    wait.timeoutMs = timeoutMs;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(h, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK &&
        file != nullptr && file->pMethods != nullptr)
        wait.file = file;
    wait.turnFd = DescriptorOf(h, wait.file);
    return sqlite3_busy_handler(h, &FairBusyHandler, &wait) == SQLITE_OK;
}

void SetLongWaitObserver(std::function<void()> observer) {
    LongWaitObserver() = std::move(observer);
}

BeginScope::BeginScope(const QSqlDatabase& db) {
    if (!Available(db)) return;
    const auto it = Waits().find(Handle(db));
    if (it == Waits().end()) return;
    BusyWait* wait = &it->second;
    m_wait = wait;
    wait->beginning = true;
    wait->waitedToBegin = false;
    if (wait->turnFd < 0 || wait->file == nullptr || wait->run < kRunOfWrites) return;
    // Enough writes in a row: this one waits for its turn like the others.
    wait->run = 0;
    wait->myTurn =
        TakeTurn(wait, std::chrono::steady_clock::now() +
                           std::min(kTurnPatience, std::chrono::milliseconds(wait->timeoutMs)));
    wait->turnSince = std::chrono::steady_clock::now();
}

BeginScope::~BeginScope() {
    auto* wait = static_cast<BusyWait*>(m_wait);
    if (wait == nullptr) return;
    wait->beginning = false;
    const auto now = std::chrono::steady_clock::now();
    if (wait->waitedToBegin || now - wait->lastBegin >= kBackToBack)
        wait->run = 0;
    else
        ++wait->run;
    wait->lastBegin = now;
    GiveTurn(wait);
}

bool TakesTurns(const QSqlDatabase& db) {
    if (!Available(db)) return false;
    const auto it = Waits().find(Handle(db));
    return it != Waits().end() && it->second.turnFd >= 0;
}

void Forget(const QString& connectionName) {
    auto& all = KeptStatements();
    const auto it = all.find(connectionName);
    if (it == all.end()) return;
    for (sqlite3_stmt* st : std::as_const(it->statements))
        sqlite3_finalize(st);
    all.erase(it);
}

#else

bool Available(const QSqlDatabase&) {
    return false;
}

void Fetch(const QSqlDatabase&, const QString&, const QVariantList&, bool, QStringList&, CellSink&,
           QVector<qint64>&) {
    throw DbError(QStringLiteral("数据库错误: 不支持直接读取"));
}

bool InstallFairBusyHandler(const QSqlDatabase&, int) {
    return false;
}

void SetLongWaitObserver(std::function<void()>) {}

BeginScope::BeginScope(const QSqlDatabase&) {}

BeginScope::~BeginScope() = default;

bool TakesTurns(const QSqlDatabase&) {
    return false;
}

void Forget(const QString&) {}

#endif

} // namespace qorvel::engine
