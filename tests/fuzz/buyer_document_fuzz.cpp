// The buyer's document as every voucher sends it: only ASCII digits reach
// the agency, of the lengths its document types take.

#include "fuzz/fuzz_target.h"
#include "invoicing/arca_types.h"

// Each target in its own namespace: the suite builds them in one batch.
namespace bk::fuzz::buyer_document_target {

using bk::fuzz::show;

BK_FUZZ_TARGET(buyer_document) {
    const QString input = bk::fuzz::text(data, size);
    const bk::invoicing::BuyerDocument d = bk::invoicing::buyerDocument(input);
    for (QChar c : d.number)
        BK_FUZZ_CHECK(c >= QLatin1Char('0') && c <= QLatin1Char('9'), show(input) + " sends " + show(d.number));
    switch (d.type) {
        case 80: BK_FUZZ_CHECK(d.number.size() == 11, show(d.number)); break;
        case 96: BK_FUZZ_CHECK(d.number.size() == 7 || d.number.size() == 8, show(d.number)); break;
        case 99: BK_FUZZ_CHECK(d.number == QStringLiteral("0"), show(d.number)); break;
        default: BK_FUZZ_CHECK(false, "type " + std::to_string(d.type));
    }
}

}  // namespace bk::fuzz::buyer_document_target
