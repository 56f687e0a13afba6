#include "platform/core/money.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace bk {

namespace {

// The exact decimal expansion of the value, cut and carried as text: right
// for any double, and slow (a thousand digits each time).
double roundByDecimalText(double value) {
    // 1100 fractional digits hold the exact decimal expansion of any double.
    static thread_local std::string buf(1500, '\0');
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(value),
                             std::chars_format::fixed, 1100);
    std::string_view text(buf.data(), static_cast<size_t>(res.ptr - buf.data()));
    const size_t dot = text.find('.');
    std::string kept(text.substr(0, dot + 3));  // integer part, point, two decimals
    const char next = text[dot + 3];
    if (next >= '5') {
        // Add one cent to the decimal text, carrying to the left.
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

double roundMoney(double value) {
    if (!std::isfinite(value)) return value;
    // Amounts below this have their value times 100 held exactly in an x87
    // long double (53 bits of the value and 5 of 100 fit its 64), and a
    // whole number of cents held exactly in a double: the cents and the
    // remainder are then exact, and dividing the cents by 100 rounds once,
    // as reading their decimal text does. Totals, lines and books round
    // millions of amounts; the text is kept for the rest.
    constexpr double kExactBelow = 1e13;
    if constexpr (std::numeric_limits<long double>::digits >= 64) {
        const double magnitude = std::fabs(value);
        if (magnitude < kExactBelow) {
            const long double scaled = static_cast<long double>(magnitude) * 100.0L;
            long double cents = std::floor(scaled);
            if (scaled - cents >= 0.5L) cents += 1;
            const double out = static_cast<double>(cents) / 100.0;
            return (value < 0 && out != 0.0) ? -out : out;
        }
    }
    return roundByDecimalText(value);
}

}  // namespace bk
