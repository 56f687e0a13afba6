#pragma once

// Products for the reading tests.

#include <QString>
#include <optional>
#include <vector>

#include "data/product.h"

namespace bk::test {

inline data::Product readingProduct(const QString& name, const QString& barcode = {}, double price = 0,
                                    std::optional<double> costPrice = std::nullopt) {
    data::Product product;
    product.name = name;
    product.barcode = barcode;
    product.price = price;
    product.costPrice = costPrice;
    product.companyId = QStringLiteral("VERAVER_I");
    return product;
}

}  // namespace bk::test
