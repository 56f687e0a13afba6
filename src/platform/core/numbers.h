#pragma once

#include <QString>

namespace bk {

// "$" + the amount rounded to cents with two decimals and a point, no
// grouping; a negative amount as "-$" + its absolute value ("-$100.00").
QString formatMoney(double amount);
// The amount rounded to cents as "1234.50".
QString formatAmount(double amount);

// Reads "1500,50", "1500.50" and "1.500,50" alike. Empty or invalid text reads as 0.
double parseAmount(const QString& text);

}  // namespace bk
