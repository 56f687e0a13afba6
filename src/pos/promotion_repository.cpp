#include "pos/promotion_repository.h"

namespace bk::pos {

std::vector<data::Promotion> PromotionRepository::activePromotions() const {
    return data::activePromotions(db_).findAll();
}

}  // namespace bk::pos
