#pragma once

// Stored secrets. Passwords and cashier PINs are kept as
// "pbkdf2$<iterations>$<Base64 salt>$<Base64 key>" (PBKDF2-HMAC-SHA256, 16-byte
// salt, 32-byte key). A stored value without the "pbkdf2$" prefix is a
// plain-text secret from before hashing; it is accepted and rewritten hashed
// on its first successful use.
//
// The derivations are slow on purpose (100 000 iterations); run them off the
// UI thread.

#include <QByteArray>
#include <QString>
#include <optional>

#include "data/user.h"

namespace bk::app {

inline constexpr int kHashIterations = 100000;

// Every new password (wizard, user administration, recovery) has at least
// this many characters; passwords stored before the rule keep working.
inline constexpr int kMinPasswordLength = 8;
inline const QString kPasswordTooShortText = QStringLiteral("La contraseña debe tener al menos 8 caracteres.");

// Hashes every legacy plain-text password and PIN still stored, in one write
// transaction; gives how many users were rewritten. The derivations run
// before the write, spread over the worker threads.
int hashLegacySecrets(store::Database& db);
// Stored values asking for fewer iterations are refused outright.
inline constexpr int kMinHashIterations = 1000;

// PBKDF2 (RFC 8018) with HMAC-SHA-256 over the UTF-8 text. Throws
// std::invalid_argument for iterations < 1 or length < 1.
QByteArray pbkdf2Sha256(const QString& secret, const QByteArray& salt, int iterations, int length);

// A fresh salt and the four-part stored form with kHashIterations.
QString hashPassword(const QString& secret);

// Whether a stored value is in the hashed form (starts with "pbkdf2$").
bool isHashedSecret(const std::optional<QString>& stored);

// Whether the typed text matches the stored value (hashed or legacy plain).
// Every malformed stored value gives false; never throws.
bool verifyPassword(const QString& typed, const std::optional<QString>& stored);

// True for the role code "ADMIN" exactly.
bool isAdministrator(const data::User& user);

}  // namespace bk::app
