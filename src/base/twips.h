#pragma once
// Window sizes are designed in twips (1440 to the inch).

#include <QMargins>
#include <QRect>
#include <QString>

class QLabel;
class QPushButton;
class QScreen;
class QWidget;

namespace qorvel {

int Twips(int twips); // pixels at the screen's logical DPI
int ToTwips(int pixels);
// Places a control at left, top, width x height given in twips.
void PlaceTwips(QWidget* w, int left, int top, int width, int height);

// A label named name at left, top: sized to its text, or width x height when
// a width is given.
QLabel* NewLabel(QWidget* parent, const QString& name, const QString& text, int left, int top,
                 int width = 0, int height = 0);
QPushButton* NewButton(QWidget* parent, const QString& name, const QString& text, int left, int top,
                       int width, int height);

// Moves a window so that its frame is centred on area, then keeps the frame
// inside the available area of the screen. The area is remembered, so the
// window can be centred again once its final size is known.
void CentreOver(QWidget* window, const QRect& area);
// The area a window was last centred on; invalid when none.
QRect CentredOn(const QWidget* window);
// Centres a window on its screen (the primary one before it has one).
void CentreOnScreen(QWidget* window);
// The screen a window is on, else the primary screen; may be null.
QScreen* ScreenOf(const QWidget* window);
// The part of the window's screen windows may take (without panels).
QRect AvailableArea(const QWidget* window);
// Tests pretend a screen of that available area; an invalid rect ends it.
void SetAvailableAreaForTesting(const QRect& area);
// The window frame around the client area: the window manager's once the
// window has been shown, an estimate of a title bar and borders before.
QMargins FrameMargins(const QWidget* window);
// frame moved (not resized) to lie inside area; one larger than the area
// keeps its top left corner in it, so the title bar stays reachable.
QRect KeepInside(const QRect& frame, const QRect& area);

} // namespace qorvel
