#pragma once

// Reads one supplier document (photo, image or PDF) into a ParsedInvoice:
// first by AI when the business has a key, then by the text road (AI
// transcription, PDF text or OCR, and the local parser) when the AI road
// gives no line.

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "data/supplier.h"
#include "suppliers/reading/gemini_vision_service.h"
#include "suppliers/reading/invoice_ocr_service.h"
#include "suppliers/reading/invoice_types.h"

namespace bk::suppliers::reading {

// Either the invoice read, or the Spanish reason the reader screen shows.
struct InvoiceReading {
    std::optional<ParsedInvoice> invoice;
    std::optional<QString> errorMessage;

    bool ok() const { return invoice.has_value(); }
};

class InvoiceReadingService {
public:
    explicit InvoiceReadingService(InvoiceOcrOptions options = {}) : options_(std::move(options)) {}

    // `apiKey` is the business profile's key as stored (absent or blank: no
    // AI). Never raises.
    QCoro::Task<InvoiceReading> readInvoice(QString filePath, data::Supplier supplier, ProductList products,
                                            std::optional<QString> apiKey);

private:
    InvoiceOcrOptions options_;
};

}  // namespace bk::suppliers::reading
