// Typed amounts and quantities, and numbers read from files: what a reader
// gives is finite, within bounds, keeps the decimals of its kind, and the
// field text shown for it reads back to it; the field text of any double is
// made only of characters the formatter writes.

#include <cmath>
#include <cstring>

#include "fuzz/fuzz_target.h"
#include "platform/core/numbers.h"

// Each target in its own namespace: the suite builds them in one batch.
namespace bk::fuzz::typed_numbers_target {

using namespace bk;
using bk::fuzz::show;

namespace {

void checkShown(const QString& shown, double v) {
    for (QChar c : shown)
        BK_FUZZ_CHECK((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                          c == QLatin1Char(',') || c == QLatin1Char('-') || c == QChar(0x221E) || c == QChar(0x2014),
                      show(shown) + " for " + show(v));
}

}  // namespace

BK_FUZZ_TARGET(typed_numbers) {
    const QString input = fuzz::text(data, size);

    if (const auto a = typedAmount(input)) {
        BK_FUZZ_CHECK(amountInBounds(*a), show(input) + " gave " + show(*a));
        const QString shown = typedAmountText(*a);
        BK_FUZZ_CHECK(tryParseAmount(shown) == *a, show(input) + " shows " + show(shown));
    }
    if (const auto q = typedQuantity(input)) {
        BK_FUZZ_CHECK(quantityInBounds(*q), show(input) + " gave " + show(*q));
        const QString shown = typedQuantityText(*q);
        BK_FUZZ_CHECK(tryParseQuantity(shown) == *q, show(input) + " shows " + show(shown));
    }
    if (const auto f = readFileNumber(input))
        BK_FUZZ_CHECK(amountInRange(*f) && keepsDecimals(*f, kQuantityDecimals), show(input) + " gave " + show(*f));
    for (const FieldNumber& field : {readAmountField(QStringLiteral("Precio"), input, Sign::notNegative),
                                     readQuantityField(QStringLiteral("Cantidad"), input, Sign::any)}) {
        BK_FUZZ_CHECK(!(field.value && !field.error.isEmpty()), show(input));
        if (field.value) BK_FUZZ_CHECK(std::isfinite(*field.value), show(input));
    }
    BK_FUZZ_CHECK(std::isfinite(parseAmount(input)), show(input));

    // The bytes as a double, as a stored record or a CSV cell may hold it.
    if (size >= sizeof(double)) {
        double v = 0;
        std::memcpy(&v, data, sizeof v);
        checkShown(typedAmountText(v), v);
        checkShown(typedQuantityText(v), v);
        (void)formatMoney(v);
        (void)formatQuantity(v);
        (void)shortestDecimal(v);
        if (const auto whole = checkedInt64(v)) BK_FUZZ_CHECK(double(*whole) == v, show(v));
        if (amountInRange(v)) BK_FUZZ_CHECK(tryParseAmount(typedAmountText(v)).has_value(), show(v));
    }
}

}  // namespace bk::fuzz::typed_numbers_target
