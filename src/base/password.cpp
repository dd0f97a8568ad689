#include "base/password.h"

#include <sodium.h>

#include <stdexcept>

namespace qorvel {

namespace {
void ensureSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

// The hash of a random text nobody knows, made with the parameters of
// HashPassword; verifying against it costs what a real verification costs.
constexpr char kDummyHash[] = "$argon2id$v=19$m=65536,t=2,p=1$Dz+jtGQfWrOyWwK+wqY3zQ$7J7cI9klX+"
                              "Ak2leuMBLwK7lMbFYnDXUxBwKT6E5lzxI";

quint64 g_verifications = 0;

bool VerifyHash(const QByteArray& hash, const QString& typed) {
    ensureSodium();
    if (crypto_pwhash_str_needs_rehash(hash.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                       crypto_pwhash_MEMLIMIT_INTERACTIVE) == 0)
        ++g_verifications;
    const QByteArray utf8 = typed.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), utf8.constData(),
                                    static_cast<unsigned long long>(utf8.size())) == 0;
}
} // namespace

QString HashPassword(const QString& password) {
    ensureSodium();
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return QString::fromLatin1(out);
}

bool IsPasswordHash(const QString& stored) {
    return stored.startsWith(QLatin1String("$argon2"));
}

PasswordCheck VerifyPassword(const QString& stored, const QString& typed) {
    PasswordCheck check;
    if (IsPasswordHash(stored)) {
        const QByteArray hash = stored.toLatin1();
        check.ok = VerifyHash(hash, typed);
        if (check.ok)
            check.needsRehash =
                crypto_pwhash_str_needs_rehash(hash.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                               crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0;
        return check;
    }
    SpendVerifyWork(typed);
    // Nothing stored is no password: an empty one typed must not match it.
    if (stored.isEmpty()) return check;
    // Still kept in the clear: exact match, then the caller stores the hash.
    check.ok = stored == typed;
    check.needsRehash = check.ok;
    return check;
}

void SpendVerifyWork(const QString& typed) {
    (void)VerifyHash(QByteArray(kDummyHash), typed);
}

quint64 PasswordVerifications() {
    return g_verifications;
}

} // namespace qorvel
