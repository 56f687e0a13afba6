/*
 * Prices the lines of a ticket, adds them up and carries out the edits made to them. Adding and
 * editing look a line up by product, variant SKU and bonus flag, so a gift and a paid line of the
 * same product stay apart; removal goes by key instead. An edit that finds its line ends in
 * `changed`, and one that finds none returns silently. Amounts are rounded per line and summed in
 * cents before the promotions' discount comes off.
 */
#include "sales/cart.h"

#include <algorithm>

#include "platform/core/money.h"

namespace bk::sales {

namespace {

// A variant with its own price keeps it under every list.
double regularLinePrice(const data::Product& product,
                        const std::optional<data::ProductVariant>& variant,
                        const QString& priceList) {
    if (variant && variant->price) return *variant->price;
    return priceForPriceList(product, priceList);
}

}  // namespace

double priceForPriceList(const data::Product& product, const QString& listName) {
    if (listName == retailPriceList || !product.customPrices) return product.price;
    for (const auto& tier : *product.customPrices) {
        if (tier.name && *tier.name == listName && tier.price) return *tier.price;
    }
    return product.price;
}

double lowestListPrice(const CartLine& line) {
    if (line.variant && line.variant->price) return *line.variant->price;
    double lowest = line.product.price;
    if (line.product.customPrices)
        for (const auto& tier : *line.product.customPrices)
            if (tier.price) lowest = std::min(lowest, *tier.price);
    return lowest;
}

bool sellsBelowListPrice(const CartLine& line) {
    // The half cent absorbs floating-point noise: against a lowest price of 100, 99.996 does not
    // count as below, while 99.99 does.
    return !line.isBonus && line.unitPrice < lowestListPrice(line) - 0.005;
}

QString cartLineLabel(const CartLine& line) {
    if (!line.variant) return line.product.name;
    return line.product.name + QStringLiteral(" (") + line.variant->name + QLatin1Char(')');
}

double cartLineTotal(const CartLine& line) {
    if (line.isBonus) return 0;
    // A price of 2.50 for 0.333 units makes 0.8325 and is kept as 0.83; a negative price typed by
    // hand gives 0.
    return std::max(Money(), Money::fromAmount(line.unitPrice * line.quantity)).amount();
}

double cartSubtotal(const std::vector<CartLine>& lines) {
    Money sum;
    for (const auto& line : lines) sum += Money::fromAmount(cartLineTotal(line));
    return sum.amount();
}

double cartTotal(const std::vector<CartLine>& lines, double promoDiscountTotal) {
    return std::max(0.0, cartSubtotal(lines) - promoDiscountTotal);
}

// A missing SKU matches only a line without a variant. The pointer leads into the vector, so it
// must not be kept across adding or removing lines.
CartLine* CartProvider::findLine(int64_t productId, const std::optional<QString>& variantSku,
                                 bool isBonus) {
    for (auto& line : state_.lines) {
        if (line.product.id == productId && line.variantSku() == variantSku &&
            line.isBonus == isBonus)
            return &line;
    }
    return nullptr;
}

void CartProvider::addCartLine(const data::Product& product, double quantity,
                               const std::optional<data::ProductVariant>& variant, bool isBonus,
                               const std::optional<QString>& promotionName) {
    const auto sku = variant ? std::optional<QString>(variant->sku) : std::nullopt;
    if (CartLine* existing = findLine(product.id, sku, isBonus)) {
        existing->quantity += quantity;
    } else {
        CartLine line;
        line.product = product;
        line.variant = variant;
        line.quantity = quantity;
        line.unitPrice = isBonus ? 0.0 : regularLinePrice(product, variant, state_.priceList);
        line.isBonus = isBonus;
        line.promotionName = promotionName;
        line.key = nextKey_++;
        state_.lines.push_back(std::move(line));
    }
    emit changed();
}

void CartProvider::setCartLineQuantity(int64_t productId, double quantity,
                                       const std::optional<QString>& variantSku, bool isBonus) {
    CartLine* line = findLine(productId, variantSku, isBonus);
    if (!line) return;
    line->quantity = quantity;
    emit changed();
}

void CartProvider::setCartLinePrice(int64_t productId, double unitPrice,
                                    const std::optional<QString>& variantSku) {
    CartLine* line = findLine(productId, variantSku, false);
    if (!line) return;
    line->unitPrice = unitPrice;
    emit changed();
}

// `line` may be an element of the cart itself, so its key is read only before the erase.
void CartProvider::removeCartLine(const CartLine& line) {
    auto& lines = state_.lines;
    const auto it = std::find_if(lines.begin(), lines.end(),
                                 [&](const CartLine& l) { return l.key == line.key; });
    if (it == lines.end()) return;
    lines.erase(it);
    emit changed();
}

void CartProvider::setPriceList(const QString& name) {
    state_.priceList = name;
    for (auto& line : state_.lines) {
        // Prices come from the product copy held in the line, so nothing is loaded again here.
        line.unitPrice = line.isBonus ? 0.0 : regularLinePrice(line.product, line.variant, name);
    }
    emit changed();
}

void CartProvider::resetCart() {
    // This also brings back the default price list. nextKey_ lies outside the state and keeps
    // counting, so a key from an earlier ticket cannot match a line of the next one.
    state_ = CartState{};
    emit changed();
}

}  // namespace bk::sales
