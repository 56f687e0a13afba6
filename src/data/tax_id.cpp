/*
 * Turns typed text into plain ASCII digits and verifies the last digit of an 11-digit tax id. The
 * warning for a typed id chains the steps: convert digits of other scripts, drop all other
 * characters, then test the check digit.
 */
#include "data/tax_id.h"

namespace bk::data {

namespace {
bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
}  // namespace

QString withAsciiDigits(const QString& text) {
    QString out;
    out.reserve(text.size());
    // Digits outside the Basic Multilingual Plane come as surrogate pairs.
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text.at(i).unicode();
        qsizetype width = 1;
        // A high surrogate at the end of the text, or without its low half, is copied unchanged as
        // a single unit.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        if (code >= 128 && QChar::category(code) == QChar::Number_DecimalDigit && QChar::digitValue(code) >= 0) {
            out += QLatin1Char(char('0' + QChar::digitValue(code)));
        } else {
            out += text.mid(i, width);
        }
        i += width - 1;
    }
    return out;
}

bool hasForeignDigits(const QString& text) {
    // Conversion alters nothing but non-ASCII decimal digits, so any difference means there was
    // one.
    return withAsciiDigits(text) != text;
}

QString asciiDigitsOf(const QString& text) {
    QString digits;
    for (const QChar c : text)
        if (isAsciiDigit(c)) digits += c;
    return digits;
}

bool hasValidCheckDigit(const QString& digits) {
    if (digits.size() != 11) return false;
    static constexpr int kWeights[10] = {5, 4, 3, 2, 7, 6, 5, 4, 3, 2};
    int sum = 0;
    for (int i = 0; i < 11; ++i)
        if (!isAsciiDigit(digits.at(i))) return false;
    // For 2012345678 the weighted sum is 148; 148 % 11 is 5, and 11 - 5 gives check digit 6. A sum
    // divisible by 11 gives 11, which counts as 0.
    for (int i = 0; i < 10; ++i) sum += (digits.at(i).unicode() - '0') * kWeights[i];
    int check = 11 - sum % 11;
    if (check == 11) check = 0;
    // A remainder that would need 10 is never issued: such ids get another prefix.
    return check != 10 && check == digits.at(10).unicode() - '0';
}

std::optional<QString> typedTaxIdWarning(const QString& typed) {
    // Conversion must come first, or full-width digits would be dropped as non-digits. An 8-digit
    // document gets no warning, as only 11 digits are checked.
    const QString digits = asciiDigitsOf(withAsciiDigits(typed));
    if (digits.size() != 11 || hasValidCheckDigit(digits)) return std::nullopt;
    return QStringLiteral("El CUIT no es válido: revisá el dígito verificador");
}

}  // namespace bk::data
