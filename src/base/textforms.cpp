#include "base/textforms.h"

namespace qorvel {

QString FoldFullWidth(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u >= 0xFF01 && u <= 0xFF5E)
            c = QChar(static_cast<char16_t>(u - 0xFF01 + 0x21));
        else if (u == 0x3000)
            c = QLatin1Char(' ');
    }
    return out;
}

QString NormalizeExamNumber(const QString& text) {
    return FoldFullWidth(text).trimmed();
}

bool HoldsNul(const QString& text) {
    return text.contains(QChar(u'\0'));
}

} // namespace qorvel
