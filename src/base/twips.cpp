#include "base/twips.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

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
    const QRect frame = window->frameGeometry();
    window->move(area.x() + (area.width() - frame.width()) / 2,
                 area.y() + (area.height() - frame.height()) / 2);
}

QScreen* ScreenOf(const QWidget* window) {
    if (window && window->screen()) return window->screen();
    return QGuiApplication::instance() ? QGuiApplication::primaryScreen() : nullptr;
}

void CentreOnScreen(QWidget* window) {
    if (QScreen* screen = ScreenOf(window)) CentreOver(window, screen->availableGeometry());
}

} // namespace qorvel
