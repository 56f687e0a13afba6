#include "platform/core/numbers.h"

#include <QRegularExpression>
#include <charconv>
#include <cmath>

#include "platform/core/money.h"

namespace bk {

QString formatAmount(double amount) {
    if (!std::isfinite(amount)) amount = 0;
    const double r = roundMoney(amount);
    return QString::number(r == 0 ? 0.0 : r, 'f', 2);
}

QString formatMoney(double amount) {
    if (!std::isfinite(amount)) amount = 0;
    const double r = roundMoney(amount);
    if (r < 0) return QStringLiteral("-$") + formatAmount(-r);
    return QStringLiteral("$") + formatAmount(r);
}

QString shortestDecimal(double value) {
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    const double magnitude = std::fabs(value);
    const bool plain = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    if (plain && !text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    // "1e-07" reads "1e-7", as JavaScript and Dart write it.
    if (!plain) text.replace(QRegularExpression(QStringLiteral("e([+-])0+(\\d)")), QStringLiteral("e\\1\\2"));
    return text;
}

double parseAmount(const QString& input) { return tryParseAmount(input).value_or(0); }

std::optional<double> typedAmount(const QString& text) {
    if (text.trimmed().isEmpty()) return std::nullopt;
    return tryParseAmount(text);
}

QString invalidAmountMessage(const QString& fieldName) {
    return QStringLiteral("El valor de \"%1\" no es un importe válido. Usá solo números, por ejemplo 1500,50.")
        .arg(fieldName);
}

std::optional<double> tryParseAmount(const QString& input) {
    QString t = input.trimmed();
    t.remove(QLatin1Char('$'));
    t.remove(QLatin1Char(' '));
    t.remove(QChar(0x00A0));
    if (t.isEmpty()) return 0.0;
    // Digits, one sign in front and the two separators only: no exponents,
    // no "inf" or "nan", no letters read as 0.
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c.isDigit() && c.unicode() < 128) continue;
        if (c == QLatin1Char('.') || c == QLatin1Char(',')) continue;
        if ((c == QLatin1Char('-') || c == QLatin1Char('+')) && i == 0) continue;
        return std::nullopt;
    }
    const int dots = int(t.count(QLatin1Char('.')));
    const int commas = int(t.count(QLatin1Char(',')));
    if (dots > 0 && commas > 0) {
        // The later separator is the decimal one; the other groups thousands.
        const bool commaDecimal = t.lastIndexOf(QLatin1Char(',')) > t.lastIndexOf(QLatin1Char('.'));
        if (commaDecimal) {
            t.remove(QLatin1Char('.'));
            t.replace(QLatin1Char(','), QLatin1Char('.'));
        } else {
            t.remove(QLatin1Char(','));
        }
    } else if (commas > 1) {
        t.remove(QLatin1Char(','));
    } else if (dots > 1) {
        t.remove(QLatin1Char('.'));
    } else {
        t.replace(QLatin1Char(','), QLatin1Char('.'));
    }
    bool ok = false;
    const double v = t.toDouble(&ok);  // QString::toDouble is C-locale
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace bk
