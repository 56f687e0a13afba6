/*
 * Turns passwords and PINs into salted hashes that carry their own parameters, checks typed text
 * against them, and rewrites the plain values still stored. hashPassword writes the iteration
 * count and salt into the text and verifyPassword reads them back to repeat the derivation, so
 * hashes made with another count still verify if it reaches the minimum. hashLegacySecrets
 * collects the plain values, derives in parallel outside the transaction, then compares again
 * before it writes.
 */
#include "app/credentials.h"

#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentMap>
#include <QStringList>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>

#include "platform/prefs/preferences.h"

namespace bk::app {

namespace {

constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;
// The prefix ends in the separator itself, so "pbkdf2$100000$salt$key" splits into four parts.
// Base64 has no '$', so neither salt nor key can add a fifth.
const QString kPrefix = QStringLiteral("pbkdf2$");

std::optional<QByteArray> decodeBase64(const QString& text) {
    // With the abort flag a foreign character fails the decoding instead of being skipped. Empty
    // text still decodes, to an empty array.
    const auto decoded = QByteArray::fromBase64Encoding(
        text.toUtf8(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return decoded.decoded;
}

// Compares without stopping at the first difference; a length difference is
// simply a mismatch.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    // CRYPTO_memcmp reads the same number of bytes from both buffers, so the sizes must agree
    // before it is called.
    if (a.size() != b.size()) return false;
    if (a.isEmpty()) return true;
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

}  // namespace

QByteArray pbkdf2Sha256(const QString& secret, const QByteArray& salt, int iterations, int length) {
    if (iterations < 1) throw std::invalid_argument("pbkdf2Sha256: iterations < 1");
    if (length < 1) throw std::invalid_argument("pbkdf2Sha256: length < 1");
    const QByteArray password = secret.toUtf8();
    QByteArray out(length, '\0');
    // An empty salt still needs a valid pointer.
    static const unsigned char noSalt = 0;
    const auto* saltBytes =
        salt.isEmpty() ? &noSalt : reinterpret_cast<const unsigned char*>(salt.constData());
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), saltBytes, int(salt.size()),
                          iterations, EVP_sha256(), length,
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw std::runtime_error("PBKDF2 derivation failed");
    return out;
}

QString hashPassword(const QString& secret) {
    QByteArray salt(kSaltBytes, '\0');
    // A failed random source throws here; going on would leave the salt all zeros and the same for
    // every secret.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1)
        throw std::runtime_error("secure random source failed");
    // The salt is new on each call, so the same secret gives a different text each time. Compare
    // through verifyPassword, not by comparing two hashes.
    const QByteArray key = pbkdf2Sha256(secret, salt, kHashIterations, kKeyBytes);
    return kPrefix + QString::number(kHashIterations) + '$' + QString::fromLatin1(salt.toBase64()) +
           '$' + QString::fromLatin1(key.toBase64());
}

bool isHashedSecret(const std::optional<QString>& stored) {
    return stored && stored->startsWith(kPrefix);
}

bool verifyPassword(const QString& typed, const std::optional<QString>& stored) {
    try {
        if (!stored || stored->isEmpty()) return false;
        if (!isHashedSecret(stored)) return sameBytes(typed.toUtf8(), stored->toUtf8());

        const QStringList parts = stored->split('$');
        if (parts.size() != 4) return false;
        bool ok = false;
        const int iterations = parts[1].toInt(&ok, 10);
        // The count comes from the stored text: 999 is refused and 1000 accepted. Text that is no
        // number, or too large for an int, leaves ok false.
        if (!ok || iterations < kMinHashIterations) return false;
        const auto salt = decodeBase64(parts[2]);
        const auto expected = decodeBase64(parts[3]);
        // An empty key would ask for a derivation of length 0, which pbkdf2Sha256 rejects by
        // throwing. An empty salt is let through, since the derivation handles it.
        if (!salt || !expected || expected->isEmpty()) return false;

        // The length follows the stored key, so a 32-byte key is compared with 32 derived bytes.
        const QByteArray derived = pbkdf2Sha256(typed, *salt, iterations, int(expected->size()));
        return sameBytes(derived, *expected);
    } catch (...) {
        return false;
    }
}

bool isAdministrator(const data::User& user) {
    return user.role == QLatin1String("ADMIN");
}

}  // namespace bk::app

namespace bk::app {

int hashLegacySecrets(store::Database& db) {
    struct Pending {
        data::User user;
        QString password, pin;  // new hashed forms, empty when that one stays
    };
    std::vector<Pending> pending;
    for (data::User& u : data::users(db).query().findAll()) {
        const bool plainPassword = u.password && !u.password->isEmpty() && !isHashedSecret(u.password);
        const bool plainPin = !u.pinCode.isEmpty() && !isHashedSecret(u.pinCode);
        // Both tests are done before the user is moved away. The moved copy keeps the plain
        // values, which the write below compares with the record.
        if (plainPassword || plainPin) pending.push_back({std::move(u), {}, {}});
    }
    if (pending.empty()) return 0;
    // Blocks until every derivation is done. Each call touches only its own element and the vector
    // does not grow meanwhile, so no lock is needed.
    QtConcurrent::blockingMap(pending, [](Pending& p) {
        if (p.user.password && !p.user.password->isEmpty() && !isHashedSecret(p.user.password))
            p.password = hashPassword(*p.user.password);
        if (!p.user.pinCode.isEmpty() && !isHashedSecret(p.user.pinCode)) p.pin = hashPassword(p.user.pinCode);
    });
    int rewritten = 0;
    db.write([&] {
        auto users = data::users(db);
        for (const Pending& p : pending) {
            // Read again inside the transaction: a user deleted during the derivations is skipped,
            // not put back.
            std::optional<data::User> now = users.get(p.user.id);
            if (!now) continue;
            bool changed = false;
            // Only what is still the same plain value: a change made meanwhile wins.
            if (!p.password.isEmpty() && now->password == p.user.password) {
                now->password = p.password;
                changed = true;
            }
            if (!p.pin.isEmpty() && now->pinCode == p.user.pinCode) {
                now->pinCode = p.pin;
                changed = true;
            }
            if (changed) {
                // Stores the record just read, not the earlier copy, so changes made meanwhile to
                // other fields survive. A user with both password and PIN rewritten counts once.
                users.put(*now);
                ++rewritten;
            }
        }
    });
    return rewritten;
}

}  // namespace bk::app
