#pragma once

#include <cstdint>

namespace bk {

// Rounds an amount to cents the way the stored totals are rounded: two
// decimals written from the exact binary value, ties of that exact value away
// from zero, then read back. 0.125 gives 0.13 and 2.675 gives 2.67 (its exact
// value lies below the tie). NaN and infinities come back unchanged.
double roundMoney(double value);

// The one conversion of an amount to whole cents, rounded as roundMoney
// rounds. A value that is not finite is no cents; one beyond what int64
// holds saturates instead of being undefined.
int64_t toCents(double amount);
// And back: the double nearest to the cents as an amount.
inline double fromCents(int64_t cents) { return static_cast<double>(cents) / 100.0; }

// The same rounding to 0 to 3 decimals: whole units, tenths of a stock,
// thousandths of a quantity.
double roundTo(double value, int decimals);

}  // namespace bk
