#pragma once

// Promotion records of the business on the open database: the engine's
// active list, the promotions screen's list, and the screen's writes.

#include <functional>
#include <vector>

#include "data/promotion.h"
#include "platform/core/instant.h"
#include "platform/state/change_notes.h"
#include "platform/store/database.h"

namespace bk::pos {

inline const QString kManagePromotionsPermission = QStringLiteral("promotions.manage");
inline const QString kManagePromotionsDeniedText =
    QStringLiteral("Tu usuario no tiene permiso para gestionar promociones.");

class PromotionRepository {
public:
    using PermissionTest = std::function<bool(const QString& code)>;

    // Without a permission test every write is refused; the engine's reads
    // need none.
    explicit PromotionRepository(store::Database& db, PermissionTest permissionTest = {},
                                 const Clock& clock = SystemClock::instance(),
                                 state::ChangeNotes& notes = state::ChangeNotes::instance());

    // Active, not deleted promotions of the business in ascending record id;
    // their dates are checked by the engine.
    std::vector<data::Promotion> activePromotions() const;
    // Every promotion of the business that is not deleted, in storage order.
    std::vector<data::Promotion> allPromotions() const;

    // The writes need "promotions.manage": without it they raise AppError
    // and write nothing. Each is one write transaction followed by a sync
    // request.

    // Stores a new or changed promotion; the caller's record gets its id,
    // sync id and stamps.
    void savePromotion(data::Promotion& promotion);
    // An id that no longer exists writes nothing (the sync is still asked).
    void setPromotionActive(int64_t promotionId, bool active);
    // Soft delete, so that it reaches the other terminals.
    void deletePromotion(int64_t promotionId);

private:
    void checkManage() const;

    store::Database& db_;
    PermissionTest hasPermission_;
    const Clock& clock_;
    state::ChangeNotes& notes_;
};

}  // namespace bk::pos
