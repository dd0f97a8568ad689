#include "base/twips.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace qorvel {

namespace {
double logicalDpi() {
    if (QGuiApplication::instance())
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            return screen->logicalDotsPerInchY();
    return 96.0;
}
} // namespace

int Twips(int twips) {
    return qRound(twips * logicalDpi() / 1440.0);
}

int ToTwips(int pixels) {
    return qRound(pixels * 1440.0 / logicalDpi());
}

void PlaceTwips(QWidget* w, int left, int top, int width, int height) {
    if (w) w->setGeometry(Twips(left), Twips(top), Twips(width), Twips(height));
}

QLabel* NewLabel(QWidget* parent, const QString& name, const QString& text, int left, int top,
                 int width, int height) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    if (width > 0) {
        PlaceTwips(label, left, top, width, height);
    } else {
        label->move(Twips(left), Twips(top));
        label->adjustSize();
    }
    return label;
}

QPushButton* NewButton(QWidget* parent, const QString& name, const QString& text, int left, int top,
                       int width, int height) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    PlaceTwips(button, left, top, width, height);
    return button;
}

void CentreOver(QWidget* window, const QRect& area) {
    if (!window || !area.isValid()) return;
    window->setProperty("qorvelCentredOn", area);
    const QMargins m = FrameMargins(window);
    const QRect frame = window->geometry().marginsAdded(m);
    QRect target(area.x() + (area.width() - frame.width()) / 2,
                 area.y() + (area.height() - frame.height()) / 2, frame.width(), frame.height());
    if (const QRect available = AvailableArea(window); available.isValid())
        target = KeepInside(target, available);
    window->move(target.topLeft());
}

QRect CentredOn(const QWidget* window) {
    return window ? window->property("qorvelCentredOn").toRect() : QRect();
}

QScreen* ScreenOf(const QWidget* window) {
    if (window && window->screen()) return window->screen();
    return QGuiApplication::instance() ? QGuiApplication::primaryScreen() : nullptr;
}

namespace {
QRect& testingArea() {
    static QRect area;
    return area;
}
} // namespace

QRect AvailableArea(const QWidget* window) {
    if (testingArea().isValid()) return testingArea();
    const QScreen* screen = ScreenOf(window);
    return screen ? screen->availableGeometry() : QRect();
}

void SetAvailableAreaForTesting(const QRect& area) {
    testingArea() = area;
}

QMargins FrameMargins(const QWidget* window) {
    if (!window) return {};
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    if (frame != client)
        return {client.left() - frame.left(), client.top() - frame.top(),
                frame.right() - client.right(), frame.bottom() - client.bottom()};
    // Not known before the window manager has framed the window; the
    // offscreen platform has no frames at all.
    if (!QGuiApplication::instance() ||
        QGuiApplication::platformName() == QLatin1String("offscreen"))
        return {};
    // Window managers draw their frames in device pixels.
    const qreal ratio = std::max<qreal>(1.0, window->devicePixelRatioF());
    const int border = qCeil(4 / ratio);
    return {border, qCeil(30 / ratio), border, border};
}

QRect KeepInside(const QRect& frame, const QRect& area) {
    if (!area.isValid()) return frame;
    QRect r = frame;
    if (r.right() > area.right()) r.moveRight(area.right());
    if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
    if (r.left() < area.left()) r.moveLeft(area.left());
    if (r.top() < area.top()) r.moveTop(area.top());
    return r;
}

void CentreOnScreen(QWidget* window) {
    CentreOver(window, AvailableArea(window));
}

} // namespace qorvel
