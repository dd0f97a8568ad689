/*
 * Answers every message box without waiting, so code that asks questions runs on unattended. Each
 * box is counted and printed, then answered by its kind alone.
 */
#include "base/headlessdesktop.h"

#include "base/wordprocessor.h"

#include <cstdio>

namespace qorvel {

HeadlessDesktop::HeadlessDesktop() {
    m_clock.start();
}

Answer HeadlessDesktop::messageBox(const QString& prompt, const QString&, MsgKind kind) {
    ++messages;
    std::fprintf(stderr, "message: %s\n", prompt.toUtf8().constData());
    std::fflush(stderr);
    return Closed(kind);
}

Answer HeadlessDesktop::Closed(MsgKind kind) {
    // The same answers QtDesktop gives for Escape: YesNo gives No, OkCancel gives Cancel,
    // Information and Plain give Ok.
    switch (kind) {
    case MsgKind::YesNo:
        return Answer::No;
    case MsgKind::OkCancel:
        return Answer::Cancel;
    default:
        return Answer::Ok;
    }
}

std::optional<QString> HeadlessDesktop::inputBox(const QString& prompt, const QString&,
                                                 const QString&) {
    std::fprintf(stderr, "input box refused: %s\n", prompt.toUtf8().constData());
    return std::nullopt;
}

std::unique_ptr<WordProcessor> HeadlessDesktop::createWordProcessor() {
    // The test avoids calling an empty std::function, which would throw.
    return wordProcessor ? wordProcessor() : nullptr;
}

} // namespace qorvel
