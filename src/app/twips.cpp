/*
 * Converts between twips and pixels at the primary screen's vertical logical DPI, read afresh on
 * each call.
 */
#include "app/twips.h"

#include <QGuiApplication>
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

// At 96 DPI, 20 twips give 1.33, rounded to 1 pixel, which ToTwips turns into 15.
int Twips(int twips) {
    return qRound(twips * logicalDpi() / 1440.0);
}

int ToTwips(int pixels) {
    return qRound(pixels * 1440.0 / logicalDpi());
}

void PlaceTwips(QWidget* w, int left, int top, int width, int height) {
    if (w) w->setGeometry(Twips(left), Twips(top), Twips(width), Twips(height));
}

} // namespace qorvel
