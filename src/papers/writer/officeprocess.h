#pragma once
// The office process: started as our child in a session (and process group)
// of its own, so it can be ended as a whole - soffice is a launcher that runs
// the real office as its own child.

#include <QString>
#include <QStringList>

namespace qorvel {

class OfficeProcess {
public:
    OfficeProcess() = default;
    ~OfficeProcess() = default; // never ends the office by itself
    OfficeProcess(const OfficeProcess&) = delete;
    OfficeProcess& operator=(const OfficeProcess&) = delete;

    // Starts program with args, stdin/stdout/stderr on /dev/null and without
    // the variables in dropEnv. False with error set when it could not run.
    bool start(const QString& program, const QStringList& args, const QStringList& dropEnv,
               QString* error);
    // True while the started process has not ended.
    bool running();
    // After it ended: true when it ended normally with status 0.
    [[nodiscard]] bool endedWell() const { return m_endedWell; }
    // Waits up to ms for the process to end by itself.
    bool waitEnded(int ms);
    // Kills what is left of the process group and reaps the launcher.
    void killGroup();
    // Leaves the process running on its own; it is reaped once it ends (at
    // a later start), so no dead launcher lingers.
    void leaveRunning();
    [[nodiscard]] qint64 pid() const { return m_pid; }
    [[nodiscard]] bool started() const { return m_pid > 0; }

private:
    qint64 m_pid = 0;
    bool m_reaped = false;
    bool m_endedWell = false;
};

} // namespace qorvel
