#pragma once

// What one reading of a supplier document gives: the document's number,
// date and total, and the purchased lines linked where possible to the
// catalogue.

#include <QDate>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "data/product.h"

namespace bk::suppliers::reading {

// The catalogue a reading matches against, shared by the awaited steps
// without copying it.
using ProductList = std::shared_ptr<const std::vector<data::Product>>;

// Each AI call gives up after this long and counts as an AI failure.
inline constexpr std::chrono::milliseconds kAiCallTimeout{60'000};
// The OCR program is stopped after this long.
inline constexpr std::chrono::milliseconds kOcrTimeout{120'000};

struct InvoiceLine {
    QString description;  // the raw text the line was read from
    QString name;         // the product name as read, then as edited
    double quantity = 1;
    double unitCost = 0;
    double subtotal = 0;
    std::optional<data::Product> matchedProduct;  // none: a new product
    // The variant the units go to, when the matched product is sold by variants.
    std::optional<data::ProductVariant> matchedVariant;
    std::optional<double> suggestedSalePrice;
    // Why the read numbers need the user's look before they are taken: they
    // do not agree with each other. Empty once the user fixed or confirmed them.
    QString doubt;
};

// The doubt of a line whose amount is far from quantity × cost.
QString disagreeingNumbersDoubt();
// Whether a line's amount agrees with its quantity times its unit cost, as
// an invoice's rounding lets it: within 1.5 or within 2 %.
bool numbersAgree(double quantity, double unitCost, double subtotal);
// What keeps a line's numbers from a purchase, naming the line: a quantity,
// cost or amount that is not finite or beyond what a purchase keeps. None
// when they can be taken.
std::optional<QString> lineOutOfBounds(const InvoiceLine& line);

struct ParsedInvoice {
    std::optional<QString> invoiceNumber;
    std::optional<QDate> date;
    std::optional<double> total;
    std::vector<InvoiceLine> lines;

    double linesTotal() const;
    // No printed total (or 0), or the lines add up to it within 1.0.
    bool totalMatches() const;
};

// The answer of one text source: trimmed non-empty lines, or a Spanish
// reason for the user.
struct InvoiceTextResult {
    bool success = false;
    QStringList lines;
    std::optional<QString> errorMessage;

    static InvoiceTextResult ok(QStringList lines) { return {true, std::move(lines), std::nullopt}; }
    static InvoiceTextResult failure(QString message) { return {false, {}, std::move(message)}; }
};

// ECMAScript's white space and line terminators, the set `\s` and trim use.
bool isBlank(QChar c);
QString trimBlanks(const QString& text);
// Split at runs of blank space; no empty parts.
QStringList splitAtBlanks(const QString& text);
// Split at line feeds, carriage returns or both; each line trimmed, empty
// ones dropped.
QStringList textLines(const QString& text);

}  // namespace bk::suppliers::reading
