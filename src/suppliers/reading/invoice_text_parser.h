#pragma once

// Reads the plain text lines of a supplier invoice (an AI transcription, a
// PDF's text or the OCR program's output) into a ParsedInvoice without any
// outside service. Made for noisy OCR text: letterhead, tax data, addresses
// and table headers are skipped, and numbers are read in Argentine
// (2.345,67) as well as English (2,345.67) style. Never raises.

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "data/product.h"
#include "suppliers/reading/invoice_types.h"

namespace bk::suppliers::reading {

class ProductMatchIndex;

struct InvoiceTextParser {
    static ParsedInvoice parseInvoiceText(const std::vector<data::Product>& products, const QStringList& lines);

    // Links the line to the strongest-matching product and proposes a sale
    // price that keeps that product's margin on the new cost.
    static void matchInvoiceLineFuzzy(InvoiceLine& line, const std::vector<data::Product>& products);
    static void matchInvoiceLineFuzzy(InvoiceLine& line, const ProductMatchIndex& index);

    // "0003-00029154" from "FACTURA A Nº 3-29154".
    static std::optional<QString> parseInvoiceNumber(const QString& line);
    static std::optional<QDate> parseInvoiceDate(const QString& line);
    // Given the lower-cased line.
    static bool isTotalLine(const QString& lowerLine);
    static std::vector<double> extractLineAmounts(const QString& line);
    static bool isNoiseLine(const QString& line, const QString& lowerLine);
    static std::optional<InvoiceLine> parseItemLine(const QString& text);
    static QString cleanItemName(const QString& description);
    static std::optional<double> parseNumberToken(const QString& token);
};

}  // namespace bk::suppliers::reading
