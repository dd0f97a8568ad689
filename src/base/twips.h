#pragma once
// Window sizes are designed in twips (1440 to the inch).

#include <QRect>
#include <QString>

class QLabel;
class QPushButton;
class QScreen;
class QWidget;

namespace qorvel {

int Twips(int twips);  // pixels at the screen's logical DPI
int ToTwips(int pixels);
// Places a control at left, top, width x height given in twips.
void PlaceTwips(QWidget* w, int left, int top, int width, int height);

// A label named name at left, top: sized to its text, or width x height when
// a width is given.
QLabel* NewLabel(QWidget* parent, const QString& name, const QString& text, int left, int top,
                 int width = 0, int height = 0);
QPushButton* NewButton(QWidget* parent, const QString& name, const QString& text, int left,
                       int top, int width, int height);

// Moves a window so that its frame is centred on area.
void CentreOver(QWidget* window, const QRect& area);
// Centres a window on its screen (the primary one before it has one).
void CentreOnScreen(QWidget* window);
// The screen a window is on, else the primary screen; may be null.
QScreen* ScreenOf(const QWidget* window);

} // namespace qorvel
