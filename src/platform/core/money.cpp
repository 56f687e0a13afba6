#include "platform/core/money.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace bk {

namespace {

// The exact decimal expansion of the value, cut and carried as text: right
// for any double, and slow (a thousand digits each time).
double roundByDecimalText(double value, int decimals) {
    // 1100 fractional digits hold the exact decimal expansion of any double.
    static thread_local std::string buf(1500, '\0');
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(value),
                             std::chars_format::fixed, 1100);
    std::string_view text(buf.data(), static_cast<size_t>(res.ptr - buf.data()));
    const size_t dot = text.find('.');
    std::string kept(text.substr(0, dot + 1 + decimals));  // integer part, point, the decimals kept
    const char next = text[dot + 1 + decimals];
    if (next >= '5') {
        // Add one unit of the last decimal kept, carrying to the left.
        int i = static_cast<int>(kept.size()) - 1;
        for (; i >= 0; --i) {
            if (kept[i] == '.') continue;
            if (kept[i] == '9') {
                kept[i] = '0';
            } else {
                ++kept[i];
                break;
            }
        }
        if (i < 0) kept.insert(kept.begin(), '1');
    }
    double out = 0;
    std::from_chars(kept.data(), kept.data() + kept.size(), out);  // locale-independent
    return (value < 0 && out != 0.0) ? -out : out;
}

}  // namespace

double roundMoney(double value) { return roundTo(value, 2); }

int64_t toCents(double amount) {
    if (!std::isfinite(amount)) return 0;
    const double cents = roundMoney(amount) * 100.0;
    // 2^63 is exact as a double: anything at or past it saturates.
    if (cents >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (cents <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return std::llround(cents);
}

Money Money::times(double factor) const noexcept {
    const double product = static_cast<double>(cents_) * factor;
    if (!std::isfinite(product)) return Money();
    if (product >= 9223372036854775808.0) return Money(std::numeric_limits<int64_t>::max());
    if (product <= -9223372036854775808.0) return Money(std::numeric_limits<int64_t>::min());
    return Money(std::llround(product));
}

Money Money::scaled(int64_t numerator, int64_t denominator) const noexcept {
    if (denominator == 0) return Money();
    // In magnitudes: twice the product of two int64 fits unsigned 128 bits.
    const auto magnitude = [](int64_t v) { return v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v); };
    using u128 = unsigned __int128;
    const u128 q = u128(magnitude(cents_)) * magnitude(numerator);
    const u128 d = magnitude(denominator);
    const u128 r = (2 * q + d) / (2 * d);
    const bool negative = (cents_ < 0) ^ (numerator < 0) ^ (denominator < 0);
    return Money(saturated(negative ? -__int128(r) : __int128(r)));
}

double roundTo(double value, int decimals) {
    decimals = std::clamp(decimals, 0, 3);
    if (!std::isfinite(value)) return value;
    // Amounts below this have their value times 100 held exactly in an x87
    // long double (53 bits of the value and 5 of 100 fit its 64; 7 of 1000),
    // and a whole number of cents held exactly in a double: the cents and
    // the remainder are then exact, and dividing the cents by 100 rounds
    // once, as reading their decimal text does. Totals, lines and books
    // round millions of amounts; the text is kept for the rest.
    static constexpr double kScale[] = {1, 10, 100, 1000};
    const double scale = kScale[decimals];
    const double exactBelow = 1e15 / scale;
    if constexpr (std::numeric_limits<long double>::digits >= 64) {
        const double magnitude = std::fabs(value);
        if (magnitude < exactBelow) {
            const long double scaled = static_cast<long double>(magnitude) * static_cast<long double>(scale);
            long double cents = std::floor(scaled);
            if (scaled - cents >= 0.5L) cents += 1;
            const double out = static_cast<double>(cents) / scale;
            return (value < 0 && out != 0.0) ? -out : out;
        }
    }
    return roundByDecimalText(value, decimals);
}

}  // namespace bk
