#pragma once

// Two ways out for a shop that lost its administrator's credentials, both
// reached from the log-in form without logging in:
//
// - A one-time recovery code, signed outside this system with an Ed25519
//   private key and bound to the shop's cloud account key, lets the shop set
//   a new password and PIN for an active administrator. A code reads
//   "RST-<expiry seconds since 1970 UTC>-<base64url signature of 64 bytes>";
//   the signed message is "RST:" + account key (trimmed, upper case) + ":" +
//   expiry. The verification key (32 bytes, base64url) is read from the
//   installation's system-wide settings, which the shop's desktop account
//   cannot write; the account key is a setting in the preferences. Without a
//   verification key the recovery is not offered.
// - The reset erases every record of the database once the credentials of an
//   active administrator are typed; the start gate then opens the setup
//   wizard. The preferences stay, so used recovery codes stay refused.
//
// A code's use is recorded as the SHA-256 of its decoded signature, so the
// same code typed in another letter case, with or without padding, or with
// its expiry written with leading zeros is still the same used code. The
// record lives in the database (beside the records, untouched by the
// erase), not in the preferences file anyone at the desk can edit.

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "data/user.h"
#include "platform/core/instant.h"

namespace bk::state {
class AppScope;
}
namespace bk::store {
class Database;
}

namespace bk::app {

inline const QString kRecoveryUnavailableText =
    QStringLiteral("La recuperación por código no está disponible en este build.");
inline const QString kRecoveryDoneText = QStringLiteral("Clave y PIN actualizados. Ya podés iniciar sesión.");
inline const QString kRecoveryNoAccountKeyText = QStringLiteral(
    "No se encontró la clave de cuenta del comercio. Configurala en Ajustes antes de usar un código.");
inline const QString kRecoveryPrefixText = QStringLiteral("El código debe empezar con RST-.");
inline const QString kRecoveryUsedText = QStringLiteral("Este código ya se usó. Generá uno nuevo en el panel.");
inline const QString kRecoveryInvalidText =
    QStringLiteral("El código no es válido, ya venció o fue generado para otra cuenta.");
inline const QString kRecoveryNoAdminText = QStringLiteral("No hay usuarios administradores activos.");
inline const QString kRecoveryChooseAdminText = QStringLiteral("Elegí el administrador a recuperar.");
inline const QString kRecoveryPasswordShortText = QStringLiteral("La contraseña debe tener al menos 8 caracteres.");
inline const QString kRecoveryPasswordMismatchText = QStringLiteral("Las claves no coinciden.");
inline const QString kRecoveryPinText = QStringLiteral("El PIN debe tener entre 4 y 6 dígitos.");
inline const QString kRecoveryAdminGoneText =
    QStringLiteral("El administrador elegido ya no está activo. Cerrá y volvé a empezar.");

inline const QString kResetRefusedText =
    QStringLiteral("Credenciales incorrectas o usuario sin permisos de Administrador.");
inline const QString kResetDoneText = QStringLiteral("Sistema reiniciado. Abriendo Asistente de Configuración...");
inline const QString kResetErrorPrefix = QStringLiteral("Error: ");

// The Ed25519 verification key of recovery codes (base64url), a key of the
// installation's system-wide settings (see installationSetting), and the
// preference key of the shop's cloud account key.
inline constexpr const char* kRecoveryPublicKeyKey = "recovery_public_key";
// The mark list of the database that holds used codes.
inline const QString kUsedResetCodesMarks = QStringLiteral("used_reset_codes");

// The signature and expiry check of a recovery code against the account key
// and the verification key (base64url of 32 bytes), at `nowSeconds` since
// 1970 UTC. A code is valid through its expiry second. Never throws.
bool verifyRecoveryCode(const QString& code, const QString& accountKey, const QString& publicKey,
                        qint64 nowSeconds);

// The entry of `used_reset_codes` for a code: the SHA-256 (64 lower-case hex
// digits) of its decoded signature; none when the code has no signature of
// 64 bytes.
std::optional<QString> usedCodeEntry(const QString& code);

// A PIN of 4 to 6 digits and nothing else, after trimming.
bool isValidRecoveryPin(const QString& pin);

// Deletes every record of every record type in one write transaction,
// while this copy holds the database's lock (AppError otherwise) and with
// the sync engine stopped and its cycle over; the sync cursor is forgotten
// first, so that the next cycle pulls the shop's data from the start. The
// engine runs again afterwards when it ran before. (A task with a value:
// QCoro 0.8 loses the error of a void task.)
QCoro::Task<bool> eraseAllRecords(store::Database& db);

// Outcome of step 1: the error line, or the active administrators to choose from.
struct RecoveryCheck {
    std::optional<QString> error;
    std::vector<data::User> administrators;
};

class AdminRecoveryService {
public:
    explicit AdminRecoveryService(state::AppScope& scope);

    // Where "now" comes from; tests hold it still.
    const Clock* clock;

    // The settings, read at each use (empty when absent). The verification
    // key comes from the system-wide settings only.
    QString verificationKey() const;
    QString accountKey() const;

    bool verifyRecoveryCode(const QString& code, const QString& accountKey) const;
    bool isCodeUsed(const QString& code) const;

    // validateRecoveryCode: the checks of step 1, in order.
    RecoveryCheck validateRecoveryCode(const QString& code, const QString& accountKey) const;

    // recoverAdministrator: the checks of step 2, the code's signature,
    // expiry and account again, then the new password and PIN of the chosen
    // administrator are stored and the code is marked used, in one write.
    // Gives the error line of a failed check; raises when storing fails (the
    // code is then not marked used).
    QCoro::Task<std::optional<QString>> recoverAdministrator(std::optional<qint64> adminId, QString password,
                                                             QString repeated, QString pin, QString code);

    // The erase behind "Restablecer": false when the credentials are not those
    // of an active administrator. On success the session is closed and the
    // user count is read again, so the gate opens the setup wizard. Raises on
    // a database error.
    QCoro::Task<bool> resetFromLogin(QString email, QString password);

private:
    state::AppScope& scope_;
};

}  // namespace bk::app
