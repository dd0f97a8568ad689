/*
 * Passes bytes between clients and the server's Unix socket on one background thread, so that a
 * test can cut a connection exactly at a COMMIT. The constructor opens a listening socket and a
 * wake pipe and starts the thread, which works on the socket pairs until the destructor has joined
 * it. The test's side talks to the running thread through atomics and the pipe: arm() stores the
 * loss to come, and the thread takes it at the COMMIT it finds and reports back through happened.
 */
#include "pgproxy.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace qorvel::test {

namespace {

// A simple-query message: 'Q', its length (4 + "COMMIT" + NUL), the text.
const QByteArray kCommit("Q\0\0\0\x0b"
                         "COMMIT\0",
                         12);

int Listen(const QByteArray& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 16) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

int Connect(const QByteArray& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// A write may take fewer bytes than it was given, so this goes on from where the last one stopped.
// An interrupted call is repeated; a size of zero succeeds at once.
bool WriteAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

// Leaves -1 behind, so closing the same descriptor twice does nothing. run() relies on this, as it
// closes both sides of a pair from several places.
void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

} // namespace

struct PgProxy::Impl {
    QTemporaryDir dir;
    QByteArray target;
    int listening = -1;
    int wake[2] = {-1, -1};
    // The armed Loss as an int, -1 when none is armed.
    std::atomic<int> armed{-1};
    std::atomic<bool> happened{false};
    std::atomic<bool> stopping{false};
    std::atomic<bool> refusing{false};
    struct Pair {
        int client = -1;
        int server = -1;
    };
    std::vector<Pair> pairs;
    // The thread adds to this; the destructor closes what is in it.
    std::vector<int> held; // sessions kept open after their client went
    std::thread thread;

    void run() {
        std::vector<char> buffer(1 << 16);
        while (!stopping) {
            std::vector<pollfd> fds{{wake[0], POLLIN, 0}, {listening, POLLIN, 0}};
            for (const Pair& p : pairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
            // There is no timeout: an idle proxy sleeps here until a socket or the wake pipe has
            // something to read.
            if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[0].revents != 0) return;
            if (fds[1].revents & POLLIN) {
                Pair p;
                p.client = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
                // While refusing, a client is still accepted but closed at once, so it sees its
                // connection end instead of waiting in the queue.
                p.server = p.client >= 0 && !refusing ? Connect(target) : -1;
                if (p.server >= 0)
                    pairs.push_back(p);
                else
                    Close(p.client);
            }
            for (size_t i = 0; i < pairs.size(); ++i) {
                Pair& p = pairs[i];
                const pollfd& fromClient = fds[2 + 2 * i];
                const pollfd& fromServer = fds[3 + 2 * i];
                if (p.client >= 0 && fromClient.revents != 0) {
                    const ssize_t n = ::read(p.client, buffer.data(), buffer.size());
                    if (n <= 0) {
                        Close(p.client);
                        Close(p.server);
                        continue;
                    }
                    const QByteArray chunk = QByteArray::fromRawData(buffer.data(), n);
                    // The match takes in the length and the closing NUL, so a longer query that
                    // merely contains COMMIT does not count. With nothing armed the chunk is not
                    // searched.
                    const qsizetype at = armed >= 0 ? chunk.indexOf(kCommit) : -1;
                    if (at < 0) {
                        if (!WriteAll(p.server, buffer.data(), n)) Close(p.client);
                        continue;
                    }
                    // Taking the loss and disarming are one step, so one arm() costs one COMMIT.
                    const auto loss = static_cast<Loss>(armed.exchange(-1));
                    const bool reaches = loss == Loss::Answer || loss == Loss::AnswerAndGone;
                    // With 20 bytes ahead of the COMMIT, at is 20: Answer passes on 32 bytes,
                    // Commit the first 20. What follows in the chunk is dropped.
                    WriteAll(p.server, buffer.data(), reaches ? at + kCommit.size() : at);
                    // Set before the client is closed, so a program that reconnects as soon as it
                    // notices is already refused.
                    if (loss == Loss::AnswerAndGone) refusing = true;
                    Close(p.client);
                    if (loss == Loss::CommitHeld) {
                        held.push_back(p.server);
                        // Without this the clean-up below would close the session that is to stay
                        // open.
                        p.server = -1;
                    } else {
                        Close(p.server);
                    }
                    // Set last: a test that sees it true knows that the client's socket is closed.
                    happened = true;
                    continue;
                }
                if (p.server >= 0 && fromServer.revents != 0) {
                    const ssize_t n = ::read(p.server, buffer.data(), buffer.size());
                    if (n <= 0 || p.client < 0 || !WriteAll(p.client, buffer.data(), n)) {
                        Close(p.client);
                        Close(p.server);
                    }
                }
            }
            std::erase_if(pairs, [](const Pair& p) { return p.client < 0 && p.server < 0; });
            for (Pair& p : pairs) {
                // One side gone: the other goes too.
                if (p.client < 0) Close(p.server);
                if (p.server < 0) Close(p.client);
            }
            // Drops the pairs the loop has just finished closing; those left have both sides open.
            std::erase_if(pairs, [](const Pair& p) { return p.client < 0 && p.server < 0; });
        }
    }
};

// libpq looks for a socket named after the port in the host folder. The proxy's own socket bears
// the same name in its temporary folder, so through() needs to change the host alone. For
// host=/run/pg port=5433 the target is /run/pg/.s.PGSQL.5433; without a port it is 5432.
PgProxy::PgProxy(const QString& conninfo) : d(std::make_unique<Impl>()) {
    static const QRegularExpression host(QStringLiteral(R"(\bhost=(\S+))"));
    static const QRegularExpression port(QStringLiteral(R"(\bport=(\d+))"));
    const auto p = port.match(conninfo);
    const QByteArray name = ".s.PGSQL." + (p.hasMatch() ? p.captured(1).toLatin1() : "5432");
    d->target = host.match(conninfo).captured(1).toLocal8Bit() + '/' + name;
    d->listening = Listen(d->dir.path().toLocal8Bit() + '/' + name);
    if (::pipe2(d->wake, O_CLOEXEC) != 0) d->wake[0] = d->wake[1] = -1;
    if (d->listening >= 0 && d->wake[0] >= 0) d->thread = std::thread([this] { d->run(); });
}

// The byte in the pipe wakes the thread from its poll. The join must come before the closing,
// because until then the thread still uses these descriptors and lists.
PgProxy::~PgProxy() {
    d->stopping = true;
    if (d->wake[1] >= 0) (void)::write(d->wake[1], "x", 1);
    if (d->thread.joinable()) d->thread.join();
    for (Impl::Pair& p : d->pairs) {
        Close(p.client);
        Close(p.server);
    }
    for (int& fd : d->held)
        Close(fd);
    Close(d->listening);
    Close(d->wake[0]);
    Close(d->wake[1]);
}

QString PgProxy::through(const QString& conninfo) const {
    // libpq takes the last of a keyword given twice.
    return conninfo + QStringLiteral(" host='") + d->dir.path() + QLatin1Char('\'');
}

// happened is cleared before the loss is armed. The other way round, the thread could meet a
// COMMIT in between and its report would be wiped out.
void PgProxy::arm(Loss loss) {
    d->happened = false;
    d->armed = static_cast<int>(loss);
}

bool PgProxy::happened() const {
    return d->happened;
}

void PgProxy::reopen() {
    d->refusing = false;
}

} // namespace qorvel::test
