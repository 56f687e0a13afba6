// The agency's SOAP answers: any text is either refused as a document or
// read into elements whose lookups agree with each other; the messages made
// from a fault or a rejection never fail; a last authorised number is read
// only within the voucher range.

#include "fuzz/fuzz_target.h"
#include "invoicing/arca_messages.h"
#include "invoicing/arca_service_parts.h"
#include "invoicing/xml_document.h"

// Each target in its own namespace: the suite builds them in one batch.
namespace bk::fuzz::agency_answers_target {

using namespace bk::invoicing;
using bk::fuzz::show;

BK_FUZZ_TARGET(agency_answers) {
    const QString input = bk::fuzz::text(data, size);
    if (const auto doc = XmlDocument::parse(input)) {
        for (const QString& name : {QStringLiteral("FECAESolicitarResult"), QStringLiteral("CAE"),
                                    QStringLiteral("Err"), QStringLiteral("Obs"), QStringLiteral("token"),
                                    QStringLiteral("soap:Fault"), QStringLiteral("faultstring")}) {
            const int first = doc->first(name);
            const std::vector<int> all = doc->all(name);
            BK_FUZZ_CHECK((first < 0) == all.empty(), show(name));
            if (first < 0) {
                BK_FUZZ_CHECK(!doc->firstText(name).has_value(), show(name));
                continue;
            }
            BK_FUZZ_CHECK(all.front() == first, show(name));
            BK_FUZZ_CHECK(doc->firstText(name) == doc->text(first), show(name));
            // What lies beneath an element is part of its text.
            for (int e : all) {
                const int inner = doc->first(QStringLiteral("Code"), e);
                if (inner >= 0) BK_FUZZ_CHECK(doc->text(e).contains(doc->text(inner)), show(name));
            }
        }
        const LastVoucherResult last = detail::lastVoucherOf(*doc);
        BK_FUZZ_CHECK(last.number.has_value() != last.errorMessage.has_value(), show(input.left(200)));
        if (last.number) BK_FUZZ_CHECK(*last.number >= 0 && *last.number <= kMaxVoucherNumber, show(input.left(200)));
    }
    (void)wsaaFaultMessage(500, input, false);
    (void)isAlreadyAuthenticatedFault(input);
    const qsizetype half = input.size() / 2;
    (void)explainArcaRejection(input.left(half), input.mid(half));
}

}  // namespace bk::fuzz::agency_answers_target
