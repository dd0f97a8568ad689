#pragma once

namespace qorvel {
// Registers the composition windows frmExam (random paper) and frmHand
// (paper composed by hand).
void RegisterComposeWindows();
} // namespace qorvel
