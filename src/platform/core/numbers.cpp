/*
 * Writes numbers as text and reads typed or file text back into numbers, independently of the
 * system locale. The rounding writers call roundTo first and then take digits from std::to_chars,
 * while Money is written straight from its integer cents. Reading runs in stages: cleaned strips
 * and checks the characters, readMoney or readQuantity decides what the separators mean, and
 * readPlain converts the digits. Size and decimal limits come last, in bounded for a plain value
 * or none, or in readField where a refusal needs a message.
 */
#include "platform/core/numbers.h"

#include <QRegularExpression>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/core/money.h"

namespace bk {

namespace {

// The text of a value that is not finite: never a number, so no report shows
// an overflowed total as an ordinary amount.
QString notFiniteText(double value) {
    if (std::isnan(value)) return QStringLiteral("—");
    return value < 0 ? QStringLiteral("-∞") : QStringLiteral("∞");
}

// QChar::isDigit would also accept digits of other scripts, which toLatin1 in readPlain cannot
// carry over.
bool isAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

// Empty text passes, which readPlain relies on for a missing integer part or fraction.
bool allDigits(const QString& s) {
    for (QChar c : s)
        if (!isAsciiDigit(c)) return false;
    return true;
}

// "1.234.567" split at `sep`: a first group of one to three digits, then
// groups of exactly three.
bool validGroups(const QString& integerPart, QChar sep) {
    // Doubled or trailing separators leave an empty group, so "1..234" and "1.234." fail the size
    // checks below.
    const QStringList groups = integerPart.split(sep);
    if (groups.front().isEmpty() || groups.front().size() > 3) return false;
    for (qsizetype i = 1; i < groups.size(); ++i)
        if (groups.at(i).size() != 3) return false;
    return true;
}

// The text after cleaned: `body` has lost its sign and blanks and holds at least one digit, with
// separators not yet interpreted.
struct Signed {
    bool negative = false;
    QString body;
};

// Strips blanks (and "$" for money), splits off one leading sign and checks
// that only digits and the two separators are left. No value for anything
// else: no exponents, no "inf" or "nan", no letters.
std::optional<Signed> cleaned(const QString& input, bool money) {
    QString t = input.trimmed();
    if (money) t.remove(QLatin1Char('$'));
    // Blanks go from inside the text too, so "1 500" reads as 1500.
    t.remove(QLatin1Char(' '));
    t.remove(QChar(0x00A0));
    Signed s;
    // The sign is looked for after "$" and the blanks are gone, so "-$5" and "$ -5" both give -5.
    // Only one is taken; a second sign fails the character check below.
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        s.negative = t.front() == QLatin1Char('-');
        t.remove(0, 1);
    }
    bool digit = false;
    for (QChar c : t) {
        if (isAsciiDigit(c)) digit = true;
        else if (c != QLatin1Char('.') && c != QLatin1Char(',')) return std::nullopt;
    }
    // Separators alone, such as "." or ",", are not a number.
    if (!digit) return std::nullopt;
    s.body = t;
    return s;
}

// Digits and one optional "." read in the C locale; an overflowing run of
// digits reads as an infinity, which the bounds then refuse.
std::optional<double> readPlain(const Signed& s, const QString& integerPart, const QString& fraction) {
    if (!allDigits(integerPart) || !allDigits(fraction)) return std::nullopt;
    // A missing part is filled in or left out: ",5" becomes "0.5" and "5," becomes "5".
    const QByteArray text = (integerPart.isEmpty() ? QStringLiteral("0") : integerPart).toLatin1() +
                            (fraction.isEmpty() ? QByteArray() : "." + fraction.toLatin1());
    double v = 0;
    const auto r = std::from_chars(text.constData(), text.constData() + text.size(), v);
    if (r.ec == std::errc::result_out_of_range) v = HUGE_VAL;
    else if (r.ec != std::errc() || r.ptr != text.constData() + text.size()) return std::nullopt;
    return s.negative ? -v : v;
}

// The money reading without bounds.
std::optional<double> readMoney(const QString& input) {
    const auto s = cleaned(input, true);
    if (!s) return std::nullopt;
    const QString& t = s->body;
    const QChar dot(QLatin1Char('.')), comma(QLatin1Char(','));
    const qsizetype dots = t.count(dot), commas = t.count(comma);
    if (dots > 0 && commas > 0) {
        // The later separator is the decimal one, once; the other groups thousands.
        const QChar decimal = t.lastIndexOf(comma) > t.lastIndexOf(dot) ? comma : dot;
        const QChar group = decimal == comma ? dot : comma;
        // A repeated decimal separator has no single reading: in "1.234,56,7" the comma comes last
        // but appears twice, so the text is refused.
        if (t.count(decimal) != 1) return std::nullopt;
        const qsizetype at = t.indexOf(decimal);
        const QString integerPart = t.left(at);
        if (!validGroups(integerPart, group)) return std::nullopt;
        // For "1.500,50" the comma is the decimal separator, "1.500" passes as groups and loses
        // its point, and "1500" with "50" gives 1500.5. "1,234.5" works the same way with the
        // roles swapped.
        return readPlain(*s, QString(integerPart).remove(group), t.mid(at + 1));
    }
    if (dots + commas == 0) return readPlain(*s, t, {});
    const QChar sep = dots > 0 ? dot : comma;
    // One kind of separator used several times can only be grouping, so "12.345.678" is a whole
    // number and "1.23.456" is refused.
    if (dots + commas > 1) {
        if (!validGroups(t, sep)) return std::nullopt;
        return readPlain(*s, QString(t).remove(sep), {});
    }
    // A single separator is the ambiguous case. Only a point can group here: "8,900" is split into
    // "8" and "900" and reads as 8.9.
    const qsizetype at = t.indexOf(sep);
    const QString integerPart = t.left(at), fraction = t.mid(at + 1);
    // "8.900" is eight thousand nine hundred; "0.250" and "1.50" are decimals.
    if (sep == dot && fraction.size() == 3 && !integerPart.isEmpty() && !integerPart.startsWith(QLatin1Char('0')))
        return readPlain(*s, integerPart + fraction, {});
    return readPlain(*s, integerPart, fraction);
}

// The quantity reading without bounds.
std::optional<double> readQuantity(const QString& input) {
    const auto s = cleaned(input, false);
    if (!s) return std::nullopt;
    // With both separators turned into points, a mix such as "1.500,5" has two of them and is
    // refused by the count below.
    const QString t = QString(s->body).replace(QLatin1Char(','), QLatin1Char('.'));
    if (t.count(QLatin1Char('.')) > 1) return std::nullopt;
    const qsizetype at = t.indexOf(QLatin1Char('.'));
    if (at < 0) return readPlain(*s, t, {});
    return readPlain(*s, t.left(at), t.mid(at + 1));
}

// `v` written with `decimals` decimals: the nearest double to them, which
// also drops the binary noise of a value computed elsewhere
// (130.13000000000002 is 130.13).
double kept(double v, int decimals) {
    // Both callers check the range first, so the scaled value stays around 10^12 at most, where a
    // double holds whole numbers exactly. 130.13000000000002 scales to about 13013, rounds to
    // exactly that, and the division gives the double nearest 130.13.
    const double scale = std::pow(10.0, decimals);
    const double whole = std::round(v * scale);
    return whole == 0 ? 0.0 : whole / scale;  // no "-0"
}

// Decimals beyond the limit are refused, not rounded away: 1.234 with two decimals gives none, not
// 1.23. Only after that check does kept remove the remaining binary noise.
std::optional<double> bounded(std::optional<double> v, double max, int decimals) {
    if (!v || !std::isfinite(*v) || std::fabs(*v) > max || !keepsDecimals(*v, decimals)) return std::nullopt;
    return kept(*v, decimals);
}

// Applies the limits of bounded, but names the first one that fails. The order decides the
// message: "-1,234" in an amount field that takes no negatives is reported for its decimals, not
// its sign.
FieldNumber readField(const QString& fieldName, const QString& text, Sign sign, bool money) {
    FieldNumber f;
    // Blank text has to leave before the readers, since cleaned refuses text without a digit and
    // the field would get an error.
    if (text.trimmed().isEmpty()) return f;
    const auto raw = money ? readMoney(text) : readQuantity(text);
    const double max = money ? kMaxTypedAmount : kMaxTypedQuantity;
    const int decimals = money ? kAmountDecimals : kQuantityDecimals;
    // "-0" is accepted under Sign::notNegative, because -0.0 < 0 is false, and kept then drops its
    // sign.
    if (!raw) f.error = money ? invalidAmountMessage(fieldName) : invalidQuantityMessage(fieldName);
    else if (!std::isfinite(*raw) || std::fabs(*raw) > max)
        f.error = money ? tooLargeAmountMessage(fieldName) : tooLargeQuantityMessage(fieldName);
    else if (!keepsDecimals(*raw, decimals))
        f.error = money ? tooManyDecimalsAmountMessage(fieldName) : tooManyDecimalsQuantityMessage(fieldName);
    else if (sign == Sign::notNegative && *raw < 0) f.error = negativeValueMessage(fieldName);
    else f.value = kept(*raw, decimals);
    return f;
}

// The plain decimal digits of `v` (no grouping), with
// `precision` decimals when it is given, else the shortest that read back;
// empty when they do not fit.
QString plainDigits(double v, std::optional<int> precision) {
    char buffer[400];  // the longest fixed double, 309 digits and a fraction, fits
    // The fixed format is requested in both cases, so no exponent appears however large or small
    // the value is.
    const auto r = precision
                       ? std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, *precision)
                       : std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
    if (r.ec != std::errc()) return {};
    return QString::fromLatin1(buffer, int(r.ptr - buffer));
}

}  // namespace

namespace {

// `value` rounded to `decimals` and written with exactly that many; a value
// that rounds to zero has no sign.
QString roundedDigits(double value, int decimals) {
    if (!std::isfinite(value)) return notFiniteText(value);
    // Rounding cannot be left to std::to_chars, which sends exact ties to the even digit: 0.125
    // would be written "0.12", while roundTo gives 0.13. roundTo also clamps `decimals` to 0
    // through 3, so a larger count adds zeros, not precision.
    double r = roundTo(value, decimals);
    if (r == 0) r = 0.0;
    const QString text = plainDigits(r, decimals);
    return text.isEmpty() ? notFiniteText(std::nan("")) : text;
}

}  // namespace

QString wholeOrFixed(double value, int decimals) {
    if (!std::isfinite(value)) return notFiniteText(value);
    // Wholeness is judged after rounding: 1.9996 with three decimals becomes 2 and is written "2",
    // where testing the raw value would give "2.000".
    const double r = roundTo(value, decimals);
    return roundedDigits(r, r == std::floor(r) ? 0 : decimals);
}

QString formatAmount(double amount) { return roundedDigits(amount, kAmountDecimals); }

namespace {

// `prefix`, then the cents' magnitude as "1234.50".
QString centsDigits(uint64_t magnitude, QString prefix) {
    prefix += QString::number(magnitude / 100) + QLatin1Char('.');
    // The two digits are written separately to keep a leading zero: 1205 cents gives "12", then
    // "0" and "5", so "12.05".
    const int fraction = int(magnitude % 100);
    prefix += QLatin1Char(char('0' + fraction / 10));
    prefix += QLatin1Char(char('0' + fraction % 10));
    return prefix;
}

uint64_t centsMagnitude(Money amount) {
    const int64_t c = amount.cents();
    // Negating in unsigned arithmetic also covers the lowest int64, whose magnitude does not fit a
    // signed one.
    return c < 0 ? uint64_t(0) - uint64_t(c) : uint64_t(c);
}

}  // namespace

QString formatAmount(Money amount) {
    return centsDigits(centsMagnitude(amount), amount.isNegative() ? QStringLiteral("-") : QString());
}

QString formatMoney(Money amount) {
    return centsDigits(centsMagnitude(amount), amount.isNegative() ? QStringLiteral("-$") : QStringLiteral("$"));
}

QString formatMoney(double amount) { return formatMoney(amount, kAmountDecimals); }

QString formatMoney(double amount, int decimals) {
    if (std::isnan(amount)) return QStringLiteral("$") + notFiniteText(amount);
    // The sign is decided on the rounded value, so -0.004 at two decimals gives "$0.00", not
    // "-$0.00". The sign goes before the "$", which is why the negative branch passes -r on; minus
    // infinity becomes "-$∞".
    const double r = std::isfinite(amount) ? roundTo(amount, decimals) : amount;
    if (r < 0) return QStringLiteral("-$") + roundedDigits(-r, decimals);
    return QStringLiteral("$") + roundedDigits(r, decimals);
}

QString quantityText(double quantity) { return wholeOrFixed(quantity, kQuantityDecimals); }

QString stockText(double stock) { return wholeOrFixed(stock, 1); }

QString fixedText(double value, int decimals) { return roundedDigits(value, decimals); }

QString percentText(double value, int decimals) { return roundedDigits(value, decimals) + QLatin1Char('%'); }

QString rateText(double rate) { return wholeOrFixed(rate, 1) + QLatin1Char('%'); }

QString wholeOrShortest(double value) {
    // From 1e15 up a whole value goes through shortestDecimal and gains its ".0" or exponent.
    // Below that, a negative zero is replaced so that "0" has no sign.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        return plainDigits(value == 0 ? 0.0 : value, 0);
    return shortestDecimal(value);
}

QString formatQuantity(double quantity) {
    if (!std::isfinite(quantity)) return notFiniteText(quantity);
    const double q = roundTo(quantity, kQuantityDecimals);
    // shortestDecimal writes a negative zero as "-0.0", so zero is handed over unsigned.
    return shortestDecimal(q == 0 ? 0.0 : q);
}

QString shortestDecimal(double value) {
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    const double magnitude = std::fabs(value);
    // Limiting the fixed form to this range also keeps the text short enough for the buffer below;
    // a value like 1e300 in fixed form would need 301 digits.
    const bool plain = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    if (result.ec != std::errc()) return notFiniteText(std::nan(""));
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    // The shortest fixed form of 1500 is "1500", so the fraction is added here.
    if (plain && !text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    // "1e-07" reads "1e-7", as JavaScript and Dart write it.
    if (!plain) text.replace(QRegularExpression(QStringLiteral("e([+-])0+(\\d)")), QStringLiteral("e\\1\\2"));
    return text;
}

double parseAmount(const QString& input) { return tryParseAmount(input).value_or(0); }

std::optional<double> tryParseAmount(const QString& input) {
    // Blank text is answered here because readMoney would refuse it like any other text without
    // digits.
    if (input.trimmed().isEmpty()) return 0.0;
    return bounded(readMoney(input), kMaxTypedAmount, kAmountDecimals);
}

std::optional<double> typedAmount(const QString& text) {
    if (text.trimmed().isEmpty()) return std::nullopt;
    return tryParseAmount(text);
}

std::optional<double> tryParseQuantity(const QString& input) {
    if (input.trimmed().isEmpty()) return 0.0;
    return bounded(readQuantity(input), kMaxTypedQuantity, kQuantityDecimals);
}

std::optional<double> typedQuantity(const QString& text) {
    if (text.trimmed().isEmpty()) return std::nullopt;
    return tryParseQuantity(text);
}

std::optional<double> readFileNumber(const QString& text) {
    if (text.trimmed().isEmpty()) return std::nullopt;
    // The count picks the reader. "12.345" has one separator and goes to readQuantity, giving
    // 12.345 where readMoney would give 12345; "1.500,50" has two and goes to readMoney, giving
    // 1500.5.
    const qsizetype separators = text.count(QLatin1Char('.')) + text.count(QLatin1Char(','));
    QString t = text;
    // readQuantity does not accept "$", so it is removed before either reader runs.
    t.remove(QLatin1Char('$'));
    // Combines the amount limit with three decimals, because the kind of the number is not known
    // here. A caller reading money still has to refuse a third decimal.
    return bounded(separators == 1 ? readQuantity(t) : readMoney(t), kMaxTypedAmount, kQuantityDecimals);
}

FieldNumber readAmountField(const QString& fieldName, const QString& text, Sign sign) {
    return readField(fieldName, text, sign, true);
}

FieldNumber readQuantityField(const QString& fieldName, const QString& text, Sign sign) {
    return readField(fieldName, text, sign, false);
}

QString invalidAmountMessage(const QString& fieldName) {
    return QStringLiteral("El valor de \"%1\" no es un importe válido. Usá solo números, por ejemplo 1500,50.")
        .arg(fieldName);
}

QString invalidQuantityMessage(const QString& fieldName) {
    return QStringLiteral("El valor de \"%1\" no es una cantidad válida. Usá solo números, por ejemplo 1,5.")
        .arg(fieldName);
}

QString tooLargeAmountMessage(const QString& fieldName) {
    // The limit is spelled out in the text, so it must change together with kMaxTypedAmount.
    return QStringLiteral("El valor de \"%1\" supera el máximo de $999.999.999,99.").arg(fieldName);
}

QString tooLargeQuantityMessage(const QString& fieldName) {
    // Shows the whole part of kMaxTypedQuantity and has to follow it if it changes.
    return QStringLiteral("El valor de \"%1\" supera el máximo de 999.999.999.").arg(fieldName);
}

QString tooManyDecimalsAmountMessage(const QString& fieldName) {
    // The number of decimals is written in words here and in the quantity message below, so both
    // depend on kAmountDecimals and kQuantityDecimals staying as they are.
    return QStringLiteral("El valor de \"%1\" tiene más de dos decimales: los importes se cargan al centavo.")
        .arg(fieldName);
}

QString tooManyDecimalsQuantityMessage(const QString& fieldName) {
    return QStringLiteral("El valor de \"%1\" tiene más de tres decimales: las cantidades se cargan hasta el "
                          "gramo (0,001).")
        .arg(fieldName);
}

QString negativeValueMessage(const QString& fieldName) {
    return QStringLiteral("El valor de \"%1\" no puede ser negativo.").arg(fieldName);
}

bool keepsDecimals(double v, int decimals) {
    if (!std::isfinite(v)) return false;
    const double scaled = v * std::pow(10.0, decimals);
    // A finite value can overflow when scaled, and the subtraction below would then be infinity
    // minus infinity, which is NaN.
    if (!std::isfinite(scaled)) return false;
    // When this rounds to zero the tolerance is zero too, so 0.0000001 at two decimals is refused
    // while 0 itself passes.
    const double whole = std::round(scaled);
    // Binary noise of a value written with those decimals stays far below
    // one part in 10^12 of it; anything else, however small (0,000...01),
    // is a decimal more.
    return std::fabs(scaled - whole) <= std::fabs(whole) * 1e-12;
}

// The lower bound is allowed and the upper one is not, because int64 runs from -2^63 to 2^63 - 1.
// 5.0 gives 5; 5.5, 1e19 and NaN give none.
std::optional<int64_t> checkedInt64(double v) {
    // 2^63 is exact as a double; every double below it converts.
    if (!std::isfinite(v) || v != std::trunc(v) || v < -9223372036854775808.0 || v >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<int64_t>(v);
}

// Two decimals keep the text readable by readMoney: in "8900.00" the point has two digits after
// it, so it cannot be taken for grouping.
QString typedAmountText(double amount) { return formatAmount(amount); }

QString typedQuantityText(double quantity) {
    if (!std::isfinite(quantity)) return notFiniteText(quantity);
    double q = roundTo(quantity, kQuantityDecimals);
    if (q == 0) q = 0.0;
    // Without a precision the shortest digits come out, so 1.5 gives "1.5" and 12 gives "12", not
    // the "12.0" of formatQuantity. An exponent would not read back, since cleaned refuses
    // letters.
    const QString text = plainDigits(q, std::nullopt);
    return text.isEmpty() ? notFiniteText(std::nan("")) : text;
}

}  // namespace bk
