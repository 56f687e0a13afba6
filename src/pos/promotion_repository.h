#pragma once

// Promotion records of the business on the open database.

#include <vector>

#include "data/promotion.h"
#include "platform/store/database.h"

namespace bk::pos {

class PromotionRepository {
public:
    explicit PromotionRepository(store::Database& db) : db_(db) {}

    // Active, not deleted promotions of the business in ascending record id;
    // their dates are checked by the engine.
    std::vector<data::Promotion> activePromotions() const;

private:
    store::Database& db_;
};

}  // namespace bk::pos
