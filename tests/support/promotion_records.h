#pragma once

// The records the promotion tests build: a product at $100 with its
// category and brand, and a promotion of one type for the test company.

#include <QString>
#include <cstdint>
#include <optional>

#include "data/product.h"
#include "data/promotion.h"

namespace bk::test {

inline data::Product promotionProduct(int64_t id, const QString& name, std::optional<QString> category = {},
                                      std::optional<QString> brand = {}) {
    data::Product p;
    p.id = id;
    p.name = name;
    p.price = 100;
    p.category = std::move(category);
    p.brand = std::move(brand);
    return p;
}

inline data::Promotion promotion(const QString& type, const QString& name = QStringLiteral("Promo")) {
    data::Promotion p;
    p.name = name;
    p.type = type;
    p.companyId = QStringLiteral("VERAVER_I");
    return p;
}

}  // namespace bk::test
