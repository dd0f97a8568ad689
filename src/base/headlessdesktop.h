#pragma once
// A desktop with nobody in front of it (command-line tools, benchmarks,
// helper processes of tests): every box is a line on standard error answered
// as if it had been closed, nothing is asked, opened or started.

#include "base/desktop.h"

#include <QElapsedTimer>

#include <functional>

namespace qorvel {

class HeadlessDesktop : public Desktop {
public:
    HeadlessDesktop();

    // Prints "message: PROMPT"; a question is answered No or Cancel.
    Answer messageBox(const QString& prompt, const QString& caption, MsgKind kind) override;
    std::optional<QString> inputBox(const QString& prompt, const QString& caption,
                                    const QString& initial) override;
    void endProgram(int) override {}
    void beep() override {}
    void queueTab() override {}
    bool openDocument(const QString&) override { return false; }
    bool startProgram(const QString&, const QStringList&) override { return false; }
    QDateTime now() override { return QDateTime::currentDateTime(); }
    qint64 nanoClock() override { return m_clock.nsecsElapsed(); }
    Ticker* createTicker(QObject*) override { return nullptr; }
    // From wordProcessor; none when it is not set.
    std::unique_ptr<WordProcessor> createWordProcessor() override;

    std::function<std::unique_ptr<WordProcessor>()> wordProcessor;
    // How many boxes were shown.
    int messages = 0;

protected:
    // What closing a box of the kind answers.
    static Answer Closed(MsgKind kind);

private:
    QElapsedTimer m_clock;
};

} // namespace qorvel
