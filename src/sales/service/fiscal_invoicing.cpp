/*
 * Turns a stored sale into a fiscal invoice: it checks the permission, the sale, the shop's
 * profile and the buyer, asks the agency for a CAE and saves the answer on the sale. The agency
 * call suspends the coroutine and the stored sale may change meanwhile, so the work has two
 * phases: issueFiscalInvoice prepares the request from a copy read beforehand, and
 * commitFiscalInvoice reads the row again in a transaction and sets the invoice fields on that. A
 * set of sale ids shared by the whole process refuses a second request for a sale while the first
 * runs. voucherStored comes after the commit, so a commit that throws never reaches it.
 */
#include <set>

#include "data/business_profile.h"
#include "sales/sale_amounts.h"
#include "platform/core/errors.h"
#include "platform/core/money.h"
#include "invoicing/voucher_classes.h"
#include "sales/service/sales_service.h"

namespace bk::sales {

namespace {


// Sales whose invoicing waits for the agency, across every service built
// meanwhile: a sale gets one invoice.
std::set<int64_t>& salesBeingInvoiced() {
    static std::set<int64_t> running;
    return running;
}

// Keeps the sale's id in the set for as long as the object lives, so a normal return and an
// exception both free the sale for another attempt.
class RunningInvoice {
public:
    explicit RunningInvoice(int64_t saleId) : saleId_(saleId) {
        // insert reports false when the id is already there. Throwing from the constructor means
        // the destructor does not run, so a refused request leaves the first one's entry in place.
        if (!salesBeingInvoiced().insert(saleId).second) throw AppError(kInvoicingRunningText);
    }
    ~RunningInvoice() { salesBeingInvoiced().erase(saleId_); }
    // A copy would erase the id when it died and free the sale while the original still runs.
    RunningInvoice(const RunningInvoice&) = delete;
    RunningInvoice& operator=(const RunningInvoice&) = delete;

private:
    int64_t saleId_;
};

// Either sign is enough: a total of 0 with the letter "NC-B" counts too. A missing letter reads as
// empty text and does not match.
bool isCancellation(const data::Sale& sale) {
    return sale.total < 0 || sale.invoiceLetter.value_or(QString()).startsWith(QStringLiteral("NC"));
}

}  // namespace

QCoro::Task<data::Sale> SalesService::issueFiscalInvoice(QString documentNumber, QString clientName,
                                                         QString clientVatCondition, QString letter,
                                                         int64_t saleId) {
    // Held in the coroutine frame so the service outlives the wait for the agency; db_, clock_ and
    // arca_ are used after it.
    const std::shared_ptr<SalesService> keepAlive = weak_from_this().lock();

    if (!hasPermission_(QStringLiteral("billing.arca"))) throw AppError(kArcaBillingDeniedText);
    const std::optional<data::Sale> sale = data::sales(db_).get(saleId);
    if (!sale) throw AppError(QStringLiteral("Comprobante #%1 no encontrado.").arg(saleId));
    // Tested before the cancellation checks, so a sale already invoiced is answered with its CAE.
    if (sale->isFiscal)
        throw AppError(QStringLiteral("Este comprobante ya fue emitido fiscalmente con CAE: ") +
                       sale->cae.value_or(QString()));
    if (isCancellation(*sale)) throw AppError(kAlreadyCancellationText);
    if (sale->isReturned) throw AppError(kAlreadyCancelledText);

    const std::optional<data::BusinessProfile> profile = data::businessProfiles(db_).query().findFirst();
    if (!profile || !profile->enableArcaBilling) throw AppError(kArcaDisabledText);

    // The fallback to 11 goes with the fallback to "C" in sentLetter: the letter check must judge
    // the class that is requested, so change both together.
    const int voucherType = invoicing::invoiceTypeForLetter(letter).value_or(11);
    // A class the agency would refuse for this shop and buyer never reaches it.
    const QString sentLetter = invoicing::invoiceTypeForLetter(letter) ? letter.trimmed().toUpper() : QStringLiteral("C");
    // The name the dialog puts in for a blank one names nobody.
    const QString named = clientName.trimmed();
    // The match is exact and minds upper and lower case. Only the document check sees the blanked
    // name; the sale stores clientName as given.
    const bool placeholder = named == QLatin1String("Cliente Factura A") || named == QLatin1String("Consumidor Final");
    if (const auto refusal = invoicing::buyerDocumentRefusal(documentNumber, placeholder ? QString() : named))
        throw AppError(*refusal);
    if (const auto refusal =
            invoicing::voucherLetterRefusal(profile->vatCondition, clientVatCondition, documentNumber, sentLetter))
        throw AppError(*refusal);
    // The agency takes digits only; the sale keeps the text as typed.
    const invoicing::BuyerDocument buyer = invoicing::buyerDocument(documentNumber);

    // Taken before the co_await and held to the end of the function, so it covers both the
    // agency's answer and the save.
    const RunningInvoice running(saleId);
    invoicing::CaeRequestOptions options;
    // Per rate, the lines' shares are made to add up to what the agency is told.
    data::Sale balanced = *sale;
    // Done on a copy; commitFiscalInvoice repeats it on the lines it reads again, so the stored
    // shares are balanced as well.
    balanceRateShares(balanced.items);
    // The sale's exempt amount that no line carries (shipping) goes as
    // exempt, never scaled into a taxed base.
    const RateTable rates = saleRateTable(balanced);
    // Summed from the same table that is sent, so the amounts stored below are those the agency
    // received.
    const SaleSums sums = rateTableSums(rates);
    options.rates = rates;
    options.receiverVatCondition = clientVatCondition;
    const invoicing::CaeResult cae =
        co_await arca_.requestCae(buyer.number, buyer.type, voucherType, *profile, sale->total, std::move(options));
    // Nothing has been written yet, so a rejection leaves the sale as it was and it can be tried
    // again.
    if (!cae.success) throw AppError(cae.errorMessage.isEmpty() ? kUnknownInvoiceRejectionText : cae.errorMessage);

    // Carries the invoice and buyer fields to the commit. Its lines are the unbalanced ones and
    // are not what the transaction stores.
    data::Sale invoiced = *sale;
    invoiced.isFiscal = true;
    invoiced.invoiceLetter = letter;
    invoiced.invoiceType = voucherType;
    invoiced.pointOfSale = profile->pointOfSale.value_or(1);
    invoiced.invoiceNumber = cae.voucherNumber;
    invoiced.cae = cae.cae;
    invoiced.caeVoidDate = cae.caeDueDate;
    invoiced.qrDataUrl = cae.qrUrl;
    invoiced.invoiceDate = agencyDate(cae, clock_.now());
    // What the agency was told, when it adds up to the total as sent.
    if (sums.net + sums.vat + sums.exempt == Money::fromAmount(sale->total)) {
        // For example net 100, VAT 21 and exempt 0 match a total of 121 and are stored; with a
        // total of 121.01 the three amounts stay as the sale had them.
        invoiced.netAmount = sums.net.amount();
        invoiced.vatAmount = sums.vat.amount();
        invoiced.exemptAmount = sums.exempt.amount();
    }
    invoiced.clientName = clientName;
    invoiced.clientDocument = documentNumber;
    invoiced.clientVatCondition = clientVatCondition;
    invoiced.isSynced = false;
    invoiced.lastUpdated = clock_.now();
    data::Sale stored = commitFiscalInvoice(invoiced, Money::fromAmount(sale->total), cae);
    arca_.voucherStored(cae);
    co_return stored;
}

// The voucher already exists at the agency here, so a failed save must not lose its data: the
// write goes to storeAuthorised together with the voucher's text and the messages for a failure.
data::Sale SalesService::commitFiscalInvoice(const data::Sale& invoiced, Money expectedTotal,
                                             const invoicing::CaeResult& cae) {
    // The first text says the data was recorded for recovery, the second that it was not; %1
    // stands for the voucher's data in both.
    const UnstoredTexts texts{
        QStringLiteral("La factura fue autorizada pero no se pudo guardar en la venta. "
                       "Anotá estos datos: %1. Quedaron registrados para recuperarlos; "
                       "avisá a un administrador antes de volver a facturarla."),
        QStringLiteral("La factura fue autorizada pero no se pudo guardar en la venta, y "
                       "tampoco quedó registrada en este equipo para recuperarla. Anotá ahora "
                       "estos datos: %1; avisá a un administrador antes de volver a "
                       "facturarla.")};
    const auto write = [&] {
        data::Sale written;
        db_.write({QStringLiteral("factura fiscal")}, [&] {
            // Read again: an edit, a cancellation or another invoice may
            // have landed while the agency answered.
            std::optional<data::Sale> current = data::sales(db_).get(invoiced.id);
            if (!current) throw AppError(kSaleNotFoundText);
            // The CAE was given for expectedTotal, so a sale with another total cannot carry it.
            // The row is tested for an invoice as well because the set of running ids knows only
            // this process.
            if (current->isFiscal || current->isReturned || isCancellation(*current) ||
                Money::fromAmount(current->total) != expectedTotal)
                throw AppError(QStringLiteral("La venta cambió mientras se autorizaba la factura."));
            // Starts from the row as it is now, not from `invoiced`, so an edit that left the
            // total alone survives outside the fields set below.
            written = *current;
            written.isFiscal = invoiced.isFiscal;
            written.invoiceLetter = invoiced.invoiceLetter;
            written.invoiceType = invoiced.invoiceType;
            written.pointOfSale = invoiced.pointOfSale;
            written.invoiceNumber = invoiced.invoiceNumber;
            written.cae = invoiced.cae;
            written.caeVoidDate = invoiced.caeVoidDate;
            written.qrDataUrl = invoiced.qrDataUrl;
            written.invoiceDate = invoiced.invoiceDate;
            written.netAmount = invoiced.netAmount;
            written.vatAmount = invoiced.vatAmount;
            written.exemptAmount = invoiced.exemptAmount;
            balanceRateShares(written.items);
            // Class C: the whole amount is net, with no VAT, as the agency was told.
            if (isWithoutVat(written)) removeVat(written);
            written.clientName = invoiced.clientName;
            written.clientDocument = invoiced.clientDocument;
            written.clientVatCondition = invoiced.clientVatCondition;
            written.isSynced = false;
            written.lastUpdated = invoiced.lastUpdated;
            data::sales(db_).put(written);
        });
        return written;
    };
    return storeAuthorised(write, invoiced, authorisedVoucherText(QStringLiteral("Factura"), invoiced, data::receiptNumberText(invoiced)),
                           cae, texts);
}

}  // namespace bk::sales
