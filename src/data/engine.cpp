#include "data/engine.h"

#include "data/dberror.h"
#include "data/sqlutil.h"

#include <QHash>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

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
// reader its moment, and writers take turns (below).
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
    bool sleepInKernel = false; // a wait for a lock sleeps until it is granted
    int slot = -1;              // this connection's place in the queue; -1: not queued
    int ahead = -1;             // the slot found just before it when it queued
    bool myTurn = false;        // nobody waits before it: it is the next to write
    bool waitedToBegin = false; // the write being begun has had to wait
    bool clockRunning = false;  // its wait began before its first busy call
    // When the busy call gives up: a timeout after the first busy call, or
    // after a wait in the queue (which is not held against the write).
    std::chrono::steady_clock::time_point deadline;
    int lastSlot = -1;       // where it queues when nobody else is queued
    std::vector<int> marks;  // slots this connection has marked stuck
    bool doorMarked = false; // ... and the door
    double turnNs = 1e6;     // how long the next in turn waits for the write lock, averaged
};

std::function<void(TurnMoment)>& TurnObserver() {
    static auto* observer = new std::function<void(TurnMoment)>;
    return *observer;
}

void Moment(TurnMoment m) {
    if (TurnObserver()) TurnObserver()(m);
}

TurnWaiting g_turnWaiting = TurnWaiting::Auto;

// --- taking turns to write ------------------------------------------------
//
// Desktops that must wait to begin a write queue in the order they asked. The
// queue lives in byte-range locks on the database file, in the page SQLite
// keeps for its own locks and never reads or writes (beyond the bytes it
// locks, 0x40000000 to 0x400001ff): nothing is written, no memory is shared,
// a network share (NFS 4, SMB) passes such locks to its server, and every
// lock of a desktop goes when it dies. The locks are open-file-description
// locks: they belong to the connection's open file, not to the process.
//
// A ring of slots: a desktop queues by taking a write lock on the slot after
// the newest one held, while it holds the door (so two never read the ring at
// once). A waiter with no slot held in the half ring before its own is the
// next in turn: it alone waits for the write lock, and gives its slot back
// once its write has begun. A desktop that finds nobody queued begins at
// once; one that then has to wait queues like the others.
//
// On this machine's own disks a waiter sleeps in the kernel on the lock it
// waits for and is woken as soon as it goes. A network file system may grant
// a waiting lock only when it next asks the server, late, so there a waiter
// looks instead: the next in turn often, the others less often the further
// back they are.
//
// A slot held by a desktop that neither writes nor goes (stopped, or a
// machine gone from the network whose locks the server keeps until its lease
// runs out) is passed over once the write lock has stayed free for a while
// with it next. The desktop passing it marks it (a read lock on its mark), so
// the others pass it at once, until it is given back.
//
// The previous version queued on the byte at +1024; nothing here locks it,
// so desktops of both versions only compete as before.
constexpr off_t kLockPage = 0x40000000;
constexpr off_t kReservedByte = kLockPage + 1; // SQLite's write lock
constexpr off_t kDoor = off_t(turns::kDoor);
constexpr off_t kDoorMark = off_t(turns::kDoorMark);
constexpr off_t kSlots = off_t(turns::kSlots);
constexpr off_t kMarks = off_t(turns::kMarks);
constexpr int kRing = turns::kRing;
constexpr int kHalf = kRing / 2; // more desktops than this waiting at once lose their order
// The ring and the marks lie in the lock page only with pages this large.
constexpr int kLeastPageSize = 4096;
// Next in turn behind a slot that has not moved for this long: the slot may
// be stuck.
constexpr auto kTurnPatience = std::chrono::milliseconds(2000);
// ... and is when the write lock is seen free this many times, this far apart.
constexpr int kFreeLooks = 3;
constexpr auto kFreeLookSpacing = std::chrono::milliseconds(20);
// A statement waiting this long shows the user that the program waits.
constexpr auto kLongWait = std::chrono::milliseconds(500);
// The door is held for a few lock calls; a desktop stopped inside it is
// passed by after this.
constexpr auto kDoorPatience = std::chrono::milliseconds(100);

int Ring(int i) {
    return ((i % kRing) + kRing) % kRing;
}

int TurnSignal() {
    return SIGRTMIN + 4;
}

void OnTurnTick(int) {} // only interrupts the wait

// A wait in the kernel for a lock is granted at once when the lock goes on
// file systems of this machine's own disks.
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
    return head->fd;
}

// The file's page size from its header; 0 for a file not written yet.
int PageSize(int fd) {
    unsigned char b[2] = {0, 0};
    if (::pread(fd, b, 2, 16) != 2) return 0;
    const int size = (b[0] << 8) | b[1];
    return size == 1 ? 65536 : size;
}

// The thread's timer that interrupts a wait for a lock; its signal is held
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

bool SetLock(int fd, short type, off_t start, off_t len, bool wait = false) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = len;
    return ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0;
}

void Unlock(int fd, off_t start, off_t len = 1) {
    SetLock(fd, F_UNLCK, start, len);
}

// Whether another open file holds a lock on [start, start + len) that a
// write lock would meet (1; *at then names one byte of it), or not (0); -1
// when the file system cannot tell.
int Probe(int fd, off_t start, off_t len, off_t* at = nullptr) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = len;
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return -1;
    if (lock.l_type == F_UNLCK) return 0;
    if (at != nullptr) *at = std::max(lock.l_start, start); // it may begin before
    return 1;
}

enum class Got { Yes, Tick, No };

// Takes a lock, sleeping in the kernel until it is granted or until `wake`
// (Got::Tick).
Got LockSleeping(int fd, short type, off_t start, off_t len,
                 std::chrono::steady_clock::time_point wake) {
    thread_local TurnTimer timer;
    struct sigaction current {};
    if (!timer.ok || sigaction(TurnSignal(), nullptr, &current) != 0 ||
        current.sa_handler != &OnTurnTick)
        return Got::No;
    const long long ns =
        std::max<long long>(100'000, (wake - std::chrono::steady_clock::now()).count());
    struct itimerspec tick {};
    tick.it_value.tv_sec = time_t(ns / 1'000'000'000);
    tick.it_value.tv_nsec = long(ns % 1'000'000'000);
    if (timer_settime(timer.id, 0, &tick, nullptr) != 0) return Got::No;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, TurnSignal());
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    const bool got = SetLock(fd, type, start, len, true);
    const int error = errno;
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    const struct itimerspec stop {};
    timer_settime(timer.id, 0, &stop, nullptr);
    // A tick already sent is taken here, not by a later system call.
    const struct timespec none {};
    while (sigtimedwait(&set, nullptr, &none) > 0) {
    }
    if (got) return Got::Yes;
    return error == EINTR ? Got::Tick : Got::No;
}

void SleepMicros(long us) {
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

long Jitter(long from, long span) {
    thread_local std::minstd_rand jitter(
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    return from + long(jitter() % unsigned(span));
}

// A ring position held among `count` from `from` (wrapping); -1: none; -2:
// the file system cannot tell.
int HeldIn(int fd, off_t base, int from, int count) {
    from = Ring(from);
    count = std::min(count, kRing);
    const int first = std::min(count, kRing - from);
    off_t at = 0;
    int r = first > 0 ? Probe(fd, base + from, first, &at) : 0;
    if (r == 0 && count > first) r = Probe(fd, base, count - first, &at);
    if (r < 0) return -2;
    return r == 0 ? -1 : int(at - base);
}

// Whether a slot is marked stuck. A mark found is held by this connection
// too, so that it stays while any desktop that met it is there.
bool Marked(BusyWait* w, int slot, bool join = true) {
    if (std::find(w->marks.begin(), w->marks.end(), slot) != w->marks.end()) return true;
    if (Probe(w->turnFd, kMarks + slot, 1) != 1) return false;
    if (join && SetLock(w->turnFd, F_RDLCK, kMarks + slot, 1)) w->marks.push_back(slot);
    return true;
}

// A slot held by a waiter not marked stuck among `count` from `from`; -1:
// none; -2: the file system cannot tell.
int FindLive(BusyWait* w, int from, int count) {
    while (count > 0) {
        const int s = HeldIn(w->turnFd, kSlots, from, count);
        if (s < 0 || !Marked(w, s)) return s;
        // Stuck: before it, then after it.
        const int before = Ring(s - from);
        const int found = FindLive(w, from, before);
        if (found != -1) return found;
        from = s + 1;
        count -= before + 1;
    }
    return -1;
}

// The live slot furthest on among the half ring from `from`, given one live
// slot in it (`known`); a search by halves, one lock call a step.
int LastLive(BusyWait* w, int from, int known) {
    int lo = Ring(known - from); // a live slot here...
    int hi = kHalf;              // ... and none from here on
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        const int found = FindLive(w, from + mid, hi - mid);
        if (found == -2) return -2;
        if (found >= 0)
            lo = Ring(found - from);
        else
            hi = mid;
    }
    return Ring(from + lo);
}

// The waiter just before this one; -1: nobody waits before it.
int NearestAhead(BusyWait* w) {
    const int from = w->slot - kHalf;
    const int any = FindLive(w, from, kHalf);
    return any < 0 ? any : LastLive(w, from, any);
}

void DropMarksGivenBack(BusyWait* w) {
    auto& marks = w->marks;
    for (auto it = marks.begin(); it != marks.end();) {
        if (Probe(w->turnFd, kSlots + *it, 1) == 1) {
            ++it;
            continue;
        }
        Unlock(w->turnFd, kMarks + *it);
        it = marks.erase(it);
    }
}

void Mark(BusyWait* w, int slot) {
    if (SetLock(w->turnFd, F_RDLCK, kMarks + slot, 1)) w->marks.push_back(slot);
    Moment(TurnMoment::PassedOver);
}

void NoteWait(BusyWait* wait, std::chrono::steady_clock::time_point now);

// The newest waiter's slot; -1: nobody waits; -2: no telling.
int Newest(BusyWait* w) {
    const int any = FindLive(w, 0, kRing);
    return any < 0 ? any : LastLive(w, any, any);
}

// Takes a slot after the newest waiter's. False when none could be taken.
// The newest is looked for before the door, so the door is held for a few
// lock calls only (each a round trip on a network share): inside, it is
// only made sure nobody has queued after it meanwhile.
bool Queue(BusyWait* w, std::chrono::steady_clock::time_point until) {
    const int fd = w->turnFd;
    int newest = Newest(w);
    const auto doorUntil = std::min(until, std::chrono::steady_clock::now() + kDoorPatience);
    // A door marked stuck is passed at once, until it is free again.
    if (w->doorMarked && Probe(fd, kDoor, 1) == 0) {
        Unlock(fd, kDoorMark);
        w->doorMarked = false;
    }
    bool door = false;
    const auto markedByOthers = [&] {
        return Probe(fd, kDoorMark, 1) == 1 && Probe(fd, kDoor, 1) == 1;
    };
    while (!door && !w->doorMarked && !markedByOthers()) {
        if (w->sleepInKernel) {
            const Got got = LockSleeping(fd, F_WRLCK, kDoor, 1, doorUntil);
            door = got == Got::Yes;
            if (got == Got::No) break;
        } else {
            door = SetLock(fd, F_WRLCK, kDoor, 1);
            if (!door && errno != EAGAIN && errno != EACCES) break;
            if (!door) SleepMicros(Jitter(20, 60));
        }
        if (std::chrono::steady_clock::now() >= doorUntil) {
            w->doorMarked = SetLock(fd, F_RDLCK, kDoorMark, 1);
            Moment(TurnMoment::PassedOver);
            break;
        }
    }
    if (door) Moment(TurnMoment::InDoor);
    int after = newest >= 0    ? FindLive(w, newest + 1, kHalf - 1)
                : newest == -1 ? FindLive(w, 0, kRing)
                               : -2;
    // Those who queued meanwhile are few and just after it.
    for (int step = 0; after >= 0 && newest >= 0 && step < 8; ++step) {
        newest = after;
        after = FindLive(w, newest + 1, kHalf - 1);
    }
    if (after != -1) newest = Newest(w);
    w->slot = -1;
    w->ahead = newest >= 0 ? newest : -1;
    if (newest != -2) {
        int next = newest >= 0 ? newest + 1 : w->lastSlot + 1;
        for (int tries = 0; tries < kRing; ++tries, ++next) {
            const int s = Ring(next);
            if (Marked(w, s, false)) continue; // its mark not yet dropped
            if (SetLock(fd, F_WRLCK, kSlots + s, 1)) {
                w->slot = w->lastSlot = s;
                break;
            }
            if (errno != EAGAIN && errno != EACCES) break;
        }
    }
    if (door) Unlock(fd, kDoor);
    if (w->slot < 0) return false;
    Moment(TurnMoment::Queued);
    return true;
}

// How far back this waiter is, roughly: slots held 1, 2, 4, ... before it.
int Distance(const BusyWait* w) {
    int d = 1;
    while (d * 2 <= kHalf && Probe(w->turnFd, kSlots + Ring(w->slot - d * 2), 1) == 1)
        d *= 2;
    return d;
}

// Waits until nobody waits before this connection (it is then the next in
// turn) or until `until`.
void WaitForTurn(BusyWait* w, std::chrono::steady_clock::time_point until) {
    if (w->slot < 0) return;
    int ahead = w->ahead >= 0 && !Marked(w, w->ahead) ? w->ahead : NearestAhead(w);
    auto since = std::chrono::steady_clock::now(); // behind `ahead`
    auto lastLook = since - kFreeLookSpacing;
    int freeLooks = 0;
    for (;;) {
        if (ahead < 0) break; // nobody before it (or no telling)
        auto now = std::chrono::steady_clock::now();
        NoteWait(w, now);
        if (now >= until) return;
        bool gone = false;
        if (w->sleepInKernel) {
            // Woken when it goes, or to look at the time: for the wait cursor,
            // the timeout, and a slot that may be stuck.
            auto wake = std::min(until, now - since < kTurnPatience ? since + kTurnPatience
                                                                    : now + kFreeLookSpacing);
            if (!w->reported) wake = std::min(wake, w->started + kLongWait);
            const Got got = LockSleeping(w->turnFd, F_RDLCK, kSlots + ahead, 1, wake);
            if (got == Got::Yes) Unlock(w->turnFd, kSlots + ahead);
            if (got == Got::No) w->sleepInKernel = false; // looks instead from now on
            gone = got == Got::Yes;
        } else {
            const double us = std::clamp(Distance(w) * w->turnNs / 2000.0, 100.0, 10'000.0);
            SleepMicros(Jitter(long(us * 0.75), std::max(1L, long(us / 2))));
            gone = Probe(w->turnFd, kSlots + ahead, 1) == 0;
        }
        now = std::chrono::steady_clock::now();
        if (!gone && now - since >= kTurnPatience && now - lastLook >= kFreeLookSpacing) {
            // Next in turn behind a slot that has not moved for long: stuck,
            // once the write lock stays free.
            lastLook = now;
            int reserved = 1;
            if (w->file->pMethods->xCheckReservedLock(w->file, &reserved) != SQLITE_OK)
                reserved = 1;
            // Only the wait of one with nobody before it counts: the others
            // wait for those before them.
            const bool next = FindLive(w, ahead - kHalf, kHalf) == -1;
            freeLooks = reserved || !next ? 0 : freeLooks + 1;
            if (freeLooks >= kFreeLooks) {
                Mark(w, ahead);
                gone = true;
            }
        }
        if (gone) {
            ahead = NearestAhead(w);
            since = now;
            freeLooks = 0;
        }
    }
    w->myTurn = true;
    Moment(TurnMoment::NextInTurn);
}

// The next in turn waits for the write lock to be free, then SQLite tries
// again. Looking takes no lock, where each try takes a read lock the
// committing desktop must wait out.
void WaitForWriteLock(BusyWait* w, std::chrono::steady_clock::time_point until) {
    const auto began = std::chrono::steady_clock::now();
    const auto noted = [&] {
        const double ns = double((std::chrono::steady_clock::now() - began).count());
        w->turnNs = 0.8 * w->turnNs + 0.2 * ns;
    };
    if (w->sleepInKernel && w->turnFd >= 0) {
        for (;;) {
            const Got got =
                LockSleeping(w->turnFd, F_RDLCK, kReservedByte, 1,
                             w->reported ? until : std::min(until, w->started + kLongWait));
            if (got == Got::Yes) {
                Unlock(w->turnFd, kReservedByte);
                noted();
                return;
            }
            const auto now = std::chrono::steady_clock::now();
            if (got == Got::No || now >= until) break;
            NoteWait(w, now);
        }
    }
    for (;;) {
        int reserved = 0;
        if (w->file->pMethods->xCheckReservedLock(w->file, &reserved) != SQLITE_OK || reserved == 0)
            break;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return; // one last try, then the timeout
        NoteWait(w, now);
        // Often, more slowly once the writer holding the lock takes long.
        const auto waited = now - began;
        SleepMicros(waited < std::chrono::milliseconds(20)    ? Jitter(10, 20)
                    : waited < std::chrono::milliseconds(200) ? Jitter(50, 100)
                                                              : Jitter(300, 400));
    }
    noted();
}

void GiveTurn(BusyWait* wait) {
    wait->myTurn = false;
    wait->ahead = -1;
    if (wait->slot < 0) return;
    Unlock(wait->turnFd, kSlots + wait->slot);
    wait->slot = -1;
}

// Called once per statement that has waited longer than kLongWait.
std::function<void()>& LongWaitObserver() {
    static auto* observer = new std::function<void()>;
    return *observer;
}

// Tells the observer once a statement has waited kLongWait.
void NoteWait(BusyWait* wait, std::chrono::steady_clock::time_point now) {
    if (wait->reported || now - wait->started < kLongWait) return;
    wait->reported = true;
    if (LongWaitObserver()) LongWaitObserver()();
}

int FairBusyHandler(void* data, int attempt) {
    auto* wait = static_cast<BusyWait*>(data);
    const auto now = std::chrono::steady_clock::now();
    if (attempt == 0 && !wait->clockRunning) {
        wait->started = now;
        wait->deadline = now + std::chrono::milliseconds(wait->timeoutMs);
        wait->reported = false;
    }
    const auto limit = wait->deadline;
    if (now >= limit) return 0;
    NoteWait(wait, now);
    if (sqlite3_txn_state(wait->handle, nullptr) == SQLITE_TXN_WRITE) {
        if (attempt < 16)
            std::this_thread::yield();
        else
            SleepMicros(Jitter(5, 45));
        return 1;
    }
    if (wait->beginning) wait->waitedToBegin = true;
    if (wait->beginning && wait->turnFd >= 0 && wait->file != nullptr) {
        // Another desktop writes: queue, wait for the turn, then for the lock.
        if (wait->slot < 0) Queue(wait, limit);
        if (!wait->myTurn) WaitForTurn(wait, limit);
        WaitForWriteLock(wait, limit);
        return 1;
    }
    // A waiter that has lost the lock for a while polls more often, so it is
    // not the one left behind each time the lock changes hands.
    const auto pause = [&] {
        if (std::chrono::steady_clock::now() - wait->started >= std::chrono::milliseconds(100))
            SleepMicros(Jitter(50, 450));
        else
            SleepMicros(Jitter(200, 1800));
    };
    pause();
    if (!wait->beginning || wait->file == nullptr) return 1;
    // Beginning a write transaction fails for as long as another desktop
    // holds the write lock: tries are kept for the moments it is free.
    for (;;) {
        int reserved = 0;
        if (wait->file->pMethods->xCheckReservedLock(wait->file, &reserved) != SQLITE_OK ||
            reserved == 0)
            return 1;
        const auto later = std::chrono::steady_clock::now();
        if (later >= limit) return 1; // one last try, then the timeout
        NoteWait(wait, later);
        pause();
    }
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
    const int fd = DescriptorOf(h, wait.file);
    // Turns need open-file-description locks and room for them in the lock
    // page; without either, every desktop only watches the write lock.
    if (fd >= 0 && g_turnWaiting != TurnWaiting::Off && Probe(fd, kDoor, 1) >= 0) {
        const int pageSize = PageSize(fd);
        if (pageSize == 0 || pageSize >= kLeastPageSize) {
            wait.turnFd = fd;
            wait.sleepInKernel = g_turnWaiting == TurnWaiting::Auto && LocalFileSystem(fd);
        }
    }
    return sqlite3_busy_handler(h, &FairBusyHandler, &wait) == SQLITE_OK;
}

void SetLongWaitObserver(std::function<void()> observer) {
    LongWaitObserver() = std::move(observer);
}

void SetTurnObserverForTesting(std::function<void(TurnMoment)> observer) {
    TurnObserver() = std::move(observer);
}

void SetTurnWaitingForTesting(TurnWaiting waiting) {
    g_turnWaiting = waiting;
}

BeginScope::BeginScope(const QSqlDatabase& db) {
    if (!Available(db)) return;
    const auto it = Waits().find(Handle(db));
    if (it == Waits().end()) return;
    BusyWait* wait = &it->second;
    m_wait = wait;
    wait->beginning = true;
    wait->waitedToBegin = false;
    Moment(TurnMoment::Asking);
    if (wait->turnFd < 0 || wait->file == nullptr) return;
    DropMarksGivenBack(wait);
    // Nobody queued: it begins at once (and queues if it then has to wait).
    // Otherwise it queues behind them and begins when its turn comes.
    if (FindLive(wait, 0, kRing) == -1) return;
    const auto now = std::chrono::steady_clock::now();
    wait->started = now;
    wait->reported = false;
    wait->clockRunning = true;
    wait->waitedToBegin = true;
    const auto until = now + std::chrono::milliseconds(wait->timeoutMs);
    if (Queue(wait, until)) WaitForTurn(wait, until);
    wait->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait->timeoutMs);
}

BeginScope::~BeginScope() {
    auto* wait = static_cast<BusyWait*>(m_wait);
    if (wait == nullptr) return;
    wait->beginning = false;
    wait->clockRunning = false;
    if (sqlite3_txn_state(wait->handle, nullptr) == SQLITE_TXN_WRITE) Moment(TurnMoment::Begun);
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

void SetTurnObserverForTesting(std::function<void(TurnMoment)>) {}

void SetTurnWaitingForTesting(TurnWaiting) {}

BeginScope::BeginScope(const QSqlDatabase&) {}

BeginScope::~BeginScope() = default;

bool TakesTurns(const QSqlDatabase&) {
    return false;
}

void Forget(const QString&) {}

#endif

} // namespace qorvel::engine
