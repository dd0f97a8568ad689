/*
 * Builds the captions from kAppName and passes both kinds of box to the installed desktop,
 * whichever that is at the time of the call.
 */
#include "base/messages.h"

namespace qorvel {

QString AppTitle() {
    return QString::fromLatin1(kAppName) + QString::fromLatin1(kAppName);
}

QString MessageCaption() {
    // Gives "Qorvel-QorvelQorvel", since AppTitle already doubles the name.
    return QString::fromLatin1(kAppName) + QLatin1Char('-') + AppTitle();
}

QString ShortTitle() {
    return QString::fromLatin1(kAppName) + QStringLiteral("考试");
}

Answer ShowMessage(const QString& prompt, MsgKind kind) {
    return desktop().messageBox(prompt, MessageCaption(), kind);
}

void PlainMessage(const QString& text) {
    desktop().messageBox(text, ShortTitle(), MsgKind::Plain);
}

} // namespace qorvel
