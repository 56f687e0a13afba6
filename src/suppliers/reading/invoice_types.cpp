/*
 * Checks the figures of a read invoice and cuts raw text into trimmed lines and words. The checks
 * change nothing: they answer yes or no, or give a Spanish sentence for the user. Trimming and
 * word splitting share one test for blanks, so they agree on where a word ends.
 */
#include "suppliers/reading/invoice_types.h"

#include <cmath>

#include "platform/core/numbers.h"

namespace bk::suppliers::reading {

double ParsedInvoice::linesTotal() const {
    double sum = 0;
    for (const InvoiceLine& line : lines) sum += line.subtotal;
    return sum;
}

bool ParsedInvoice::totalMatches() const {
    if (!total || *total == 0) return true;
    // A NaN or infinite subtotal makes this comparison false, so such an invoice does not match
    // its total.
    return std::abs(linesTotal() - *total) < 1.0;
}

QString disagreeingNumbersDoubt() {
    return QStringLiteral("⚠ El importe no coincide con cantidad × costo: corregí la fila o confirmala.");
}

bool numbersAgree(double quantity, double unitCost, double subtotal) {
    const double difference = std::abs(quantity * unitCost - subtotal);
    // The second test lets large amounts drift: 10 × 1050 against 10400 differs by 100, about 0.96
    // %, and passes. A zero subtotal has only the 1.5 limit, which also avoids dividing by zero.
    return difference < 1.5 || (subtotal != 0 && difference / std::abs(subtotal) < 0.02);
}

std::optional<QString> lineOutOfBounds(const InvoiceLine& line) {
    const auto says = [&](const QString& what) {
        return QStringLiteral("La fila \"%1\" tiene %2 fuera de rango: corregila antes de cargarla.").arg(line.name, what);
    };
    // Only the first field out of range is named, so a corrected line can come back with another
    // reason.
    if (!quantityInRange(line.quantity)) return says(QStringLiteral("una cantidad"));
    if (!amountInRange(line.unitCost)) return says(QStringLiteral("un costo"));
    if (!amountInRange(line.subtotal)) return says(QStringLiteral("un subtotal"));
    if (line.suggestedSalePrice && !amountInRange(*line.suggestedSalePrice))
        return says(QStringLiteral("un precio de venta sugerido"));
    return std::nullopt;
}

bool isBlank(QChar c) {
    switch (c.unicode()) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
        case 0x205F: case 0x3000: case 0xFEFF:
            return true;
        default:
            return c.unicode() >= 0x2000 && c.unicode() <= 0x200A;
    }
}

QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin))) ++begin;
    while (end > begin && isBlank(text.at(end - 1))) --end;
    if (begin == 0 && end == text.size()) return text;
    return text.mid(begin, end - begin);
}

QStringList splitAtBlanks(const QString& text) {
    QStringList parts;
    qsizetype start = -1;
    // Runs one step past the end so that a word touching the end of the text is closed too; start
    // is -1 between words.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool blank = i == text.size() || isBlank(text.at(i));
        if (blank) {
            if (start >= 0) parts.append(text.mid(start, i - start));
            start = -1;
        } else if (start < 0) {
            start = i;
        }
    }
    return parts;
}

QStringList textLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        // In a CR LF pair the carriage return ends the line and the line feed ends an empty piece,
        // which is dropped, so the pair counts as one break.
        if (i < text.size() && text.at(i) != QLatin1Char('\n') && text.at(i) != QLatin1Char('\r')) continue;
        const QString line = trimBlanks(text.mid(start, i - start));
        if (!line.isEmpty()) lines.append(line);
        start = i + 1;
    }
    return lines;
}

}  // namespace bk::suppliers::reading
