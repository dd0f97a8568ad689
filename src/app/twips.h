#pragma once
// Window sizes are designed in twips (1440 to the inch).

#include <QRect>

class QWidget;

namespace qorvel {

int Twips(int twips);  // pixels at the screen's logical DPI
int ToTwips(int pixels);
// Places a control at left, top, width x height given in twips.
void PlaceTwips(QWidget* w, int left, int top, int width, int height);

} // namespace qorvel
