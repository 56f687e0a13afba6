// The supplier invoice's text, read locally: every read line has a name and
// a positive amount; its numbers agree or the line says so; and what the
// reader hands to a purchase is in bounds or refused with the line's name.

#include <cmath>

#include "fuzz/fuzz_target.h"
#include "fuzz/invoice_promises.h"
#include "suppliers/reading/invoice_text_parser.h"

// Each target in its own namespace: the suite builds them in one batch.
namespace bk::fuzz::invoice_text_target {

using namespace bk::suppliers::reading;

BK_FUZZ_TARGET(invoice_text) {
    const QString input = bk::fuzz::text(data, size);
    static const std::vector<bk::data::Product> catalogue = bk::fuzz::invoiceCatalogue();
    const ParsedInvoice invoice = InvoiceTextParser::parseInvoiceText(catalogue, textLines(input));
    for (const InvoiceLine& line : invoice.lines) {
        BK_FUZZ_CHECK(trimBlanks(line.name).size() >= 2, bk::fuzz::show(line.name));
        BK_FUZZ_CHECK(line.subtotal > 0, bk::fuzz::show(line.description));
    }
    bk::fuzz::checkReadInvoice(invoice, input, bk::fuzz::Road::text);
    for (const QString& token : splitAtBlanks(input.left(400)))
        if (const auto n = InvoiceTextParser::parseNumberToken(token))
            BK_FUZZ_CHECK(std::isfinite(*n), bk::fuzz::show(token));
}

}  // namespace bk::fuzz::invoice_text_target
