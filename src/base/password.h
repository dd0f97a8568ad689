#pragma once
// Password hashes: Argon2id through libsodium, in its standard string form.
// A stored value that is not such a string is a password still kept in the
// clear; it is accepted when equal and the caller then stores its hash.

#include <QString>

namespace qorvel {

QString HashPassword(const QString& password);
bool IsPasswordHash(const QString& stored);

struct PasswordCheck {
    bool ok = false;
    bool needsRehash = false; // ok, but the stored value was clear text
};
PasswordCheck VerifyPassword(const QString& stored, const QString& typed);

} // namespace qorvel
