// The production desktop: Qt's message and input boxes, timers, the shell.

#include "base/desktop.h"

#include "base/twips.h"
#include "base/wordprocessor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace qorvel {

namespace {

class QtTicker : public Ticker {
public:
    explicit QtTicker(QObject* parent) : Ticker(parent), m_timer(new QTimer(this)) {
        // A modal box runs a nested event loop, so ticks keep arriving.
        connect(m_timer, &QTimer::timeout, this, &Ticker::tick);
    }
    void start(int intervalMs) override { m_timer->start(intervalMs); }
    void stop() override { m_timer->stop(); }
    [[nodiscard]] bool isActive() const override { return m_timer->isActive(); }
    [[nodiscard]] int interval() const override { return m_timer->interval(); }

private:
    QTimer* m_timer;
};

class QtDesktop : public Desktop {
public:
    Answer messageBox(const QString& prompt, const QString& caption, MsgKind kind) override {
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(caption);
        box.setText(prompt);
        switch (kind) {
        case MsgKind::Information:
            box.setIcon(QMessageBox::Information);
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case MsgKind::YesNo:
            box.setIcon(QMessageBox::Question);
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        case MsgKind::OkCancel:
            box.setIcon(QMessageBox::Question);
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MsgKind::Plain:
            box.setIcon(QMessageBox::NoIcon);
            box.setStandardButtons(QMessageBox::Ok);
            break;
        }
        // Qt's own button texts are English without a translation catalogue.
        const std::pair<QMessageBox::StandardButton, const char*> texts[] = {
            {QMessageBox::Ok, "确定"},
            {QMessageBox::Cancel, "取消"},
            {QMessageBox::Yes, "是(&Y)"},
            {QMessageBox::No, "否(&N)"}};
        for (const auto& [button, text] : texts)
            if (QAbstractButton* b = box.button(button)) b->setText(QString::fromUtf8(text));
        // Wide enough for the whole caption, which a short prompt would elide.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
            const int width = box.fontMetrics().horizontalAdvance(caption) + 140;
            grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                          grid->rowCount(), 0, 1, grid->columnCount());
        }
        // Windows may be always-on-top; the box must not hide behind them.
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        // Closing a box is never the end of the program, even with no other
        // window visible at that moment.
        box.setAttribute(Qt::WA_QuitOnClose, false);
        switch (box.exec()) {
        case QMessageBox::Yes:
            return Answer::Yes;
        case QMessageBox::No:
            return Answer::No;
        case QMessageBox::Cancel:
            return Answer::Cancel;
        case QMessageBox::Ok:
            return Answer::Ok;
        default:
            // Escape or the close button: the "negative" answer of the kind.
            if (kind == MsgKind::YesNo) return Answer::No;
            if (kind == MsgKind::OkCancel) return Answer::Cancel;
            return Answer::Ok;
        }
    }

    std::optional<QString> inputBox(const QString& prompt, const QString& caption,
                                    const QString& initial) override {
        QInputDialog dialog(QApplication::activeWindow(), Qt::WindowStaysOnTopHint);
        dialog.setAttribute(Qt::WA_QuitOnClose, false);
        dialog.setInputMode(QInputDialog::TextInput);
        dialog.setWindowTitle(caption);
        dialog.setLabelText(prompt);
        dialog.setTextValue(initial);
        dialog.setOkButtonText(QStringLiteral("确定"));
        dialog.setCancelButtonText(QStringLiteral("取消"));
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.textValue();
    }

    void endProgram(int code) override {
        // At once, without closing steps of any window.
        std::fflush(nullptr);
        std::_Exit(code);
    }

    void beep() override { QApplication::beep(); }

    void queueTab() override {
        QMetaObject::invokeMethod(
            qApp, [] { SendTabToFocusWidget(); }, Qt::QueuedConnection);
    }

    bool openDocument(const QString& path) override {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }

    bool startProgram(const QString& program, const QStringList& args) override {
        return QProcess::startDetached(program, args);
    }

    QDateTime now() override { return QDateTime::currentDateTime(); }

    qint64 nanoClock() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    Ticker* createTicker(QObject* parent) override { return new QtTicker(parent); }

    std::optional<QString> fileDialog(FileDialogKind kind, const QString& caption,
                                      const QString& filter, const QString& initial) override {
        QWidget* parent = QApplication::activeWindow();
        QFileDialog dialog(parent, caption, initial, filter);
        dialog.setAcceptMode(kind == FileDialogKind::Open ? QFileDialog::AcceptOpen
                                                          : QFileDialog::AcceptSave);
        dialog.setFileMode(kind == FileDialogKind::Open ? QFileDialog::ExistingFile
                                                        : QFileDialog::AnyFile);
        // At a large scale its own size is taller than a small screen; it
        // is made to fit, title bar and all.
        const QRect area = AvailableArea(parent ? parent : &dialog);
        if (area.isValid()) {
            const QMargins frame = FrameMargins(&dialog);
            const QSize room =
                area.size() - QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
            dialog.resize(dialog.sizeHint().boundedTo(room));
        }
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty() || chosen.first().isEmpty()) return std::nullopt;
        return chosen.first();
    }

    // The UI thread is blocked while it waits, so the cursor is changed and
    // sent to the window system at once; no events are processed here.
    void showWaiting(bool waiting) override {
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
        if (waiting)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    }

    std::unique_ptr<WordProcessor> createWordProcessor() override {
        return makeDefaultWordProcessor();
    }
    std::unique_ptr<WordProcessor> createHiddenWordProcessor() override {
        return makeHiddenWordProcessor();
    }
};

} // namespace

void InstallProductionDesktop() {
    static QtDesktop production;
    setDesktop(&production);
}

} // namespace qorvel
