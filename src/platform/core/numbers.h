#pragma once

#include <QString>

#include <cstdint>
#include <optional>

#include "platform/core/money.h"

namespace bk {

// The number texts of screens, lists, tickets and documents: one writer per
// form, so that every place writes an amount the same way. Each rounds first
// (ties away from zero, as the stored totals round), then picks its digits;
// nothing rounded to zero shows a sign, and a value that is not finite shows
// as "∞", "-∞" or "—", never as a number. A point, never grouping.

// "$" + the amount rounded to cents with two decimals ("$1500.00"); a
// negative amount as "-$" + its absolute value ("-$100.00").
QString formatMoney(double amount);
// The same with other decimals: the catalogue's whole prices ("$1500").
QString formatMoney(double amount, int decimals);
// The amount rounded to cents as "1234.50".
QString formatAmount(double amount);
// The same two forms of whole cents, written from the integer: exact for
// any amount, and what a double of the same cents writes.
QString formatMoney(Money amount);
QString formatAmount(Money amount);

// The shortest decimal text that reads back to the same double, always with
// a fraction or an exponent: 1500 gives "1500.0", one tenth "0.1", 1e21
// "1e+21". Plain digits from 1e-6 up to 1e21, an exponent outside.
QString shortestDecimal(double value);
// A whole value without decimals ("12"), any other as shortestDecimal ("1.5").
QString wholeOrShortest(double value);

// A quantity as plain decimal text, rounded to thousandths so that no binary
// noise shows: 3.6500000000000004 gives "3.65", 12 gives "12.0", 0.5 "0.5".
QString formatQuantity(double quantity);
// A value whole, after rounding, without decimals, else with exactly
// `decimals`: the forms below, and a stock card's "2.50".
QString wholeOrFixed(double value, int decimals);
// A quantity whole or with 3 decimals: 2 gives "2", 0.25 "0.250".
QString quantityText(double quantity);
// A stock whole or with 1 decimal: 3 gives "3", 2.5 "2.5", 2.96 "3".
QString stockText(double stock);
// A figure with exactly `decimals` decimals and no sign ("7.5", "21.00").
QString fixedText(double value, int decimals);
// A percentage with exactly `decimals` decimals: "21.0%", "-3.25%".
QString percentText(double value, int decimals);
// A VAT or card rate, whole or with one decimal: "21%", "10.5%".
QString rateText(double rate);

// The largest amount a money field takes, and the largest typed quantity.
inline constexpr double kMaxTypedAmount = 999999999.99;
inline constexpr double kMaxTypedQuantity = 999999999.999;
// The decimals each kind keeps: amounts to the cent, quantities to the gram.
inline constexpr int kAmountDecimals = 2;
inline constexpr int kQuantityDecimals = 3;

// Finite and within the bounds above, whatever its decimals: what a value
// computed from kept ones (a unit cost from a line amount) must be.
inline bool amountInRange(double v) { return v == v && v >= -kMaxTypedAmount && v <= kMaxTypedAmount; }
inline bool quantityInRange(double v) { return v == v && v >= -kMaxTypedQuantity && v <= kMaxTypedQuantity; }
// Whether `v` holds no more than `decimals` decimals, binary noise aside
// (0.1 + 0.2 keeps two).
bool keepsDecimals(double v, int decimals);
// What an amount or a quantity that came from outside (a file, a remote
// answer) must be to be kept: in range and with the decimals of its kind.
inline bool amountInBounds(double v) { return amountInRange(v) && keepsDecimals(v, kAmountDecimals); }
inline bool quantityInBounds(double v) { return quantityInRange(v) && keepsDecimals(v, kQuantityDecimals); }

// The one way a double becomes an integer: none unless it is finite, whole
// and within int64 (a plain cast of 1e19 or NaN is undefined).
std::optional<int64_t> checkedInt64(double v);

// The money reader, as a shop in Argentina types amounts: "1500,50",
// "1500.50", "1.500,50", "$ 1.500", "12.345.678,9". A lone "." followed by
// exactly three digits groups thousands unless the number starts with 0
// ("8.900" is 8900, "0.250" and "1.50" keep the point as decimals).
// More than two decimals (after trailing zeros) is not an amount.
// Empty or invalid text reads as 0.
double parseAmount(const QString& text);
// The same reading, but text that is not an amount (letters, "inf", "1,2,3,4x")
// or lies beyond kMaxTypedAmount gives no value; empty or blank text reads as 0.
std::optional<double> tryParseAmount(const QString& text);
// A typed field: blank text is no value, anything else reads as
// `tryParseAmount` reads it.
std::optional<double> typedAmount(const QString& text);

// The quantity reader: "." and "," are both the decimal point ("1.500" kg is
// 1.5); one separator at most, no grouping. Blank reads as 0; invalid text,
// more than three decimals or more than kMaxTypedQuantity gives no value.
std::optional<double> tryParseQuantity(const QString& text);
// Blank text is no value, anything else reads as `tryParseQuantity` reads it.
std::optional<double> typedQuantity(const QString& text);

// A number written in a file (CSV backups, spreadsheets): a lone "." or ","
// is the decimal point, as programs write numbers ("12.345" is twelve and a
// bit); text with grouping ("1.500,50", "12.345.678") reads as the money
// reader reads it. Blank or unreadable text, more than three decimals, or
// beyond kMaxTypedAmount, gives none (the caller bounds it by its kind).
std::optional<double> readFileNumber(const QString& text);

// A typed field read for a save: its value, or the message that refuses it.
// Neither a value nor an error means the field is blank.
enum class Sign { any, notNegative };
struct FieldNumber {
    std::optional<double> value;
    QString error;
    bool blank() const { return !value && error.isEmpty(); }
};
FieldNumber readAmountField(const QString& fieldName, const QString& text, Sign sign = Sign::any);
FieldNumber readQuantityField(const QString& fieldName, const QString& text, Sign sign = Sign::any);

// The message shown when a field holds text that is not an amount.
QString invalidAmountMessage(const QString& fieldName);
// The same for a quantity field.
QString invalidQuantityMessage(const QString& fieldName);
// A field whose value is beyond what it takes.
QString tooLargeAmountMessage(const QString& fieldName);
QString tooLargeQuantityMessage(const QString& fieldName);
// A field with more decimals than its kind keeps.
QString tooManyDecimalsAmountMessage(const QString& fieldName);
QString tooManyDecimalsQuantityMessage(const QString& fieldName);
// A field where a negative value has no meaning.
QString negativeValueMessage(const QString& fieldName);

// What a money field shows, prefilled or once it has read its text: the
// amount written as everywhere else, to the cent with a point and no
// grouping ("8900.00"), which the money reader reads back to the same value.
QString typedAmountText(double amount);
// The same for a quantity, to the gram, with no trailing zeros ("1.5", "12"):
// the quantity reader takes the point as decimals.
QString typedQuantityText(double quantity);

}  // namespace bk
