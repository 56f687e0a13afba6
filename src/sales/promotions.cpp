/*
 * Turns cart lines and promotions into a list of discounts and gifts, leaving the cart alone until
 * grantBonusItem is called. applyPromotions drops the promotions not in effect and passes the
 * others to applyRule, which picks a branch by type and appends to one shared output. The per-line
 * branches test the product scope and then a least quantity, while the combo branch looks only for
 * its products. A gift carries no discount: it costs nothing because it enters the cart as a bonus
 * line.
 */
#include "sales/promotions.h"

#include <QStringBuilder>
#include <algorithm>
#include <cmath>

#include "platform/core/numbers.h"

namespace bk::sales {

namespace {

// Whole numbers without decimals ("3"), others as short as they read ("7.5").
QString numberText(double v) {
    // The bound keeps the cast within the range of qint64, and the finite test keeps infinity away
    // from it. In the other branch 15 digits hide binary noise, so 0.1 + 0.2 reads "0.3".
    if (std::isfinite(v) && v == std::floor(v) && std::abs(v) < 1e15)
        return QString::number(static_cast<qint64>(v));
    return QString::number(v, 'g', 15);
}

// An empty list counts as not set, so it restricts nothing.
bool listIsSet(const auto& list) { return list && !list->empty(); }

// Collects one promotion's results; the promotion is copied once, and only
// when it gives a result.
class Results {
public:
    Results(const data::Promotion& promotion, std::vector<AppliedPromotion>& out)
        : promotion_(promotion), out_(out) {}

    void add(std::vector<size_t> lines, QString description, double discount,
             std::optional<BonusItem> bonus = std::nullopt) {
        // Results own a shared copy, so they can outlive the promotion list they came from.
        if (!shared_) shared_ = std::make_shared<const data::Promotion>(promotion_);
        out_.push_back({shared_, std::move(description), discount, std::move(bonus), std::move(lines)});
    }

private:
    const data::Promotion& promotion_;
    std::vector<AppliedPromotion>& out_;
    std::shared_ptr<const data::Promotion> shared_;
};

void applyRule(const data::Promotion& p, const std::vector<CartLine>& lines,
               std::vector<AppliedPromotion>& out) {
    namespace t = promotion_types;
    Results results(p, out);
    // With QStringBuilder, `%` yields a lazy expression that may refer to its operands. Naming the
    // type QString builds the text here; `auto` would keep the expression.
    const QString prefix = p.name % QStringLiteral(": ");

    if (p.type == t::nForM) {
        const double n = p.triggerQty.value_or(3);
        const double m = p.payQty.value_or(2);
        // A group of 0 units would divide by zero and give away without end.
        if (!(n > 0)) return;
        for (size_t i = 0; i < lines.size(); ++i) {
            const CartLine& line = lines[i];
            if (!isLineEligible(p, line) || line.quantity < n) continue;
            // For 3 units paid as 2, a line of 7 holds two full groups and gives 2 units free, 200
            // off at a price of 100. When m is not below n nothing is free, and the next test
            // skips the line.
            const double free = std::floor(line.quantity / n) * (n - m);
            if (!(free > 0)) continue;
            results.add({i}, prefix % numberText(free) % QStringLiteral(" unidad(es) gratis en ") %
                            line.product.name,
                        free * line.unitPrice);
        }
    } else if (p.type == t::percentageVol) {
        const double min = p.minQty.value_or(2);
        const double pct = p.discountPercent.value_or(10);
        const QString benefit = prefix % numberText(pct) % QStringLiteral("% dto. en ");
        for (size_t i = 0; i < lines.size(); ++i) {
            const CartLine& line = lines[i];
            if (!isLineEligible(p, line) || line.quantity < min) continue;
            // The base is the line's amount already rounded to the cent: 3 units at 100 with 10 %
            // give 30. A bonus line has amount 0, so its result carries no discount.
            results.add({i}, benefit % line.product.name % QStringLiteral(" (x") %
                            numberText(line.quantity) % QLatin1Char(')'),
                        cartLineTotal(line) * (pct / 100));
        }
    } else if (p.type == t::fixedPriceVol) {
        const double min = p.minQty.value_or(3);
        const double fixed = p.fixedUnitPrice.value_or(0);
        const QString benefit = prefix % QStringLiteral("Precio especial $") % formatAmount(fixed) %
                                QStringLiteral(" c/u en ");
        for (size_t i = 0; i < lines.size(); ++i) {
            const CartLine& line = lines[i];
            // The strict comparison leaves out lines already at or below the special price. With
            // 80 fixed against 100, 5 units give 100 off.
            if (!isLineEligible(p, line) || line.quantity < min || !(fixed < line.unitPrice))
                continue;
            results.add({i}, benefit % line.product.name, (line.unitPrice - fixed) * line.quantity);
        }
    } else if (p.type == t::bonusProduct) {
        if (!p.bonusProductId) return;
        const double trigger = p.triggerQty.value_or(1);
        const double gift = p.bonusQty.value_or(1);
        for (size_t i = 0; i < lines.size(); ++i) {
            const CartLine& line = lines[i];
            if (!isLineEligible(p, line) || line.quantity < trigger) continue;
            results.add({i}, prefix % numberText(gift) % QStringLiteral(" x GRATIS por comprar ") %
                            line.product.name,
                        0, BonusItem{*p.bonusProductId, gift, p.bonusVariantSku});
            return;  // one gift, whatever the number of qualifying lines
        }
    } else if (p.type == t::secondUnitDiscount) {
        const double pct = p.discountPercent.value_or(50);
        const QString benefit =
            QStringLiteral(" 2da unidad(es) al ") % numberText(pct) % QStringLiteral("% dto. en ");
        for (size_t i = 0; i < lines.size(); ++i) {
            const CartLine& line = lines[i];
            if (!isLineEligible(p, line) || line.quantity < 2) continue;
            // Only complete pairs count: 5 units make 2 discounted ones, which at 100 each and 50
            // % take 100 off.
            const double units = std::floor(line.quantity / 2);
            results.add({i}, prefix % numberText(units) % benefit % line.product.name,
                        units * line.unitPrice * (pct / 100));
        }
    } else if (p.type == t::combo) {
        // The combo ignores the product scope and the quantities bought.
        if (!listIsSet(p.comboProductIds)) return;
        const double pct = p.discountPercent.value_or(10);
        double sum = 0;
        // Each listed product must be in the cart, or the combo gives nothing. The sum takes one
        // unit price per listed id, from the first line with that product: prices of 100 and 50 at
        // 10 % give 15, however many units were bought.
        for (const int64_t id : *p.comboProductIds) {
            const auto it = std::find_if(lines.begin(), lines.end(),
                                         [id](const CartLine& l) { return l.product.id == id; });
            if (it == lines.end()) return;
            sum += it->unitPrice;
        }
        const QString names = p.comboProductNames ? p.comboProductNames->join(QStringLiteral(" + "))
                                                  : QStringLiteral("combo");
        // Covers each line of a combo product, including further variants whose price did not
        // enter the sum.
        std::vector<size_t> covered;
        for (size_t i = 0; i < lines.size(); ++i) {
            const auto& ids = *p.comboProductIds;
            if (std::find(ids.begin(), ids.end(), lines[i].product.id) != ids.end()) covered.push_back(i);
        }
        results.add(std::move(covered), prefix % QString::number(std::llround(pct)) %
                        QStringLiteral("% dto. comprando ") % names % QStringLiteral(" juntos"),
                    sum * (pct / 100));
    }
}

}  // namespace

// A missing date leaves that end open, and a missing price tier accepts any list.
bool isPromotionInEffect(const data::Promotion& promotion, Instant now, const QString& priceList) {
    if (!promotion.isActive) return false;
    if (promotion.startsAt && *promotion.startsAt > now) return false;
    if (promotion.endsAt && *promotion.endsAt < now) return false;
    if (promotion.applicablePriceTier && *promotion.applicablePriceTier != priceList) return false;
    return true;
}

bool isLineEligible(const data::Promotion& promotion, const CartLine& line) {
    const data::Product& product = line.product;
    if (listIsSet(promotion.applicableProductIds)) {
        const auto& ids = *promotion.applicableProductIds;
        if (std::find(ids.begin(), ids.end(), product.id) == ids.end()) return false;
    }
    if (listIsSet(promotion.applicableCategories)) {
        // A product without a category cannot satisfy a category list; brands work the same way
        // below.
        if (!product.category || !promotion.applicableCategories->contains(*product.category))
            return false;
    }
    if (listIsSet(promotion.applicableBrands)) {
        if (!product.brand || !promotion.applicableBrands->contains(*product.brand)) return false;
    }
    return true;
}

// Does not ask whether the promotion is in effect; a caller that cares has to check
// isPromotionInEffect first.
std::vector<AppliedPromotion> applyPromotionRule(const data::Promotion& promotion,
                                                 const std::vector<CartLine>& lines) {
    std::vector<AppliedPromotion> out;
    applyRule(promotion, lines, out);
    return out;
}

// The line positions in the results refer to `lines` as passed here, so they go stale once lines
// are added or removed.
std::vector<AppliedPromotion> applyPromotions(const std::vector<CartLine>& lines,
                                              const std::vector<data::Promotion>& promotions,
                                              const QString& priceList, Instant now) {
    std::vector<AppliedPromotion> out;
    for (const auto& promotion : promotions) {
        if (isPromotionInEffect(promotion, now, priceList)) applyRule(promotion, lines, out);
    }
    return out;
}

// The sum is neither rounded nor capped; cartTotal is what keeps the ticket from going below 0.
double promoDiscountTotal(const std::vector<AppliedPromotion>& applied) {
    double sum = 0;
    for (const auto& a : applied) sum += a.discount;
    return sum;
}

namespace {
// The pointer leads into `products` and lasts only as long as that vector is unchanged. Null
// stands both for a result without a bonus and for a product not in the list.
const data::Product* bonusProduct(const AppliedPromotion& applied, const std::vector<data::Product>& products) {
    if (!applied.bonus) return nullptr;
    const auto product = std::find_if(products.begin(), products.end(),
                                      [&](const data::Product& p) { return p.id == applied.bonus->productId; });
    return product == products.end() ? nullptr : &*product;
}
}  // namespace

// Null means there is nothing to ask: no bonus, product not found, not sold by variants, or the
// promotion's variant exists. Otherwise the answer goes to grantBonusItem as `chosen`.
const data::Product* bonusProductWithoutVariant(const AppliedPromotion& applied,
                                                const std::vector<data::Product>& products) {
    const data::Product* product = bonusProduct(applied, products);
    if (!product || !product->sellsByVariants()) return nullptr;
    if (data::findVariant(*product, std::nullopt, applied.bonus->variantSku)) return nullptr;
    return product;
}

// The promotion's own variant wins over `chosen`. The choice is looked up again in the product, so
// the cart receives the product's own record of it and a variant the product no longer has is not
// used.
void grantBonusItem(CartProvider& cart, const AppliedPromotion& applied, const std::vector<data::Product>& products,
                    const std::optional<data::ProductVariant>& chosen) {
    const data::Product* product = bonusProduct(applied, products);
    if (!product) return;
    // bonusProduct returns null when there is no bonus, so the value is present here.
    const BonusItem& bonus = *applied.bonus;
    std::optional<data::ProductVariant> variant;
    if (product->hasVariants)
        if (const data::ProductVariant* v = data::findVariant(*product, std::nullopt, bonus.variantSku)) variant = *v;
    if (!variant && chosen && product->hasVariants)
        if (const data::ProductVariant* v = data::findVariant(*product, data::variantIdentity(*chosen), chosen->sku))
            variant = *v;
    if (!variant && product->sellsByVariants()) return;
    const std::optional<QString> promotionName =
        applied.promotion ? std::optional<QString>(applied.promotion->name) : std::nullopt;
    // The bonus flag makes the price 0 and keeps the gift apart from paid lines. Granting the same
    // item twice grows the one free line, which keeps its first promotion name.
    cart.addCartLine(*product, bonus.quantity, variant, true, promotionName);
}

}  // namespace bk::sales
