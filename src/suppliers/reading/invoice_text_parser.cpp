/*
 * Builds a ParsedInvoice from plain text lines without any AI, using regular expressions and
 * arithmetic. parseInvoiceText walks the lines once and tests each as a column header, invoice
 * number, date, total and noise before parseItemLine looks for an article in it, alone or joined
 * with what follows. Numbers are told apart by position and by whether quantity times price gives
 * the total. When the walk is over, one ProductMatchIndex is built and the lines are linked to the
 * catalogue through it. The helpers keep no state except regular expressions built on first use.
 */
#include "suppliers/reading/invoice_text_parser.h"

#include <charconv>
#include <cmath>
#include <string>

#include "platform/core/numbers.h"
#include "suppliers/reading/ecma_regex.h"
#include "suppliers/reading/product_match_index.h"

namespace bk::suppliers::reading {

namespace {

// Built once, on the first call. isNoiseLine searches the lower-cased line for these and one hit
// anywhere is enough to drop it, so a new entry must not be a word that product names use.
const std::vector<QRegularExpression>& noisePatterns() {
    static const std::vector<QRegularExpression> patterns = [] {
        const char* const sources[] = {
            R"(\bc\.?u\.?i\.?t\b)",
            R"(\bi\.?i\.?b\.?b\b)",
            R"(ingresos\s+brutos)",
            R"(inicio\s+de\s+actividades)",
            R"(responsable\s+inscripto)",
            R"(monotributo)",
            R"(exento)",
            R"(se[ñn]or(?:/es)?[:\s])",
            R"(domicilio[:\s])",
            R"(direcci[oó]n[:\s])",
            R"(tel(?:/fax)?[:\s])",
            R"(e-?mail[:\s])",
            R"(http[s]?://)",
            R"(www\.)",
            R"(condiciones\s+de\s+venta)",
            R"(cta\s*n[º°o]?[:\s])",
            R"(cuenta\s+corriente)",
            R"(remito\s*:)",
            R"(punto\s+de\s+venta)",
            R"(comp\.?\s*nro)",
            R"(cae[:\s])",
            R"(vto\.?\s*cae)",
            R"(base\s+imponible)",
            R"(iva\s+21)",
            R"(iva\s+10)",
            R"(i\.?v\.?a\.?[:\s])",
            R"(1\.?v\.?a\.?[:\s])",
            R"(percepci[oó]n)",
            R"(retenci[oó]n)",
            R"(av\.\s*[a-z]+)",
            R"(capital\s+federal)",
            R"(buenos\s+aires)",
            R"(c1282afc)",
        };
        std::vector<QRegularExpression> list;
        for (const char* source : sources) list.push_back(ecmaRegex(QString::fromUtf8(source), true));
        return list;
    }();
    return patterns;
}

// Needs code, quantity and description in that order, as in "Cod Cant Detalle"; some headers in
// another order are caught by the plain word tests in parseInvoiceText.
const QRegularExpression& itemHeaderPattern() {
    static const QRegularExpression regex = ecmaRegex(
        QStringLiteral(R"(\b(cod|c[oó]digo)\b.*\b(cant|cantidad)\b.*\b(detalle|descripci[oó]n|art[ií]culo)\b)"), true);
    return regex;
}

// An invoice number such as 0003-29154 has this form too, so isNoiseLine counts a match only
// beside "tel".
const QRegularExpression& phonePattern() {
    static const QRegularExpression regex = ecmaRegex(QStringLiteral(R"(\b\d{4,5}[-\s]\d{4,5}\b)"), false);
    return regex;
}

// The words and the letter before the number are optional, so a bare "0003-29154" matches. Group 2
// is the number: 3 to 5 digits, a dash or blank, then 5 to 8 digits.
const QRegularExpression& invoiceNumberPattern() {
    static const QRegularExpression regex = ecmaRegex(
        QStringLiteral(
            R"(\b(?:FACTURA|RECIBO|REMITO|NC|ND)?\s*([ABCM])?\s*(?:N[º°\.]?|CODIGO\s*\d+)?\s*(\d{3,5}\s*[-\s–—]\s*\d{5,8})\b)"),
        true);
    return regex;
}

const QRegularExpression& datePattern() {
    static const QRegularExpression regex =
        ecmaRegex(QStringLiteral(R"(\b(\d{1,2})[\/\-\.](\d{1,2})[\/\-\.](\d{2,4})\b)"), false);
    return regex;
}

// A pack size or unit written in brackets: "(X 12 UN)", "[1 KG]", "(UN)".
const QRegularExpression& bracketedUnitPattern() {
    static const QRegularExpression regex = ecmaRegex(
        QStringLiteral(R"([\(\[]\s*(?:x\s*)?(?:\d+(?:[.,]\d+)?\s*(?:kg|kgs|g|gr|grs|un|u|unid|unidades|lt|lts|l|ml|cc|mts|m|pza|pzas)?|kg|kgs|g|gr|grs|un|u|unid|unidades|lt|lts|l|ml|cc|mts|m|pza|pzas)\.?\s*[\)\]])"),
        true);
    return regex;
}

// A code or a quantity standing first: a token made of letters, digits and
// joiners that holds at least one digit ("AB-778", "7790895000997", "10,00").
const QRegularExpression& codeTokenPattern() {
    static const QRegularExpression regex =
        ecmaRegex(QStringLiteral(R"(^(?=[^\d]*\d)[A-Z0-9][A-Z0-9.,/\-]*$)"), true);
    return regex;
}

const QRegularExpression& unitTokenPattern() {
    static const QRegularExpression regex = ecmaRegex(QStringLiteral(R"(^(?:KG|UN|U|LT|LTS|MTS|PZA)\.?$)"), true);
    return regex;
}

// A word a shopkeeper would recognise a product by: two letters or more.
bool isMeaningfulWord(const QString& token) {
    int letters = 0;
    for (QChar c : token)
        if (c.isLetter() && ++letters >= 2) return true;
    return false;
}

// ASCII digits only: QChar::isDigit also accepts other scripts, which toLatin1 could not carry
// over to from_chars.
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// An optional sign and decimal digits, as a whole number; none when it does
// not fit.
std::optional<long long> readWholeNumber(QStringView text) {
    qsizetype i = 0;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) ++i;
    if (i == text.size()) return std::nullopt;
    for (qsizetype j = i; j < text.size(); ++j)
        if (!isDigit(text.at(j))) return std::nullopt;
    const std::string ascii = text.toLatin1().toStdString();
    // from_chars takes a minus but not a plus, so a plus is stepped over. The text is not empty
    // here, which makes ascii[0] valid.
    const char* begin = ascii.data() + (ascii[0] == '+' ? 1 : 0);
    long long value = 0;
    const auto [end, error] = std::from_chars(begin, ascii.data() + ascii.size(), value);
    if (error != std::errc() || end != ascii.data() + ascii.size()) return std::nullopt;
    return value;
}

// A plain decimal number: sign, digits with an optional fraction, optional
// exponent. Words such as "NaN" or "Infinity" are not numbers on an invoice.
std::optional<double> readDecimal(QStringView text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) ++i;
    // Counted on both sides of the point, so ".5" and "5." pass while a lone point or sign gives
    // none.
    qsizetype digits = 0;
    while (i < n && isDigit(text.at(i))) ++i, ++digits;
    if (i < n && text.at(i) == QLatin1Char('.')) {
        ++i;
        while (i < n && isDigit(text.at(i))) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < n && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
        ++i;
        if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) ++i;
        qsizetype exponentDigits = 0;
        while (i < n && isDigit(text.at(i))) ++i, ++exponentDigits;
        if (exponentDigits == 0) return std::nullopt;
    }
    if (i != n) return std::nullopt;
    const std::string ascii = text.toLatin1().toStdString();
    const char* begin = ascii.data() + (ascii[0] == '+' ? 1 : 0);
    double value = 0;
    const auto [end, error] = std::from_chars(begin, ascii.data() + ascii.size(), value);
    if (error != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

QString joinTokens(const QStringList& tokens, qsizetype from, qsizetype to) {
    QStringList range;
    for (qsizetype i = from; i <= to; ++i) range.append(tokens.at(i));
    return range.join(QLatin1Char(' '));
}

bool isNoiseText(const QString& text) {
    return InvoiceTextParser::isNoiseLine(text, text.toLower());
}

}  // namespace

// Strips currency signs, quotes, percent signs and blanks, settles which mark is the decimal one,
// and leaves the strict check to readDecimal. A token such as "2KG" gives none, which lets
// parseItemLine use this as its test for a number.
std::optional<double> InvoiceTextParser::parseNumberToken(const QString& token) {
    QString text = trimBlanks(token);
    if (text.isEmpty()) return std::nullopt;
    text.remove(QLatin1Char('$'));
    text.remove(QStringLiteral("USD"));
    text.remove(QLatin1Char('\''));
    text.remove(QLatin1Char('"'));
    text.remove(QLatin1Char('%'));
    text.removeIf(isBlank);
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (dot >= 0 && comma >= 0) {
        // With both marks present the later one is the decimal mark: "1.234,56" and "1,234.56"
        // both become 1234.56.
        if (dot < comma) {
            text.remove(QLatin1Char('.'));
            text.replace(QLatin1Char(','), QLatin1Char('.'));
        } else {
            text.remove(QLatin1Char(','));
        }
    } else if (comma >= 0) {
        text.replace(QLatin1Char(','), QLatin1Char('.'));
    } else if (dot >= 0) {
        // A single group of three after the point is a thousands separator:
        // 1.500 is fifteen hundred, 0.500 and 12.50 are fractions.
        const QStringList parts = text.split(QLatin1Char('.'));
        // The digit check keeps the point of "1.5e3", whose last part is also three characters
        // long.
        if (parts.size() == 2 && parts[1].size() == 3 && readWholeNumber(parts[1])) {
            const auto whole = readWholeNumber(parts[0]);
            if (whole && *whole > 0) text.remove(QLatin1Char('.'));
        }
    }
    return readDecimal(text);
}

QString InvoiceTextParser::cleanItemName(const QString& description) {
    QString text = description;
    text.replace(bracketedUnitPattern(), QStringLiteral(" "));
    QStringList words = splitAtBlanks(text);
    // Leading codes, quantities and units go, but only while a word that
    // names the product stays after them: a brand of two words is the name.
    const auto restNamesTheProduct = [&](qsizetype from) {
        for (qsizetype i = from; i < words.size(); ++i)
            if (isMeaningfulWord(words.at(i)) && !codeTokenPattern().match(words.at(i)).hasMatch() &&
                !unitTokenPattern().match(words.at(i)).hasMatch())
                return true;
        return false;
    };
    qsizetype start = 0;
    // At most two codes go, then one unit: "7790895 2 UN Yerba Mate" loses the code, the 2 and
    // "UN". "3M" alone is a code token too, but stays because nothing after it names a product.
    for (int codes = 0; codes < 2 && start < words.size() &&
                        codeTokenPattern().match(words.at(start)).hasMatch() && restNamesTheProduct(start + 1);
         ++codes)
        ++start;
    if (start < words.size() && unitTokenPattern().match(words.at(start)).hasMatch() && restNamesTheProduct(start + 1))
        ++start;
    words = words.mid(start);
    // Reached when the description was nothing but bracketed units: "(UN)" keeps its own text
    // rather than giving an empty name.
    if (words.isEmpty()) return splitAtBlanks(description).join(QLatin1Char(' '));
    return words.join(QLatin1Char(' '));
}

// Works in three steps: collect the positive numbers with their places, decide which are quantity,
// unit cost and subtotal, then take the description from the tokens between or before them. Gives
// none for fewer than two tokens, no positive number, a lone number too far from the end, or a
// name under two characters.
std::optional<InvoiceLine> InvoiceTextParser::parseItemLine(const QString& text) {
    QString work = text;
    work.replace(QLatin1Char('$'), QLatin1Char(' '));
    work.replace(QStringLiteral("USD"), QStringLiteral(" "));
    const QStringList tokens = splitAtBlanks(work);
    if (tokens.size() < 2) return std::nullopt;

    struct Number {
        double value;
        qsizetype position;
    };
    std::vector<Number> numbers;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const auto value = parseNumberToken(tokens.at(i));
        // Zero and negative values are left out, so the divisors below are above zero and a
        // discount's "-500" does not serve as a price.
        if (value && *value > 0) numbers.push_back({*value, i});
    }
    if (numbers.empty()) return std::nullopt;

    double quantity = 0, unitCost = 0, subtotal = 0;
    qsizetype from = 0, to = -1;
    bool found = false;
    const size_t count = numbers.size();
    // Quantity, then price, then total, each from the earliest.
    for (size_t i = 0; i < count && !found; ++i) {
        const double q = numbers[i].value;
        // Too large to be a quantity, so a long code in front is passed over: in "7790895 2 Yerba
        // 1500 3000" the search moves on to 2 × 1500 = 3000 and the name is "Yerba".
        if (q > 100000) continue;
        for (size_t j = i + 1; j < count && !found; ++j) {
            const double p = numbers[j].value;
            for (size_t k = j + 1; k < count; ++k) {
                const double t = numbers[k].value;
                const double difference = std::abs(q * p - t);
                // Allows for rounding: the gap may be under 1.5 in money or under 2 % of the
                // total. 12 × 250 = 3000 against 2950 passes, since 50 / 2950 is about 0.017.
                if (difference < 1.5 || difference / t < 0.02) {
                    quantity = q;
                    unitCost = p;
                    subtotal = t;
                    from = numbers[i].position + 1;
                    to = numbers[j].position - 1;
                    found = true;
                    break;
                }
            }
        }
    }
    if (!found) {
        if (count >= 2) {
            const Number& last = numbers[count - 1];
            // Quantity first, total last, no price: "3 Galletitas 4500" gives 3 units at 4500 / 3
            // = 1500. A first number above 1000 is not taken as a quantity.
            if (count == 2 && numbers[0].position == 0 && numbers[0].value <= 1000) {
                quantity = numbers[0].value;
                subtotal = last.value;
                unitCost = subtotal / quantity;
                from = 1;
                to = last.position - 1;
            } else {
                // A guess: the user confirms it when the two do not agree.
                const Number& beforeLast = numbers[count - 2];
                quantity = 1;
                unitCost = beforeLast.value;
                subtotal = last.value;
                from = 0;
                to = beforeLast.position - 1;
            }
        } else if (numbers[0].position >= tokens.size() - 2) {
            // A lone number counts as the price only as the last or next-to-last token: "Flete
            // 2500" is one unit at 2500, while "Calle 123 piso alto" gives none.
            quantity = 1;
            unitCost = subtotal = numbers[0].value;
            from = 0;
            to = numbers[0].position - 1;
        } else {
            return std::nullopt;
        }
    }

    QString description;
    // The range is empty when the numbers stand side by side: "Yerba 2 1500 3000" has from = 2 and
    // to = 1. The name is then gathered from the tokens that are not numbers.
    if (to < from) {
        QStringList words;
        for (const QString& token : tokens)
            if (!parseNumberToken(token)) words.append(token);
        description = words.join(QLatin1Char(' '));
    } else {
        description = joinTokens(tokens, from, to);
    }
    const QString name = cleanItemName(description);
    if (name.size() < 2) return std::nullopt;
    InvoiceLine line;
    // The full text is kept because matchInvoiceLineFuzzy looks for barcodes in it, and the name
    // may have lost them.
    line.description = text;
    line.name = name;
    line.quantity = quantity;
    line.unitCost = unitCost;
    line.subtotal = subtotal;
    if (!numbersAgree(quantity, unitCost, subtotal)) line.doubt = disagreeingNumbersDoubt();
    return line;
}

std::vector<double> InvoiceTextParser::extractLineAmounts(const QString& line) {
    std::vector<double> amounts;
    for (const QString& token : splitAtBlanks(line))
        if (const auto value = parseNumberToken(token)) amounts.push_back(*value);
    return amounts;
}

bool InvoiceTextParser::isNoiseLine(const QString& line, const QString& lowerLine) {
    // An empty line counts as noise too, so parseInvoiceText does not join an item across it.
    if (trimBlanks(line).size() <= 2) return true;
    for (const QRegularExpression& pattern : noisePatterns())
        if (pattern.match(lowerLine).hasMatch()) return true;
    return phonePattern().match(line).hasMatch() && lowerLine.contains(QStringLiteral("tel"));
}

bool InvoiceTextParser::isTotalLine(const QString& lowerLine) {
    // Tested first because "subtotal: 500" also contains "total:".
    if (lowerLine.contains(QStringLiteral("subtotal"))) return false;
    return lowerLine.startsWith(QStringLiteral("total")) || lowerLine.contains(QStringLiteral("total factura")) ||
           lowerLine.contains(QStringLiteral("total a pagar")) || lowerLine.contains(QStringLiteral("importe total")) ||
           lowerLine.contains(QStringLiteral("total:"));
}

std::optional<QString> InvoiceTextParser::parseInvoiceNumber(const QString& line) {
    const QRegularExpressionMatch match = invoiceNumberPattern().match(line);
    if (!match.hasMatch()) return std::nullopt;
    // Blanks and dashes between the two groups count as one separator, so
    // "0003 - 29154" reads like "0003-29154".
    QString text;
    for (const QChar c : match.captured(2)) {
        const bool separator = isBlank(c) || c == QChar(0x2013) || c == QChar(0x2014) || c == QLatin1Char('-');
        if (!separator)
            text += c;
        else if (!text.endsWith(QLatin1Char('-')))
            text += QLatin1Char('-');
    }
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() != 2) return text;
    // Pads to four and eight digits, so "0003-29154" becomes "0003-00029154"; a first group of
    // five digits is not cut.
    return parts[0].rightJustified(4, QLatin1Char('0')) + QLatin1Char('-') + parts[1].rightJustified(8, QLatin1Char('0'));
}

std::optional<QDate> InvoiceTextParser::parseInvoiceDate(const QString& line) {
    const QRegularExpressionMatch match = datePattern().match(line);
    if (!match.hasMatch()) return std::nullopt;
    const int day = match.captured(1).toInt();
    const int month = match.captured(2).toInt();
    int year = match.captured(3).toInt();
    // Two-digit years belong to this century: 24 is 2024. This also keeps out year 0, which QDate
    // does not have.
    if (year < 100) year += 2000;
    // Out-of-range days and months roll over: 31/02 is the 2nd or 3rd of March.
    return QDate(year, 1, 1).addMonths(month - 1).addDays(day - 1);
}

void InvoiceTextParser::matchInvoiceLineFuzzy(InvoiceLine& line, const std::vector<data::Product>& products) {
    const ProductMatchIndex index(products);
    matchInvoiceLineFuzzy(line, index);
}

// Sets the linked product and a suggested sale price. A barcode or an equal name settles the match
// at once; otherwise products compete on a score: 0.8 for one name inside the other, or the share
// of the line's words found in the product when that is above one half.
void InvoiceTextParser::matchInvoiceLineFuzzy(InvoiceLine& line, const ProductMatchIndex& index) {
    line.matchedProduct.reset();
    if (index.empty()) {
        line.suggestedSalePrice = line.unitCost * 1.3;
        return;
    }
    const QString lowerName = line.name.toLower();
    const QString lowerDescription = line.description.toLower();
    // The scan stops at the first product whose barcode is in the text or
    // whose name is the line's name; before it, the strongest similarity
    // wins, the earliest among equals.
    int stop = index.firstBarcodeInside(lowerDescription);
    const int sameName = index.firstWithName(lowerName);
    if (sameName >= 0 && (stop < 0 || sameName < stop)) stop = sameName;
    // A product that stops the scan is the match whatever came before it.
    const int end = stop >= 0 ? 0 : int(index.keys().size());

    const std::vector<MatchWord> lineWords = hashedMatchWords(lowerName);
    const TextSignature lineSignature = textSignature(lowerName);
    int best = -1;
    double bestScore = 0;
    for (int i = 0; i < end; ++i) {
        const ProductKeys& keys = index.keys()[size_t(i)];
        if (keys.containable && bestScore < 0.8) {
            const bool contains = (keys.lowerName.size() >= lowerName.size() &&
                                   mayContain(keys.nameSignature, lineSignature) && keys.lowerName.contains(lowerName)) ||
                                  (lowerName.size() >= keys.lowerName.size() &&
                                   mayContain(lineSignature, keys.nameSignature) && lowerName.contains(keys.lowerName));
            if (contains) {
                best = i;
                bestScore = 0.8;
            }
        }
        if (!lineWords.empty() && !keys.words.empty()) {
            // The words that may be shared bound the ratio from above.
            int possible = 0;
            for (const MatchWord& word : lineWords)
                if (keys.wordBits & wordBit(word)) ++possible;
            // With four words in the line and two possible ones the bound is 0.5, which is not
            // above one half, so the pairwise comparison is skipped. Containment was already tried
            // above, so `continue` loses nothing.
            const double bound = double(possible) / double(lineWords.size());
            if (!(bound > 0.5 && bound > bestScore)) continue;
            int common = 0;
            for (const MatchWord& word : lineWords)
                for (const MatchWord& other : keys.words)
                    if (word.hash == other.hash && word.text == other.text) {
                        ++common;
                        break;
                    }
            const double ratio = double(common) / double(lineWords.size());
            // Strictly greater keeps the earliest among equals. Two of three words (0.67) lose to
            // a containment at 0.8, while five of six (0.83) win.
            if (ratio > 0.5 && ratio > bestScore) {
                best = i;
                bestScore = ratio;
            }
        }
    }
    const int match = stop >= 0 ? stop : best;
    if (match < 0) {
        line.suggestedSalePrice = line.unitCost * 1.3;
        return;
    }
    const data::Product& product = index.products()[size_t(match)];
    line.matchedProduct = product;
    // Carries the product's present margin over to the new cost: cost 100 and price 150 give 0.5,
    // so a unit cost of 120 suggests 180. Without a positive cost and price the 30 % markup
    // applies, which also avoids dividing by zero.
    if (product.costPrice && *product.costPrice > 0 && product.price > 0)
        line.suggestedSalePrice = line.unitCost * (1 + (product.price - *product.costPrice) / *product.costPrice);
    else
        line.suggestedSalePrice = line.unitCost * 1.3;
}

// The order of the tests matters: headers go first because their words can include "total", and
// noise is dropped before the item step because tax and address lines carry numbers too.
ParsedInvoice InvoiceTextParser::parseInvoiceText(const std::vector<data::Product>& products, const QStringList& lines) {
    ParsedInvoice result;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString line = trimBlanks(lines.at(n));
        if (line.isEmpty()) continue;
        const QString lower = line.toLower();
        const bool header =
            itemHeaderPattern().match(lower).hasMatch() ||
            (lower.contains(QStringLiteral("cant")) && lower.contains(QStringLiteral("detalle")) &&
             lower.contains(QStringLiteral("total"))) ||
            (lower.contains(QStringLiteral("cant")) && lower.contains(QStringLiteral("unitario")) &&
             lower.contains(QStringLiteral("total")));
        if (header) continue;
        // The first number found stays. Its line is used up, otherwise its digits could be read as
        // an article.
        if (!result.invoiceNumber) {
            if (auto number = parseInvoiceNumber(line)) {
                result.invoiceNumber = std::move(number);
                continue;
            }
        }
        if (!result.date) result.date = parseInvoiceDate(line);
        if (isTotalLine(lower)) {
            const std::vector<double> amounts = extractLineAmounts(line);
            // The last amount on the line is the total, and a later total line replaces an earlier
            // one. Without a positive amount the line goes on to the tests below.
            if (!amounts.empty() && amounts.back() > 0) {
                // A total beyond what an amount can be is no total.
                if (amountInRange(amounts.back())) result.total = amounts.back();
                continue;
            }
        }
        if (isNoiseLine(line, lower)) continue;

        // A description may run over the next one or two lines.
        std::optional<InvoiceLine> item = parseItemLine(line);
        qsizetype consumed = 0;
        // A subtotal above 10 is enough to accept the line alone. "Yerba Mate" has no number, so
        // it is joined with a next line "2 1500 3000" into 2 units at 1500. A weaker item is kept
        // when no join does better.
        if (!(item && item->subtotal > 10) && n + 1 < lines.size()) {
            const QString next = trimBlanks(lines.at(n + 1));
            // Noise ends the joining, even if the line after it could fit.
            if (!isNoiseText(next)) {
                std::optional<InvoiceLine> joined = parseItemLine(line + QLatin1Char(' ') + next);
                if (joined && joined->subtotal > 10) {
                    item = std::move(joined);
                    consumed = 1;
                } else if (n + 2 < lines.size()) {
                    const QString afterNext = trimBlanks(lines.at(n + 2));
                    if (!isNoiseText(afterNext)) {
                        joined = parseItemLine(line + QLatin1Char(' ') + next + QLatin1Char(' ') + afterNext);
                        if (joined && joined->subtotal > 10) {
                            item = std::move(joined);
                            consumed = 2;
                        }
                    }
                }
            }
        }
        // Skipping here leaves n alone, so lines that were only tried in a join are still read on
        // their own.
        if (!item || trimBlanks(item->name).size() < 2 || item->subtotal <= 0 || isNoiseText(item->name)) continue;
        result.lines.push_back(std::move(*item));
        n += consumed;
    }
    const ProductMatchIndex index(products);
    for (InvoiceLine& line : result.lines) matchInvoiceLineFuzzy(line, index);
    return result;
}

}  // namespace bk::suppliers::reading
