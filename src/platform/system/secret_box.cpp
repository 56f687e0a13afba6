/*
 * Seals short texts with AES-256-GCM under a local key kept as base64 in a file. A sealed value is
 * a prefix plus the base64 of nonce, ciphertext and tag; opening undoes that and passes unprefixed
 * text through. The constructor reads the key file or creates it, and the shared instance falls
 * back from the config folder to the documents folder and then to a key held only in memory.
 */
#include "platform/system/secret_box.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <unistd.h>
#include <memory>

#include "platform/core/durable_file.h"
#include "platform/core/errors.h"
#include "platform/core/private_files.h"
#include "platform/system/paths.h"

namespace bk::system {

namespace {
constexpr int kKeyLen = 32, kNonceLen = 12, kTagLen = 16;
// Stored values carry this prefix and the layout set by the lengths above, so changing any of them
// makes values already sealed unreadable.
const QString kPrefix = QStringLiteral("enc:v1:");

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
}  // namespace

namespace {

QByteArray readKey(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("No se pudo leer la clave de cifrado local."));
    QByteArray key = QByteArray::fromBase64(f.readAll().trimmed());
    // The file holds 44 base64 characters for 32 bytes. Checking the decoded size matters because
    // OpenSSL takes the key as a bare pointer and would read past a shorter one.
    if (key.size() != kKeyLen) throw AppError(QStringLiteral("La clave de cifrado local está dañada."));
    return key;
}

}  // namespace

SecretBox::SecretBox(const QString& keyFilePath) {
    // A copy of the key left by a cut while it was first written.
    durable::removeLeftovers(QFileInfo(keyFilePath).absolutePath());
    // An existing key is never replaced, even when damaged: readKey throws and the file stays,
    // since a new key could not open what the old one sealed.
    if (QFile::exists(keyFilePath)) {
        key_ = readKey(keyFilePath);
        return;
    }
    try {
        durable::makeFolder(QFileInfo(keyFilePath).path());
    } catch (const AppError&) {
        // Said when the key is written.
    }
    key_.resize(kKeyLen);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key_.data()), kKeyLen) != 1)
        throw AppError(QStringLiteral("No se pudo generar la clave de cifrado local."));
    // Written whole to a private temporary file, then linked into place: two
    // processes starting at once end up sharing whichever key landed first.
    const QString temp = durable::temporaryPathFor(keyFilePath);
    {
        // Private from the moment it exists, and on disk before it is linked.
        QFile f(temp);
        const QByteArray encoded = key_.toBase64();
        // The order counts: flush hands Qt's buffer to the system, and fsync can put on disk only
        // what the system already has. NewOnly refuses a path that already exists.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
            f.write(encoded) != encoded.size() || !f.flush() || ::fsync(f.handle()) != 0) {
            f.close();
            QFile::remove(temp);
            throw AppError(QStringLiteral("No se pudo guardar la clave de cifrado local."));
        }
    }
    std::error_code ec;
    // A hard link fails when the target name exists, where a rename would replace it and leave
    // another process sealing with a key no longer on disk.
    std::filesystem::create_hard_link(QFile::encodeName(temp).toStdString(),
                                      QFile::encodeName(keyFilePath).toStdString(), ec);
    // After a successful link the key file is a second name for the same data, so removing the
    // temporary name loses nothing.
    QFile::remove(temp);
    if (ec) {
        // A failed link with the key file present means another process got there first: its key
        // replaces the one generated here. With no key file, the link failed for another reason
        // and nothing was kept.
        if (!QFile::exists(keyFilePath))
            throw AppError(QStringLiteral("No se pudo guardar la clave de cifrado local."));
        key_ = readKey(keyFilePath);
    }
    // Its name too: a key lost with a power cut leaves every sealed secret unreadable.
    try {
        durable::syncReplaced(keyFilePath);
    } catch (const AppError&) {
        throw AppError(QStringLiteral("No se pudo guardar la clave de cifrado local."));
    }
}

bool SecretBox::isSealed(const QString& stored) { return stored.startsWith(kPrefix); }

QString SecretBox::seal(const QString& plain) const {
    const QByteArray data = plain.toUtf8();
    // Nonce, ciphertext and tag share one buffer. GCM ciphertext is as long as its input, so 5
    // bytes of text give 12 + 5 + 16 = 33 bytes, with the tag at offset 17.
    QByteArray out(kNonceLen + data.size() + kTagLen, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    RAND_bytes(nonce, kNonceLen);
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                                        reinterpret_cast<const unsigned char*>(key_.constData()), nonce) == 1;
    ok = ok && EVP_EncryptUpdate(ctx.get(), nonce + kNonceLen, &len,
                                 reinterpret_cast<const unsigned char*>(data.constData()), int(data.size())) == 1;
    int fin = 0;
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), nonce + kNonceLen + len, &fin) == 1;
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLen,
                                   nonce + kNonceLen + data.size()) == 1;
    if (!ok) throw AppError(QStringLiteral("No se pudo cifrar el dato."));
    return kPrefix + QString::fromLatin1(out.toBase64());
}

// Null means a sealed value that this key could not open; text without the prefix still comes back
// unchanged.
std::optional<QString> SecretBox::tryOpen(const QString& stored) const {
    try {
        return open(stored);
    } catch (const AppError&) {
        return std::nullopt;
    }
}

QString SecretBox::open(const QString& stored) const {
    // Values stored before sealing, or never sealed, are returned as they are, so a caller can
    // read both kinds the same way.
    if (!isSealed(stored)) return stored;
    const QByteArray raw = QByteArray::fromBase64(stored.mid(kPrefix.size()).toLatin1());
    // An empty text seals to exactly 28 bytes, which is the least accepted here; this also keeps n
    // from going negative.
    if (raw.size() < kNonceLen + kTagLen)
        throw AppError(QStringLiteral("Un dato cifrado está dañado."));
    const auto* nonce = reinterpret_cast<const unsigned char*>(raw.constData());
    const int n = int(raw.size()) - kNonceLen - kTagLen;
    QByteArray plain(n, '\0');
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    int len = 0, fin = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                                        reinterpret_cast<const unsigned char*>(key_.constData()), nonce) == 1;
    ok = ok && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                                 nonce + kNonceLen, n) == 1;
    // The expected tag has to be set before the final step, which compares it. Until that succeeds
    // the decrypted bytes are unverified, so they are returned only after ok is checked.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLen,
                                   const_cast<unsigned char*>(nonce + kNonceLen + n)) == 1;
    ok = ok && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &fin) == 1;
    if (!ok)
        throw AppError(QStringLiteral("Un dato cifrado no se pudo descifrar con la clave de esta instalación."));
    return QString::fromUtf8(plain);
}

// The key is never written to a file, so a later run cannot open what this box sealed: open throws
// and tryOpen gives null.
SecretBox SecretBox::forThisRun() {
    SecretBox box;
    box.key_.resize(kKeyLen);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(box.key_.data()), kKeyLen) != 1)
        throw AppError(QStringLiteral("No se pudo generar la clave de cifrado local."));
    return box;
}

// With both files present, the one in kept is tried first. The one in beside goes first only when
// kept is missing; if it cannot be read, a new key is created in kept.
SecretBox SecretBox::keptWhereItCan(const QString& kept, const QString& beside) {
    // A key already kept beside the database, from a run whose config folder
    // could not be written, opens what was sealed then.
    if (!QFile::exists(kept) && QFile::exists(beside)) {
        try {
            return SecretBox(beside);
        } catch (const AppError& e) {
            qWarning("local key beside the database unreadable: %s", qPrintable(errorText(e)));
        }
    }
    try {
        return SecretBox(kept);
    } catch (const AppError& e) {
        qWarning("local key not kept in the config folder (%s): kept beside the database", qPrintable(errorText(e)));
    }
    try {
        return SecretBox(beside);
    } catch (const AppError& e) {
        // Sealed now, opened until the program ends: the session, like the
        // preferences, is kept for this run only.
        qWarning("local key not kept beside the database either (%s): kept for this run", qPrintable(errorText(e)));
    }
    return forThisRun();
}

// The key is chosen once, on the first call, so folder overrides set after that do not affect it.
SecretBox& SecretBox::instance() {
    static SecretBox box = keptWhereItCan(configFolder() + QStringLiteral("/secretos.key"),
                                          documentsFolder() + QStringLiteral("/.brenca-korvat-secretos.key"));
    return box;
}

}  // namespace bk::system
