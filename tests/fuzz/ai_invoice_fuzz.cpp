// The AI reader's answer: any text is refused or read into lines whose
// numbers agree or are marked, and what is handed to a purchase is in bounds
// or refused with the line's name.

#include "fuzz/fuzz_target.h"
#include "fuzz/invoice_promises.h"
#include "platform/core/errors.h"
#include "suppliers/reading/gemini_vision_service.h"

// Each target in its own namespace: the suite builds them in one batch.
namespace bk::fuzz::ai_invoice_target {

using namespace bk::suppliers::reading;

BK_FUZZ_TARGET(ai_invoice) {
    const QString input = bk::fuzz::text(data, size);
    static const std::vector<bk::data::Product> catalogue = bk::fuzz::invoiceCatalogue();
    ParsedInvoice invoice;
    try {
        invoice = readStructuredInvoice(input, catalogue);
    } catch (const bk::AppError&) {
        return;  // not an answer: the text road reads the file
    }
    for (const InvoiceLine& line : invoice.lines) {
        BK_FUZZ_CHECK(line.subtotal > 0 || line.unitCost > 0, bk::fuzz::show(line.name));
        BK_FUZZ_CHECK(line.quantity > 0, bk::fuzz::show(line.name));
    }
    bk::fuzz::checkReadInvoice(invoice, input, bk::fuzz::Road::ai);
}

}  // namespace bk::fuzz::ai_invoice_target
