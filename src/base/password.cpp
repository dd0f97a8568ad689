#include "base/password.h"

#include <sodium.h>

#include <stdexcept>

namespace qorvel {

namespace {
void ensureSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium could not be initialised");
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
        ensureSodium();
        const QByteArray hash = stored.toLatin1();
        const QByteArray utf8 = typed.toUtf8();
        check.ok = crypto_pwhash_str_verify(hash.constData(), utf8.constData(),
                                            static_cast<unsigned long long>(utf8.size())) == 0;
        if (check.ok)
            check.needsRehash =
                crypto_pwhash_str_needs_rehash(hash.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                               crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0;
        return check;
    }
    // Still kept in the clear: exact match, then the caller stores the hash.
    check.ok = stored == typed;
    check.needsRehash = check.ok;
    return check;
}

} // namespace qorvel
