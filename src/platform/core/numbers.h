#pragma once

#include <QString>

#include <optional>

namespace bk {

// "$" + the amount rounded to cents with two decimals and a point, no
// grouping; a negative amount as "-$" + its absolute value ("-$100.00").
// A value that is not finite shows as "$∞", "-$∞" or "$—", never as a number.
QString formatMoney(double amount);
// The amount rounded to cents as "1234.50"; "∞", "-∞" or "—" when not finite.
QString formatAmount(double amount);

// The shortest decimal text that reads back to the same double, always with
// a fraction or an exponent: 1500 gives "1500.0", one tenth "0.1", 1e21
// "1e+21". Plain digits from 1e-6 up to 1e21, an exponent outside.
QString shortestDecimal(double value);

// A quantity as plain decimal text, rounded to thousandths so that no binary
// noise shows: 3.6500000000000004 gives "3.65", 12 gives "12.0", 0.5 "0.5".
QString formatQuantity(double quantity);

// The largest amount a money field takes, and the largest typed quantity.
inline constexpr double kMaxTypedAmount = 999999999.99;
inline constexpr double kMaxTypedQuantity = 999999999.999;

// What an amount or a quantity that came from outside (a file, a remote
// answer) must be to be kept: finite and within the bounds above.
inline bool amountInBounds(double v) { return v == v && v >= -kMaxTypedAmount && v <= kMaxTypedAmount; }
inline bool quantityInBounds(double v) { return v == v && v >= -kMaxTypedQuantity && v <= kMaxTypedQuantity; }

// The money reader, as a shop in Argentina types amounts: "1500,50",
// "1500.50", "1.500,50", "$ 1.500", "12.345.678,9". A lone "." followed by
// exactly three digits groups thousands unless the number starts with 0
// ("8.900" is 8900, "0.250" and "1.50" keep the point as decimals).
// Empty or invalid text reads as 0.
double parseAmount(const QString& text);
// The same reading, but text that is not an amount (letters, "inf", "1,2,3,4x")
// or lies beyond kMaxTypedAmount gives no value; empty or blank text reads as 0.
std::optional<double> tryParseAmount(const QString& text);
// A typed field: blank text is no value, anything else reads as
// `tryParseAmount` reads it.
std::optional<double> typedAmount(const QString& text);

// The quantity reader: "." and "," are both the decimal point ("1.500" kg is
// 1.5); one separator at most, no grouping. Blank reads as 0; invalid text or
// more than kMaxTypedQuantity gives no value.
std::optional<double> tryParseQuantity(const QString& text);
// Blank text is no value, anything else reads as `tryParseQuantity` reads it.
std::optional<double> typedQuantity(const QString& text);

// A number written in a file (CSV backups, spreadsheets): a lone "." or ","
// is the decimal point, as programs write numbers ("12.345" is twelve and a
// bit); text with grouping ("1.500,50", "12.345.678") reads as the money
// reader reads it. Blank or unreadable text, or beyond kMaxTypedAmount, gives none.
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
// A field where a negative value has no meaning.
QString negativeValueMessage(const QString& fieldName);

// What a money field shows once it has read its text: points group thousands,
// a decimal comma, at least two decimals and every further one the value
// holds, so reading it back gives the same number ("8.900,00", "12,345").
QString typedAmountText(double amount);
// The same for a quantity: a decimal comma, no grouping, no trailing zeros
// ("1,5", "12").
QString typedQuantityText(double quantity);

}  // namespace bk
