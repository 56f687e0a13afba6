#include "platform/core/numbers.h"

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

double parseAmount(const QString& input) {
    QString t = input.trimmed();
    t.remove(QLatin1Char('$'));
    t.remove(QLatin1Char(' '));
    if (t.isEmpty()) return 0;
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
    const double v = t.toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

}  // namespace bk
