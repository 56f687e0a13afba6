#pragma once

#include <QString>

#include <optional>

namespace bk {

// "$" + the amount rounded to cents with two decimals and a point, no
// grouping; a negative amount as "-$" + its absolute value ("-$100.00").
QString formatMoney(double amount);
// The amount rounded to cents as "1234.50".
QString formatAmount(double amount);

// The shortest decimal text that reads back to the same double, always with
// a fraction or an exponent: 1500 gives "1500.0", one tenth "0.1", 1e21
// "1e+21". Plain digits from 1e-6 up to 1e21, an exponent outside.
QString shortestDecimal(double value);

// Reads "1500,50", "1500.50" and "1.500,50" alike. Empty or invalid text reads as 0.
double parseAmount(const QString& text);
// The same reading, but text that is not an amount (letters, "inf", "1,2,3,4x")
// gives no value; empty or blank text reads as 0.
std::optional<double> tryParseAmount(const QString& text);
// A typed field: blank text is no value, anything else reads as
// `tryParseAmount` reads it.
std::optional<double> typedAmount(const QString& text);
// The message shown when a field holds text that is not an amount.
QString invalidAmountMessage(const QString& fieldName);

}  // namespace bk
