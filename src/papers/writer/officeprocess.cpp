/*
 * Starts a program by fork and execve as leader of its own session, then lets the caller poll it,
 * wait for it, kill its whole group or let it go. start() sets m_pid, on which the other methods
 * work, and m_reaped records that no child is left to wait for. Polling leaves an ended launcher
 * uncollected until killGroup() reaps it. Launchers given up by leaveRunning() go into a list
 * shared by all objects, which the next start() sweeps.
 */
#include "papers/writer/officeprocess.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace qorvel {

namespace {
// Launchers left running for the user.
std::vector<pid_t>& LeftRunning() {
    static std::vector<pid_t> pids;
    return pids;
}

void ReapLeftRunning() {
    std::erase_if(LeftRunning(), [](pid_t pid) {
        int status = 0;
        // 0 means still running and keeps the entry; the pid (just reaped) or -1 (no such child)
        // drops it.
        return waitpid(pid, &status, WNOHANG) != 0;
    });
}
} // namespace

void OfficeProcess::leaveRunning() {
    // A reaped pid stays off the list, since its number may by then belong to another child.
    if (m_pid > 0 && !m_reaped) LeftRunning().push_back(static_cast<pid_t>(m_pid));
    m_pid = 0;
    m_reaped = false;
}

bool OfficeProcess::start(const QString& program, const QStringList& args,
                          const QStringList& dropEnv, QString* error) {
    ReapLeftRunning();
    // Everything the child needs is prepared before fork: after it only
    // async-signal-safe calls are allowed.
    const QByteArray path = QFile::encodeName(program);
    QByteArrayList argStore{path};
    for (const QString& a : args)
        argStore << a.toLocal8Bit();
    // argv and envp point into the byte arrays, so both stores must stay unchanged until execve.
    std::vector<char*> argv;
    for (QByteArray& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : dropEnv)
        env.remove(name);
    QByteArrayList envStore;
    for (const QString& entry : env.toStringList())
        envStore << entry.toLocal8Bit();
    std::vector<char*> envp;
    for (QByteArray& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int report[2];
    // Tells the two outcomes apart: a successful exec closes the write end and the parent reads 0
    // bytes, a failed one sends its errno.
    if (pipe2(report, O_CLOEXEC) != 0) {
        if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);

    const pid_t pid = fork();
    if (pid < 0) {
        const int err = errno;
        close(report[0]);
        close(report[1]);
        if (devNull >= 0) close(devNull);
        if (error) *error = QString::fromLocal8Bit(std::strerror(err));
        return false;
    }
    if (pid == 0) {
        // Makes the child's pid its group number too, which killGroup() relies on.
        setsid();
        if (devNull >= 0) {
            dup2(devNull, 0);
            dup2(devNull, 1);
            dup2(devNull, 2);
        }
        execve(argv[0], argv.data(), envp.data());
        const int err = errno;
        ssize_t ignored = write(report[1], &err, sizeof err);
        (void)ignored;
        _exit(127);
    }

    // While the parent held its own write end, the read below would never see the end of the pipe.
    close(report[1]);
    if (devNull >= 0) close(devNull);
    int childErr = 0;
    ssize_t n;
    do {
        n = read(report[0], &childErr, sizeof childErr);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n == static_cast<ssize_t>(sizeof childErr)) {
        // exec failed: the child is gone already.
        int status = 0;
        waitpid(pid, &status, 0);
        if (error)
            *error = childErr == ENOENT   ? QStringLiteral("找不到程序")
                     : childErr == EACCES ? QStringLiteral("没有执行权限")
                                          : QString::fromLocal8Bit(std::strerror(childErr));
        return false;
    }
    m_pid = pid;
    m_reaped = false;
    return true;
}

bool OfficeProcess::running() {
    if (m_pid <= 0 || m_reaped) return false;
    // Looked at without reaping: while the ended launcher is not reaped its
    // number cannot be reused, so killing its group stays safe.
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    const int r = waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (r < 0) {
        // ECHILD means nothing is left to wait for and counts as ended; after another error the
        // process counts as running.
        m_reaped = errno == ECHILD;
        return !m_reaped;
    }
    // With WNOHANG, a child that has not ended leaves si_pid at the 0 set above.
    if (info.si_pid == 0) return true;
    m_endedWell = info.si_code == CLD_EXITED && info.si_status == 0;
    return false;
}

bool OfficeProcess::waitEnded(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (running()) {
        // Checked after running(), so ms = 0 still polls once.
        if (timer.elapsed() >= ms) return false;
        QThread::msleep(20);
    }
    return true;
}

void OfficeProcess::killGroup() {
    if (m_pid <= 0) return;
    // The group outlives the launcher when the office itself survived it.
    ::kill(-static_cast<pid_t>(m_pid), SIGKILL);
    if (!m_reaped) {
        int status = 0;
        waitpid(static_cast<pid_t>(m_pid), &status, 0);
        m_reaped = true;
    }
}

} // namespace qorvel
