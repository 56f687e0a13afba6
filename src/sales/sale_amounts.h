#pragma once

// What a sale line cost the buyer, and its net / VAT / exempt parts, for any
// run of its units. Every return, exchange voucher, cancellation, credit
// note, invoice and book works from these figures, so what goes back, what
// the tax agency is told and what the books show add up to the cent.
//
// A line's price paid is its subtotal less its stored share of the
// promotions' discount. Units are counted in the order they go back: the
// run [from, to) of a line sold Q units gets the whole line's amounts
// scaled to `to` less the same scaled to `from`, each rounded to cents, so
// runs returned one after another always add up to the whole line.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "data/sale.h"
#include "platform/core/money.h"

namespace bk::sales {


struct LineParts {
    Money paid;  // net + VAT + exempt
    Money net;
    Money vat;
    Money exempt;  // rate 0 lines
};

// How a sale's total was paid: the part its means of payment paid and the
// part its store-credit vouchers paid, in cents, each signed as the total
// (negative for a credit note). The vouchers' part never exceeds the total,
// and a sale whose method is "Voucher" was paid by them in full. Every
// drawer, list, document, book and the sync split a sale this one way.
struct PaymentSplit {
    Money byMeans;
    Money byVouchers;
    // As amounts, for wire rows and the figures the screens read.
    double means() const { return byMeans.amount(); }
    double vouchers() const { return byVouchers.amount(); }
};
PaymentSplit paymentSplit(const data::Sale& sale);

// What the units exchanges brought back of the sale's lines had cost the
// buyer (not what an annulment took: its credit note carries that).
Money exchangedUnitsValue(const data::Sale& sale);
// What returns of an on-account sale took off its client's debt: as
// recorded on the sale; for returns recorded before that was kept, what was
// paid for the units they brought back.
Money returnedOnAccount(const data::Sale& sale);
// What an on-account sale still puts on its client's debt: its total less
// the vouchers it used and what its returns took off the debt; never below
// 0. What an annulment gives back is its credit note's own.
Money saleStillOwed(const data::Sale& sale);

// A class C voucher or its credit note (letter "C" or "NC-C", type 11 or
// 13): its whole amount is net and it carries no VAT, whatever an older
// record stored.
bool isWithoutVat(const data::Sale& sale);
// A shop registered as Monotributo or Exento: it charges no VAT.
bool shopChargesNoVat(const std::optional<QString>& shopCondition);
// Whether a document of the sale shows VAT: never for a voucher without
// VAT, nor for an internal receipt of a shop that charges none.
bool documentShowsVat(const data::Sale& sale, const std::optional<QString>& shopCondition);
// Writes the sale as a voucher without VAT: each line's price paid as its
// net with no VAT, the sale's whole total as net, no VAT, no exempt.
void removeVat(data::Sale& sale);

// The VAT rate a line is taxed at (21 when it has none).
double lineRate(const data::SaleItem& line);
// Quantity sold (1 when missing).
double soldUnits(const data::SaleItem& line);
// Subtotal less its discount share.
Money linePaid(const data::SaleItem& line);
// The line's parts for all its units. Lines stored without their net and
// VAT (written before lines carried them) split at their own rate.
LineParts lineParts(const data::SaleItem& line);
// The parts of units [from, to) of the line.
LineParts lineParts(const data::SaleItem& line, double from, double to);

// A line carrying `parts` negated: the credit-note form of `line` for
// `units` units (its product, variant, price and rate copied).
data::SaleItem creditLine(const data::SaleItem& line, double units, const LineParts& parts, Instant now);

// Per rate: the taxed base and VAT, or for rate 0 the exempt amount.
struct RateParts {
    Money base;  // net, or exempt for rate 0
    Money vat;
};
using RateTable = std::map<double, RateParts>;

// What a voucher declares for what its lines at one rate cost together
// (signed): the base from that total, the VAT the rest, so the VAT stays
// within a cent of the base times the rate however many lines there are.
RateParts splitAtRate(double rate, Money total);

// Moves cents between the net and the VAT of taxed lines so that, per rate,
// their nets add up to splitAtRate of what they cost together; the residue
// goes a cent at a time to the largest lines. What each line cost stays.
// Returns, per rate, the net the lines gained (their VAT lost as much).
std::map<double, Money> balanceRateShares(std::vector<data::SaleItem>& lines);

// The sale's own exempt amount that no line carries (shipping charged on
// an imported order): its stored exempt less the lines' exempt, never
// below 0.
Money unlinedExempt(const data::Sale& sale);

// Per rate, what the sale's lines carry plus its unlined exempt under
// rate 0. Signed as stored (credit notes negative). Empty for a voucher
// without VAT, or an internal receipt of a shop that charges none (given
// its condition): it is taxed at no rate.
RateTable saleRateTable(const data::Sale& sale, const std::optional<QString>& shopCondition = std::nullopt);

// A sale's net, VAT and exempt amounts; also the running sums of a sale
// being built or imported.
struct SaleSums {
    Money net;
    Money vat;
    Money exempt;
};
// The stored sale's sums, positive: as stored; for a record stored without
// net and VAT (cancellations written before they carried their amounts)
// from its lines at their own rates, scaled to its total when its lines do
// not carry their discount; without taxed lines, each missing amount from
// its total taken to hold 21 %. A voucher without VAT, or an internal
// receipt of a shop that charges none: its total as net.
SaleSums saleSums(const data::Sale& sale, const std::optional<QString>& shopCondition = std::nullopt);
// A rate table's net (taxed bases), VAT and exempt (rate 0), positive.
SaleSums rateTableSums(const RateTable& rates);

}  // namespace bk::sales
