#include "platform/core/money.h"

#include <charconv>
#include <cmath>
#include <string>

namespace bk {

double roundMoney(double value) {
    if (!std::isfinite(value)) return value;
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

}  // namespace bk
