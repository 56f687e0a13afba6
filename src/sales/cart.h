#pragma once

// The ticket being built at the counter: ordered lines and the price list
// that prices them. It lives in memory only, in the root scope, so the sale
// screen, the promotions engine, quotes and checkout all see the same cart.
// The cart stores nothing, checks no stock and needs no permission.

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "data/product.h"
#include "platform/state/providers.h"

namespace bk::sales {

// The default price list: the product's own price.
inline const QString retailPriceList = QStringLiteral("Minorista");

struct CartLine {
    data::Product product;  // as loaded when the line was added
    std::optional<data::ProductVariant> variant;
    double quantity = 0;
    double unitPrice = 0;
    bool isBonus = false;                  // a free item granted by a promotion
    std::optional<QString> promotionName;  // the promotion that granted a bonus line

    // Tells this line apart from an equal-looking one, so removing a line
    // removes that very line. Assigned by the cart; kept across edits.
    uint64_t key = 0;

    std::optional<QString> variantSku() const {
        return variant ? std::optional<QString>(variant->sku) : std::nullopt;
    }
};

struct CartState {
    std::vector<CartLine> lines;  // in the order they were first added
    QString priceList = retailPriceList;
};

// "Minorista" is the product's price; any other list is the first
// customPrices entry with exactly that name and a price, else the product's
// price.
double priceForPriceList(const data::Product& product, const QString& listName);

// The lowest price a price list gives the line: the variant's own price, else
// the least of the product's price and its named prices. Selling below it is
// a manual discount.
double lowestListPrice(const CartLine& line);
// Whether the line sells below every list price (by more than rounding).
bool sellsBelowListPrice(const CartLine& line);

// Product name, with " (variant name)" for a variant line.
QString cartLineLabel(const CartLine& line);
// 0 for a bonus line; else unit price x quantity rounded to the cent once,
// never below 0: the amount the line prints and the sale keeps, so the
// lines of a ticket add up to its subtotal.
double cartLineTotal(const CartLine& line);
// The lines' amounts added in cents.
double cartSubtotal(const std::vector<CartLine>& lines);
// The subtotal less the promotions' discount, never below 0.
double cartTotal(const std::vector<CartLine>& lines, double promoDiscountTotal);

// cartProvider: the cart for the whole run. Every operation that changes the
// lines (and every price-list change) emits `changed`. No operation checks
// its arguments: the sale screen passes only quantities above 0.
class CartProvider : public state::Provider {
    Q_OBJECT
public:
    CartProvider() = default;
    explicit CartProvider(state::AppScope&) {}

    const CartState& value() const { return state_; }
    const std::vector<CartLine>& lines() const { return state_.lines; }
    const QString& priceList() const { return state_.priceList; }

    // Grows the line with the same product, variant and bonus flag (its price
    // and promotion name stay), or appends a new priced line.
    void addCartLine(const data::Product& product, double quantity = 1,
                     const std::optional<data::ProductVariant>& variant = std::nullopt,
                     bool isBonus = false,
                     const std::optional<QString>& promotionName = std::nullopt);
    void setCartLineQuantity(int64_t productId, double quantity,
                             const std::optional<QString>& variantSku = std::nullopt,
                             bool isBonus = false);
    // Regular lines only; any number, a negative one included.
    void setCartLinePrice(int64_t productId, double unitPrice,
                          const std::optional<QString>& variantSku = std::nullopt);
    // Removes the line with this line's identity, never an equal-looking one.
    void removeCartLine(const CartLine& line);
    // Re-prices every regular line, overwriting prices typed by hand.
    void setPriceList(const QString& name);
    void resetCart();

    // The cart is emptied only by resetCart; invalidating just re-announces it.
    void invalidate() override { emit changed(); }

private:
    CartLine* findLine(int64_t productId, const std::optional<QString>& variantSku, bool isBonus);

    CartState state_;
    uint64_t nextKey_ = 1;
};

}  // namespace bk::sales
