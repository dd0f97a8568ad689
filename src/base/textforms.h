#pragma once
// Forms of typed text that must compare as people mean them: an exam number
// typed with a Chinese input method arrives in full-width forms.

#include <QString>

namespace qorvel {

// Full-width ASCII forms (U+FF01..U+FF5E) become their ASCII characters and
// the ideographic space (U+3000) a plain space; everything else stays.
[[nodiscard]] QString FoldFullWidth(const QString& text);

// An exam number as it is stored and looked up: full-width forms folded, the
// blanks around it gone. Letter case is kept (comparisons ignore it).
[[nodiscard]] QString NormalizeExamNumber(const QString& text);

// True when the text holds U+0000, which the server cannot store in a text.
[[nodiscard]] bool HoldsNul(const QString& text);

} // namespace qorvel
