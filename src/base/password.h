#pragma once
// Password hashes: Argon2id through libsodium, in its standard string form.
// A stored value that is not such a string is a password still kept in the
// clear; it is accepted when equal and the caller then stores its hash. A
// missing or empty stored value matches nothing.

#include <QString>

namespace qorvel {

QString HashPassword(const QString& password);
bool IsPasswordHash(const QString& stored);

struct PasswordCheck {
    bool ok = false;
    bool needsRehash = false; // ok, but the stored value was clear text
};
// Spends the work of one hash verification whatever is stored, so the time
// does not tell a hash from a clear, empty or missing value.
PasswordCheck VerifyPassword(const QString& stored, const QString& typed);
// The same work with nothing to match: for a sign-in that found no row, so
// that its time does not tell whether the name exists.
void SpendVerifyWork(const QString& typed);
// Verifications at the cost of HashPassword's parameters done in this run
// (tests compare the work of two checks).
quint64 PasswordVerifications();

} // namespace qorvel
