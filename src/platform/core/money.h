#pragma once

#include <compare>
#include <cstdint>
#include <limits>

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

// An amount of money as whole cents: what sales, payments, the drawer, the
// fiscal amounts and the books add, split and compare. A double enters only
// through fromAmount (a typed amount, a stored record's field, a wire row),
// rounded there once as roundMoney rounds, and leaves only through amount()
// for the same places. Sums and differences are exact; one past what int64
// holds saturates, as toCents does.
class Money {
public:
    constexpr Money() noexcept = default;
    static constexpr Money fromCents(int64_t cents) noexcept { return Money(cents); }
    // Rounded as roundMoney rounds; not finite is none.
    static Money fromAmount(double amount) { return Money(toCents(amount)); }

    constexpr int64_t cents() const noexcept { return cents_; }
    // The double nearest to the cents, for stored records and wire rows.
    constexpr double amount() const noexcept { return static_cast<double>(cents_) / 100.0; }

    constexpr bool isZero() const noexcept { return cents_ == 0; }
    constexpr bool isNegative() const noexcept { return cents_ < 0; }
    constexpr Money abs() const noexcept { return cents_ < 0 ? -*this : *this; }

    // The cents times `factor` (a quantity, a share of units), rounded to
    // whole cents with halves of the double product away from zero.
    Money times(double factor) const noexcept;
    // The cents times numerator / denominator, exact in integers, halves
    // away from zero: a rate in hundredths of a percent, a share of a
    // total. A zero denominator gives none.
    Money scaled(int64_t numerator, int64_t denominator) const noexcept;

    friend constexpr Money operator+(Money a, Money b) noexcept { return Money(saturated(__int128(a.cents_) + b.cents_)); }
    friend constexpr Money operator-(Money a, Money b) noexcept { return Money(saturated(__int128(a.cents_) - b.cents_)); }
    friend constexpr Money operator-(Money a) noexcept { return Money(saturated(-__int128(a.cents_))); }
    constexpr Money& operator+=(Money other) noexcept { return *this = *this + other; }
    constexpr Money& operator-=(Money other) noexcept { return *this = *this - other; }
    friend constexpr bool operator==(Money, Money) noexcept = default;
    friend constexpr auto operator<=>(Money, Money) noexcept = default;

private:
    constexpr explicit Money(int64_t cents) noexcept : cents_(cents) {}
    // What int64 holds, for results past it.
    static constexpr int64_t saturated(__int128 cents) noexcept {
        if (cents > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
        if (cents < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(cents);
    }
    int64_t cents_ = 0;
};

}  // namespace bk
