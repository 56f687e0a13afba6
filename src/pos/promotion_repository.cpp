/*
 * Reads promotions through ready-made queries and writes them behind one permission check. Each
 * write checks first, then opens a transaction, and marks the record unsynced with a fresh time
 * stamp. Deleting only sets a flag on the stored record.
 */
#include "pos/promotion_repository.h"

#include "platform/core/errors.h"
#include "platform/core/ids.h"

namespace bk::pos {

PromotionRepository::PromotionRepository(store::Database& db, PermissionTest permissionTest,
                                         const Clock& clock, state::ChangeNotes& notes)
    : db_(db), hasPermission_(std::move(permissionTest)), clock_(clock), notes_(notes) {
    notes_.follow(db_);
}

std::vector<data::Promotion> PromotionRepository::activePromotions() const {
    return data::activePromotions(db_).findAll();
}

std::vector<data::Promotion> PromotionRepository::allPromotions() const {
    return data::promotionList(db_).findAll();
}

void PromotionRepository::checkManage() const {
    // An empty test must be caught first, since calling an empty std::function throws
    // std::bad_function_call instead of the AppError callers expect.
    if (!hasPermission_ || !hasPermission_(kManagePromotionsPermission))
        throw AppError(kManagePromotionsDeniedText);
}

void PromotionRepository::savePromotion(data::Promotion& promotion) {
    checkManage();
    data::Promotion record = promotion;
    // An existing sync id is kept, so an edited promotion keeps its identity.
    if (!record.syncId || record.syncId->isEmpty()) record.syncId = newId();
    // Saving also clears the deleted mark, so a deleted promotion saved again comes back.
    record.isDeleted = false;
    record.isSynced = false;
    record.lastUpdated = clock_.now();
    db_.write({QStringLiteral("promoción")}, [&] { data::promotions(db_).put(record); });
    // Only a committed write reaches the caller's record.
    promotion = record;
}

void PromotionRepository::setPromotionActive(int64_t promotionId, bool active) {
    checkManage();
    db_.write({QStringLiteral("promoción")}, [&] {
        // Read inside the transaction, so only the flag and stamps change on the record as it is
        // now, not on a copy the screen loaded earlier.
        auto promotion = data::promotions(db_).get(promotionId);
        if (!promotion) return;
        promotion->isActive = active;
        promotion->isSynced = false;
        promotion->lastUpdated = clock_.now();
        data::promotions(db_).put(*promotion);
    });
}

void PromotionRepository::deletePromotion(int64_t promotionId) {
    checkManage();
    db_.write({QStringLiteral("promoción eliminada")}, [&] {
        auto promotion = data::promotions(db_).get(promotionId);
        if (!promotion) return;
        promotion->isDeleted = true;
        promotion->isSynced = false;
        promotion->lastUpdated = clock_.now();
        data::promotions(db_).put(*promotion);
    });
}

}  // namespace bk::pos
