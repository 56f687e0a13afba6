#pragma once

// Factory reset: after the acting user's password is checked, one write
// transaction empties every collection and stores the default administrator
// and the default business profile, so a failure leaves everything as it was.
//
// The default administrator's e-mail, password and PIN are settings of the
// installation (preference keys below, next to `default_admin_pin`); nothing
// is built in, and without them the reset refuses.

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "data/business_profile.h"
#include "data/user.h"

namespace bk::settings {

inline constexpr const char* kDefaultAdminEmailKey = "default_admin_email";
inline constexpr const char* kDefaultAdminPasswordKey = "default_admin_password";

inline const QString kResetWrongPasswordText = QStringLiteral("Contraseña incorrecta. No se realizó ningún cambio.");
inline const QString kResetNoDefaultAdminText = QStringLiteral(
    "No se puede restablecer: esta instalación no tiene configurados el email, la contraseña y el PIN del "
    "administrador inicial. No se realizó ningún cambio.");

// The configured e-mail (trimmed, lower case, with an "@"), or none.
std::optional<QString> defaultAdminEmail();
// The configured password (at least 8 characters), or none.
std::optional<QString> defaultAdminPassword();

struct DefaultAdminSettings {
    QString email;
    QString password;
    QString pin;
};
// All three, or none when any is missing or unusable.
std::optional<DefaultAdminSettings> defaultAdminSettings();

// The profile the reset stores: defaults, "Mi Negocio", "Monotributo", no footer.
data::BusinessProfile resetBusinessProfile();

// Checks `typedPassword` against the stored password of the user with
// `currentUserId` (a user without one never passes), then resets. Raises
// AppError with kResetWrongPasswordText, kResetNoDefaultAdminText or the
// store's failure; gives the new administrator.
QCoro::Task<data::User> factoryReset(store::Database& db, int64_t currentUserId, QString typedPassword);

}  // namespace bk::settings
