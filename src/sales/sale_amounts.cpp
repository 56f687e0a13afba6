/*
 * Works out what a sale and its lines are worth: paid, net, VAT and exempt amounts, the share
 * covered by vouchers, and what is still owed. Sums are kept in whole cents, and where an amount
 * is split one part is rounded and the other is the remainder, so the parts add up. lineParts is
 * the base that exchanges, rate tables and rate balancing build on. documentShowsVat decides
 * whether the tables and sums separate VAT at all.
 */
#include "sales/sale_amounts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/core/ids.h"
#include "platform/core/money.h"
#include "sales/payment_means.h"

namespace bk::sales {

namespace {

// `whole` cents scaled to `units` of `sold`, rounded; exact at both ends.
int64_t scaled(int64_t whole, double units, double sold) {
    // `sold` is expected as a magnitude. For 1000 cents over 3 units, 1, 2 and 3 units give 333,
    // 667 and 1000.
    if (units <= 0 || sold == 0) return 0;
    if (units >= sold) return whole;
    return Money::fromCents(whole).times(units / sold).cents();
}

}  // namespace

// Values the units at what was paid for them, after the line's discount.
Money exchangedUnitsValue(const data::Sale& sale) {
    Money value;
    for (const data::SaleItem& line : sale.items)
        // A return takes the next units of a line, so those back are its first.
        if (const double units = data::unitsReturnedByExchange(sale, line); units > 0)
            value += lineParts(line, 0, units).paid;
    return value;
}

Money returnedOnAccount(const data::Sale& sale) {
    // A stored amount wins even when it is 0; the exchanged units are valued only when none was
    // stored.
    if (sale.returnedOnAccountAmount) return Money::fromAmount(*sale.returnedOnAccountAmount);
    return exchangedUnitsValue(sale);
}

// Splits the magnitude first and puts the sign back at the end: a total of -100 with 30 in
// vouchers gives -70 and -30. Vouchers above the total count only up to it, and a sale paid by
// voucher counts as vouchers in full.
PaymentSplit paymentSplit(const data::Sale& sale) {
    const Money total = Money::fromAmount(std::fabs(sale.total));
    const Money vouchers =
        sale.paymentMethod == kVoucherMethod
            ? total
            : std::clamp(Money::fromAmount(std::fabs(sale.appliedVouchersAmount.value_or(0))), Money(), total);
    if (sale.total < 0) return {-(total - vouchers), -vouchers};
    return {total - vouchers, vouchers};
}

// The voucher part is never owed. With 100 paid by other means and 30 returned, 70 remains; a
// larger return leaves 0.
Money saleStillOwed(const data::Sale& sale) {
    return std::max(Money(), paymentSplit(sale).byMeans - returnedOnAccount(sale));
}

bool isWithoutVat(const data::Sale& sale) {
    if (!sale.isFiscal) return false;
    // A stored type number decides alone. The letter is consulted only without one, ignoring case
    // and outer spaces.
    if (sale.invoiceType) return *sale.invoiceType == 11 || *sale.invoiceType == 13;
    const QString letter = sale.invoiceLetter.value_or(QString()).trimmed().toUpper();
    return letter == QLatin1String("C") || letter == QLatin1String("NC-C");
}

// A missing condition counts as charging VAT.
bool shopChargesNoVat(const std::optional<QString>& shopCondition) {
    const QString c = shopCondition.value_or(QString()).trimmed();
    return c == QLatin1String("Monotributo") || c == QLatin1String("Exento");
}

// The shop's condition matters only for a sale that is not fiscal.
bool documentShowsVat(const data::Sale& sale, const std::optional<QString>& shopCondition) {
    if (isWithoutVat(sale)) return false;
    return sale.isFiscal || !shopChargesNoVat(shopCondition);
}

// Subtotals and discounts stay as they are, so linePaid gives the same amounts afterwards. The
// exempt amount becomes 0 because the net now holds the whole total.
void removeVat(data::Sale& sale) {
    for (data::SaleItem& line : sale.items) {
        line.netAmount = linePaid(line).amount();
        line.vatAmount = 0.0;
    }
    sale.netAmount = Money::fromAmount(sale.total).amount();
    sale.vatAmount = 0.0;
    sale.exemptAmount = 0.0;
}

double lineRate(const data::SaleItem& line) { return line.vatRate.value_or(21.0); }

double soldUnits(const data::SaleItem& line) { return line.quantity.value_or(1.0); }

// The subtotal is taken before the discount, and each is rounded to cents on its own. The result
// is negative for a credit line.
Money linePaid(const data::SaleItem& line) {
    return Money::fromAmount(line.subtotal.value_or(0)) - Money::fromAmount(line.discountAmount.value_or(0));
}

LineParts lineParts(const data::SaleItem& line) {
    LineParts parts;
    parts.paid = linePaid(line);
    const double rate = lineRate(line);
    if (rate <= 0) {
        parts.exempt = parts.paid;
        return parts;
    }
    if (line.netAmount || line.vatAmount) {
        // A taxed line stored without a split (its amount was 0) keeps none.
        parts.net = line.netAmount ? Money::fromAmount(*line.netAmount) : parts.paid - Money::fromAmount(*line.vatAmount);
        parts.vat = parts.paid - parts.net;
        return parts;
    }
    // Lines written before they carried their split: at their own rate.
    parts.net = Money::fromAmount(parts.paid.amount() / (1.0 + rate / 100.0));
    parts.vat = parts.paid - parts.net;
    return parts;
}

LineParts lineParts(const data::SaleItem& line, double from, double to) {
    const LineParts whole = lineParts(line);
    const double sold = std::fabs(soldUnits(line));
    const auto ofRun = [&](Money m) {
        return Money::fromCents(scaled(m.cents(), to, sold) - scaled(m.cents(), from, sold));
    };
    LineParts run;
    run.paid = ofRun(whole.paid);
    run.exempt = ofRun(whole.exempt);
    run.net = ofRun(whole.net);
    run.vat = run.paid - run.net - run.exempt;
    return run;
}

// `units` and `parts` come in positive and are negated here, while the unit price keeps its sign.
// An exempt line stores zero net and VAT; its copied rate lets lineParts read the amount as exempt
// again.
data::SaleItem creditLine(const data::SaleItem& line, double units, const LineParts& parts, Instant now) {
    data::SaleItem item;
    item.productId = line.productId;
    item.productName = line.productName;
    item.selectedVariantSku = line.selectedVariantSku;
    item.selectedVariantName = line.selectedVariantName;
    item.selectedVariantSyncId = line.selectedVariantSyncId;
    item.unitPrice = line.unitPrice;
    item.vatRate = line.vatRate;
    item.isBonus = line.isBonus;
    item.promotionName = line.promotionName;
    item.quantity = -units;
    // What it credits is what was paid: no discount share is left to take off.
    item.subtotal = -parts.paid.amount();
    item.netAmount = -parts.net.amount();
    item.vatAmount = -parts.vat.amount();
    item.syncId = newId();
    item.isDeleted = false;
    item.lastUpdated = now;
    return item;
}

// At 10.5 % the divisor is 11050, so a total of 110.50 splits into a base of 100.00 and VAT of
// 10.50.
RateParts splitAtRate(double rate, Money total) {
    // In whole hundredths of a percent, so 10.5 % divides exactly.
    const int64_t basisPoints = std::llround(rate * 100.0);
    RateParts parts;
    parts.base = total.scaled(10000, 10000 + basisPoints);
    parts.vat = total - parts.base;
    return parts;
}

// Makes the nets of each rate add up to the net of that rate's total, leaving the paid amounts
// alone. Three lines of 1.00 at 21 % have nets of 0.83, together 2.49, while 3.00 splits to 2.48;
// one line drops to 0.82 and its VAT rises to 0.18. The result holds the net cents moved per rate,
// without the rates that already agreed.
std::map<double, Money> balanceRateShares(std::vector<data::SaleItem>& lines) {
    struct Share {
        size_t index;
        int64_t paid;
        int64_t net;
    };
    std::map<double, std::vector<Share>> byRate;
    for (size_t i = 0; i < lines.size(); ++i) {
        const double rate = lineRate(lines[i]);
        if (rate <= 0) continue;
        const LineParts parts = lineParts(lines[i]);
        if (!parts.paid.isZero()) byRate[rate].push_back({i, parts.paid.cents(), parts.net.cents()});
    }
    std::map<double, Money> moved;
    for (auto& [rate, shares] : byRate) {
        int64_t paid = 0, net = 0;
        for (const Share& s : shares) {
            paid += s.paid;
            net += s.net;
        }
        const int64_t residue = splitAtRate(rate, Money::fromCents(paid)).base.cents() - net;
        if (residue == 0) continue;
        // Larger lines take the odd cents first, by magnitude so that credit lines work too. The
        // stable sort keeps line order among equals, which makes the outcome repeatable.
        std::stable_sort(shares.begin(), shares.end(),
                         [](const Share& a, const Share& b) { return std::llabs(a.paid) > std::llabs(b.paid); });
        const int64_t step = residue > 0 ? 1 : -1;
        // One cent per line, starting over at the largest if cents remain.
        for (int64_t k = 0; k < std::llabs(residue); ++k) shares[static_cast<size_t>(k) % shares.size()].net += step;
        for (const Share& s : shares) {
            lines[s.index].netAmount = fromCents(s.net);
            lines[s.index].vatAmount = fromCents(s.paid - s.net);
        }
        moved[rate] = Money::fromCents(residue);
    }
    return moved;
}

// The exempt amount stored on the sale beyond what its lines hold: 50 against 30 gives 20. A rest
// with the opposite sign to the sale counts as 0.
Money unlinedExempt(const data::Sale& sale) {
    Money lines;
    for (const data::SaleItem& line : sale.items) lines += lineParts(line).exempt;
    const Money rest = Money::fromAmount(sale.exemptAmount.value_or(0)) - lines;
    if (sale.total < 0) return std::min(Money(), rest);
    return std::max(Money(), rest);
}

RateTable saleRateTable(const data::Sale& sale, const std::optional<QString>& shopCondition) {
    RateTable table;
    if (!documentShowsVat(sale, shopCondition)) return table;
    for (const data::SaleItem& line : sale.items) {
        const LineParts parts = lineParts(line);
        const double rate = lineRate(line);
        if (rate > 0) {
            RateParts& entry = table[rate];
            entry.base += parts.net;
            entry.vat += parts.vat;
        } else {
            // Rates at or below 0 share the key 0, where the exempt amount without a line is added
            // too.
            table[0].base += parts.exempt;
        }
    }
    if (const Money rest = unlinedExempt(sale); !rest.isZero()) table[0].base += rest;
    return table;
}

// The sums are magnitudes, for credits as well. When no VAT is shown, the whole total stands as
// net.
SaleSums saleSums(const data::Sale& sale, const std::optional<QString>& shopCondition) {
    SaleSums sums;
    if (!documentShowsVat(sale, shopCondition)) {
        sums.net = Money::fromAmount(sale.total).abs();
        return sums;
    }
    if (!sale.netAmount && !sale.vatAmount && !sale.items.empty()) {
        // Fallback for old records stored without net and VAT: their lines
        // at each line's own rate. Lines written before they carried their
        // discount share add up to more than the total: then the total less
        // its exempt amount is split in the proportion of the lines' net and
        // VAT, so the figures still add up to the total.
        const SaleSums lines = rateTableSums(saleRateTable(sale));
        const Money total = Money::fromAmount(sale.total).abs();
        if (lines.net + lines.vat + lines.exempt == total) return lines;
        const Money taxedLines = lines.net + lines.vat;
        // This keeps the division below from a zero divisor; other sales go on to the 21 %
        // fallback.
        if (taxedLines > Money()) {
            sums.exempt = sale.exemptAmount ? Money::fromAmount(*sale.exemptAmount).abs() : lines.exempt;
            const Money taxed = total - sums.exempt;
            // With a total of 90, no exempt part and lines of 100 net and 21 VAT, the net is 74.38
            // and the VAT 15.62.
            sums.net = Money::fromCents(std::llround(static_cast<double>(taxed.cents()) *
                                                     static_cast<double>(lines.net.cents()) /
                                                     static_cast<double>(taxedLines.cents())));
            sums.vat = taxed - sums.net;
            return sums;
        }
    }
    // Each amount missing falls back on its own to a total holding 21 %.
    const double amount = std::fabs(sale.total);
    sums.net = Money::fromAmount(sale.netAmount ? *sale.netAmount : amount / 1.21).abs();
    sums.vat = Money::fromAmount(sale.vatAmount ? *sale.vatAmount : std::fabs(sale.total - sale.total / 1.21)).abs();
    sums.exempt = Money::fromAmount(sale.exemptAmount.value_or(0)).abs();
    return sums;
}

SaleSums rateTableSums(const RateTable& rates) {
    SaleSums sums;
    for (const auto& [rate, parts] : rates) {
        (rate > 0 ? sums.net : sums.exempt) += parts.base.abs();
        sums.vat += parts.vat.abs();
    }
    return sums;
}

}  // namespace bk::sales
