/*
 * Lets a shop back in by checking a signed recovery code and storing new credentials for an
 * administrator, or by erasing the store after an administrator logs in. The code path has two
 * steps: validateRecoveryCode only reads and returns the administrators to choose from, and
 * recoverAdministrator repeats the checks and does the writing. Both rely on parseCode, whose
 * decoded signature is verified and, hashed, becomes the mark of a used code. resetFromLogin
 * passes the log-in throttle first and then runs eraseAllRecords, which needs the database lock
 * and keeps the sync engine stopped while it deletes. Either path ends by invalidating the cached
 * user list.
 */
#include "app/admin_recovery.h"

#include <QCryptographicHash>
#include <QFuture>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <qcoro/qcorofuture.h>
#include <utility>

#include "app/credentials.h"
#include "app/database_guard.h"
#include "platform/core/errors.h"
#include "app/login_throttle.h"
#include "app/session.h"
#include "app/user_repository.h"
#include "data/database_service.h"
#include "data/records.h"
#include "platform/prefs/preferences.h"
#include "platform/state/providers.h"
#include "platform/system/secret_box.h"
#include "data/cloud_account.h"

namespace bk::app {

namespace {

constexpr int kSignatureBytes = 64;
constexpr int kPublicKeyBytes = 32;

QString prefKey(const char* name) { return QString::fromLatin1(name); }

// base64url with or without padding; standard Base64 characters pass too.
std::optional<QByteArray> decodeBase64Url(QString text) {
    // Qt's standard alphabet is used for decoding, so the two URL characters are mapped back
    // first. A signature of 64 bytes is 86 characters without padding; 86 % 4 is 2, so two = signs
    // bring it to 88.
    text.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    while (text.size() % 4 != 0) text += QLatin1Char('=');
    // Without the abort option Qt skips characters it cannot read, and a damaged text could still
    // decode to something.
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

struct ParsedCode {
    qint64 expiry = 0;
    QByteArray signature;
};

// Splits at the first dash after the prefix, because the base64url signature may contain dashes of
// its own. In RST-1700000000-ab-cd the expiry is 1700000000 and the signature text ab-cd, which is
// then refused for not decoding to 64 bytes.
std::optional<ParsedCode> parseCode(const QString& typed) {
    const QString code = typed.trimmed();
    if (code.size() < 8 || code.left(4).toUpper() != QLatin1String("RST-")) return std::nullopt;
    const QString rest = code.mid(4);
    const qsizetype dash = rest.indexOf(QLatin1Char('-'));
    // Covers both a missing dash (-1) and an empty expiry (0).
    if (dash < 1) return std::nullopt;
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    const QString expiryText = rest.left(dash);
    // toLongLong would also take a plus sign or leading spaces, so the digits are checked first.
    // What remains for its ok flag is a number too large for 64 bits.
    if (!digits.match(expiryText).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 expiry = expiryText.toLongLong(&ok);
    if (!ok) return std::nullopt;
    const QString signatureText = rest.mid(dash + 1);
    if (signatureText.isEmpty()) return std::nullopt;
    const std::optional<QByteArray> signature = decodeBase64Url(signatureText);
    if (!signature || signature->size() != kSignatureBytes) return std::nullopt;
    return ParsedCode{expiry, *signature};
}

bool ed25519Verify(const QByteArray& publicKey, const QByteArray& signature, const QByteArray& message) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()),
                                    static_cast<size_t>(publicKey.size())),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest argument is null because Ed25519 does its own hashing, and the message is
    // verified in a single call. A key or context that could not be created ends the chain as a
    // failed check.
    const bool ok = key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
                    EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                                     static_cast<size_t>(signature.size()),
                                     reinterpret_cast<const unsigned char*>(message.constData()),
                                     static_cast<size_t>(message.size())) == 1;
    // A failed check leaves entries in the thread's OpenSSL error queue, where later OpenSSL code
    // on this thread could take them for its own.
    ERR_clear_error();
    return ok;
}

std::vector<data::User> activeAdministrators(store::Database& db) {
    std::vector<data::User> admins;
    for (data::User& u : data::users(db).query().findAll())
        if (u.isActive && isAdministrator(u)) admins.push_back(std::move(u));
    return admins;
}

}  // namespace

bool verifyRecoveryCode(const QString& code, const QString& accountKey, const QString& publicKey,
                        qint64 nowSeconds) {
    try {
        const std::optional<ParsedCode> parsed = parseCode(code);
        if (!parsed || nowSeconds > parsed->expiry) return false;
        const std::optional<QByteArray> key = decodeBase64Url(publicKey.trimmed());
        if (!key || key->size() != kPublicKeyBytes) return false;
        // Must match the signed text byte for byte: account key " ab1 " with expiry 1700000000
        // gives RST:AB1:1700000000. The expiry is written from the parsed number, so leading zeros
        // in the typed code do not alter the message.
        const QByteArray message =
            (QStringLiteral("RST:") + accountKey.trimmed().toUpper() + QLatin1Char(':') + QString::number(parsed->expiry))
                .toUtf8();
        return ed25519Verify(*key, parsed->signature, message);
    } catch (...) {
        return false;
    }
}

// Only the form of the code is checked here. A well-formed code with a wrong signature gets an
// entry too, so having one says nothing about validity.
std::optional<QString> usedCodeEntry(const QString& code) {
    const std::optional<ParsedCode> parsed = parseCode(code);
    if (!parsed) return std::nullopt;
    return QString::fromLatin1(QCryptographicHash::hash(parsed->signature, QCryptographicHash::Sha256).toHex());
}

bool isValidRecoveryPin(const QString& pin) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{4,6}$"));
    return pattern.match(pin.trimmed()).hasMatch();
}

QCoro::Task<bool> eraseAllRecords(store::Database& db) {
    // Comes before the engine is stopped, so a refusal leaves syncing as it was.
    requireDatabaseLock(db.path());
    // A cycle still running would write into the emptied store, and store
    // the cursor of the data it pulled before.
    auto stopping = stopSyncEngine();
    const bool wasStarted = co_await stopping;
    try {
        // Before the erase: forgotten in vain, it costs one pull from the start.
        forgetSyncCursor(prefs::Preferences::instance());
        // All record types go in one transaction, so a failure part way leaves the records in
        // place. The empty condition matches every record of a type.
        db.write([&] {
            for (const store::RecordSchemaBase* schema : data::allSchemas()) db.removeWhere(db.info(schema), {});
        });
    } catch (...) {
        // The engine is put back to its earlier state on failure as well, before the error goes on
        // to the caller.
        resumeSyncEngine(wasStarted);
        throw;
    }
    resumeSyncEngine(wasStarted);
    co_return true;
}

AdminRecoveryService::AdminRecoveryService(state::AppScope& scope)
    : clock(&SystemClock::instance()), scope_(scope) {}

QString AdminRecoveryService::verificationKey() const {
    // An absent setting becomes an empty text, which decodes to no bytes and fails the key size
    // check, so no code passes.
    return prefs::installationSetting(prefKey(kRecoveryPublicKeyKey)).value_or(QString()).trimmed();
}

QString AdminRecoveryService::accountKey() const {
    try {
        return data::readCloudAccount().accountKey;
    } catch (const std::exception&) {
        // A sealed key that does not open here counts as missing.
        return {};
    }
}

bool AdminRecoveryService::verifyRecoveryCode(const QString& code, const QString& accountKey) const {
    // Division drops the fraction of the second, so a code is still accepted 0.9 seconds into its
    // expiry second.
    const qint64 nowSeconds = clock->now().micros / 1'000'000;
    return app::verifyRecoveryCode(code, accountKey, verificationKey(), nowSeconds);
}

bool AdminRecoveryService::isCodeUsed(const QString& code) const {
    const std::optional<QString> entry = usedCodeEntry(code);
    // False here means only that the code is malformed; the signature check is what refuses it.
    if (!entry) return false;
    // Codes used before the list moved into the database stay refused.
    const QStringList earlier =
        prefs::Preferences::instance().getStringList(prefKey(prefs::keys::usedResetCodes)).value_or(QStringList());
    return earlier.contains(*entry) || data::database().hasMark(kUsedResetCodesMarks, *entry);
}

RecoveryCheck AdminRecoveryService::validateRecoveryCode(const QString& typed, const QString& accountKey) const {
    const QString code = typed.trimmed();
    if (accountKey.trimmed().isEmpty()) return {kRecoveryNoAccountKeyText, {}};
    if (!code.toUpper().startsWith(QLatin1String("RST-"))) return {kRecoveryPrefixText, {}};
    // Asked before the signature and expiry, so a code that was used and has since expired is
    // reported as used.
    if (isCodeUsed(code)) return {kRecoveryUsedText, {}};
    if (!verifyRecoveryCode(code, accountKey)) return {kRecoveryInvalidText, {}};
    std::vector<data::User> admins = activeAdministrators(data::database());
    if (admins.empty()) return {kRecoveryNoAdminText, {}};
    return {std::nullopt, std::move(admins)};
}

QCoro::Task<std::optional<QString>> AdminRecoveryService::recoverAdministrator(std::optional<qint64> adminId,
                                                                               QString password, QString repeated,
                                                                               QString pin, QString code) {
    // The form checks come first, so a typing mistake costs no hashing.
    if (!adminId) co_return kRecoveryChooseAdminText;
    if (password.size() < kMinPasswordLength) co_return kRecoveryPasswordShortText;
    if (repeated != password) co_return kRecoveryPasswordMismatchText;
    const QString newPin = pin.trimmed();
    if (!isValidRecoveryPin(newPin)) co_return kRecoveryPinText;
    code = code.trimmed();

    // (A named future: GCC 12 mishandles temporaries inside a co_await expression.)
    QFuture<std::pair<QString, QString>> hashing = QtConcurrent::run(
        [password, newPin] { return std::make_pair(hashPassword(password), hashPassword(newPin)); });
    // Both hashes are computed on a pool thread while the event loop goes on. Data may change
    // during this wait, so the code's state and the administrator are read after it, not before.
    const auto [passwordHash, pinHash] = co_await hashing;

    // Everything about the code is checked again here, whatever step 1
    // found: this call alone decides whether credentials are written.
    const std::optional<QString> entry = usedCodeEntry(code);
    if (!entry || !verifyRecoveryCode(code, accountKey())) co_return kRecoveryInvalidText;
    if (isCodeUsed(code)) co_return kRecoveryUsedText;

    store::Database& db = data::database();
    std::optional<data::User> admin = data::users(db).get(*adminId);
    if (!admin || !admin->isActive || !isAdministrator(*admin)) co_return kRecoveryAdminGoneText;
    admin->password = passwordHash;
    admin->pinCode = pinHash;
    admin->email = normalizedEmail(admin->email);
    // The return inside the lambda leaves only the lambda, so this flag carries the outcome out.
    // In that case neither the user nor a mark is written.
    bool replayed = false;
    db.write([&] {
        // Another window may have used the code meanwhile.
        if (db.hasMark(kUsedResetCodesMarks, *entry)) {
            replayed = true;
            return;
        }
        data::users(db).put(*admin);
        db.addMark(kUsedResetCodesMarks, *entry);
    });
    if (replayed) co_return kRecoveryUsedText;
    scope_.get<UserProviders>().usersList.invalidate();
    co_return std::nullopt;
}

QCoro::Task<bool> AdminRecoveryService::resetFromLogin(QString email, QString password) {
    // A right guess erases everything: the guesses wait as the log-in
    // form's do, and count with them, so switching forms earns no tries.
    LoginThrottle throttle(LoginThrottle::Form::password, *clock);
    // Stands ahead of the password check, so a guess made during the wait is not even tested.
    if (const int wait = throttle.secondsLeft(); wait > 0) throw AppError(tooManyAttemptsText(wait));
    auto& users = scope_.get<UserProviders>();
    const std::optional<data::User> user = co_await users.repository().authenticatePassword(email.trimmed(), password);
    if (!user || !isAdministrator(*user)) {
        // A correct password of a user who is no administrator counts as a failure too, and the
        // caller gets the same false for both.
        throttle.recordFailure();
        co_return false;
    }
    throttle.recordSuccess();

    auto erasing = eraseAllRecords(data::database());
    co_await erasing;

    auto& session = scope_.get<Session>();
    // Reached only when the erase succeeded; if it raises, the session and the cached user data
    // stay as they were.
    session.logout();
    users.usersList.invalidate();
    session.usersExist.invalidate();
    co_return true;
}

}  // namespace bk::app
