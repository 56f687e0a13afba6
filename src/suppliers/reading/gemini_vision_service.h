#pragma once

// The AI road of invoice reading: the whole file goes to Gemini with a
// prompt that names the supplier and its own reading rules, and the JSON
// answer becomes a ParsedInvoice whose lines are linked to the catalogue.

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

#include "data/supplier.h"
#include "suppliers/reading/invoice_types.h"

namespace bk::suppliers::reading {

class ProductMatchIndex;

inline const QString kStructuredInvoiceModel = QStringLiteral("gemini-3.6-flash");

// Lower-case beginnings of AI item names that are not products.
const QStringList& invoiceIgnoredWords();

// The media type sent for a file, by the text after its last point.
QString invoiceMediaType(const QString& filePath);
QString structuredInvoicePrompt(const data::Supplier& supplier);

// An amount as the AI wrote it: a number, or a text such as "$ 1500" or
// "1,5". A leading minus is kept, so a discount ("-500") stays negative and
// is dropped by the line rules. Anything else gives none.
std::optional<double> parseAmount(const QJsonValue& value);

// Links an AI line: the item code against barcodes, then equal names, then
// one name inside the other; a linked line suggests the product's current
// price, an unlinked one its cost plus 30 %.
void matchInvoiceItem(InvoiceLine& line, const std::vector<data::Product>& products, const std::optional<QString>& code);
void matchInvoiceItem(InvoiceLine& line, const ProductMatchIndex& index, const std::optional<QString>& code);

// The model's text (a JSON object) as a ParsedInvoice; raises AppError when
// it is not a JSON object or its "items" is not a list.
ParsedInvoice readStructuredInvoice(const QString& text, const std::vector<data::Product>& products);

class GeminiVisionService {
public:
    explicit GeminiVisionService(std::chrono::milliseconds timeout = kAiCallTimeout) : timeout_(timeout) {}

    // Never raises: any failure (status, network, time-out, an answer that
    // cannot be read) gives none and is written to the debug log.
    QCoro::Task<std::optional<ParsedInvoice>> extractStructuredInvoice(QString apiKey, data::Supplier supplier,
                                                                       ProductList products, QString filePath);

private:
    std::chrono::milliseconds timeout_;
};

}  // namespace bk::suppliers::reading
