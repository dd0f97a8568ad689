#pragma once
// A private X server (Xvfb) for the tests that need real X input: keyboard
// focus after a real click or a modal box, real Ctrl+key events, the X
// clipboard. xdotool sends the keys. Without Xvfb or xdotool on the machine
// the tests that need them report themselves skipped.

#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QWidget;

namespace qorvel::test {

class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Starts Xvfb on a display nobody uses (it picks one itself) with a
    // screen of that size, and points DISPLAY and QT_QPA_PLATFORM of this
    // process at it; call before the application object exists. False, with
    // the reason in why(), when it cannot.
    bool start(int width = 1280, int height = 1024);
    [[nodiscard]] QString why() const { return m_why; }
    [[nodiscard]] QString display() const { return m_display; }

private:
    std::unique_ptr<QProcess> m_server;
    QString m_display;
    QString m_why;
};

// Runs xdotool on the test's display; false when it failed.
bool XDo(const QStringList& args);
// A real mouse click in the middle of a widget.
bool XClick(const QWidget* widget);

} // namespace qorvel::test
