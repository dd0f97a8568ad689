#include "controls/lineboxes.h"

#include <QLineEdit>

#include <limits>

namespace qorvel {

void LiftLengthLimit(QLineEdit* box) {
    box->setMaxLength(std::numeric_limits<int>::max());
}

void MaskPassword(QLineEdit* box) {
    box->setEchoMode(QLineEdit::Password);
    // 42 is "*"; the style's own mask character is often a bullet.
    box->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
}

} // namespace qorvel
