/*
 * Runs a virtual X server as a child process and sends it mouse and key input through xdotool.
 * start() looks for both programs, launches the server, reads the display number from its standard
 * output and only then points this process's environment at it. XDo and XClick take no server
 * argument: the xdotool they run inherits DISPLAY, so they belong after a successful start(). The
 * child process belongs to the XServer object and ends with it.
 */
#include "support/xserver.h"

#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

namespace qorvel::test {

XServer::XServer() = default;

// m_server is null when start() was not called or gave up, so there is nothing to end. Otherwise
// the server gets five seconds to leave by itself before it is killed, and the second wait lets
// the killed process finish before QProcess is destroyed.
XServer::~XServer() {
    if (!m_server) return;
    m_server->terminate();
    if (!m_server->waitForFinished(5000)) {
        m_server->kill();
        m_server->waitForFinished(5000);
    }
}

bool XServer::start(int width, int height) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        m_why = QStringLiteral("no Xvfb on this machine (package xvfb)");
        return false;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        m_why = QStringLiteral("no xdotool on this machine (package xdotool)");
        return false;
    }
    m_server = std::make_unique<QProcess>();
    m_server->setProcessChannelMode(QProcess::SeparateChannels);
    // -displayfd: the server takes a free display and writes its number once
    // it accepts clients; -terminate: it goes when this process goes, even
    // when the test crashes.
    m_server->start(
        xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
               QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(width).arg(height),
               QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-terminate")});
    if (!m_server->waitForStarted(10000)) {
        m_why = QStringLiteral("Xvfb did not start: ") + m_server->errorString();
        m_server.reset();
        return false;
    }
    QByteArray out;
    // The number may arrive in pieces, so output is gathered up to the line break. A server that
    // exits or stays silent for 15 seconds ends the loop too; the text then usually fails toInt
    // below. "99" and a line break become display ":99".
    while (!out.contains('\n') && m_server->waitForReadyRead(15000))
        out += m_server->readAllStandardOutput();
    const QString number = QString::fromLatin1(out).trimmed();
    bool ok = false;
    number.toInt(&ok);
    if (!ok) {
        m_why = QStringLiteral("Xvfb gave no display: ") +
                QString::fromLocal8Bit(m_server->readAllStandardError()).trimmed();
        m_server->kill();
        m_server->waitForFinished(5000);
        m_server.reset();
        return false;
    }
    m_display = QStringLiteral(":") + number;
    qputenv("DISPLAY", m_display.toLatin1());
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
    // No session of ours to talk to: a desktop's input method or theme.
    qunsetenv("QT_IM_MODULE");
    qunsetenv("XMODIFIERS");
    return true;
}

bool XDo(const QStringList& args) {
    // execute() waits for xdotool to finish and gives a negative value when it cannot be started
    // or crashes, so those cases count as failure like a non-zero exit code.
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

bool XClick(const QWidget* widget) {
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    return XDo({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                QStringLiteral("click"), QStringLiteral("1")});
}

} // namespace qorvel::test
