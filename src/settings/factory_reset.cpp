/*
 * Checks that the stored user is an active administrator, has a worker verify the typed password,
 * and erases the records once both pass; a refusal is thrown before anything is erased.
 */
#include "settings/factory_reset.h"

#include "app/admin_recovery.h"
#include "app/credentials.h"
#include "data/records.h"
#include "platform/core/errors.h"
#include "platform/state/worker.h"

namespace bk::settings {

// The task holds db by reference across both awaits, so it must outlive them.
QCoro::Task<bool> factoryReset(store::Database& db, int64_t currentUserId, QString typedPassword) {
    const auto current = data::users(db).get(currentUserId);
    if (!current || !current->isActive || !app::isAdministrator(*current)) throw AppError(kResetNeedsAdminText);
    const std::optional<QString> stored = current ? current->password : std::nullopt;
    auto verify = [typedPassword, stored] { return app::verifyPassword(typedPassword, stored); };
    auto verifying = state::onWorkerOwning(std::move(verify));
    const bool passed = co_await verifying;
    if (!passed) throw AppError(kResetWrongPasswordText);
    auto erasing = app::eraseAllRecords(db);
    co_await erasing;
    co_return true;
}

}  // namespace bk::settings
