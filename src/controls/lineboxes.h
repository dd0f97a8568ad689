#pragma once
// What the program's one-line boxes share.

class QLineEdit;

namespace qorvel {

// No length limit: the columns behind the boxes have none, and Qt's default
// maximum cuts longer text at 32,767 characters without a word.
void LiftLengthLimit(QLineEdit* box);
// Password input, each character shown as "*" whatever the style would draw.
void MaskPassword(QLineEdit* box);

} // namespace qorvel
