#include "pos/sales_service.h"

#include <algorithm>
#include <map>

#include "data/client.h"
#include "data/database_service.h"
#include "inventory/stock_movement_recorder.h"
#include "inventory/stock_reasons.h"
#include "platform/core/errors.h"
#include "platform/core/money.h"
#include "platform/core/numbers.h"
#include "platform/prefs/preferences.h"
#include "pos/exchange_service.h"

namespace bk::pos {

namespace {

double fromCents(int64_t cents) { return static_cast<double>(cents) / 100.0; }
int64_t centsOf(double amount) { return invoicing::toCents(amount); }

bool isCreditNote(const data::Sale& sale) {
    return sale.total < 0 || sale.invoiceLetter.value_or(QString()).startsWith(QStringLiteral("NC"));
}

void checkAnnullable(const std::optional<data::Sale>& sale) {
    if (!sale) throw AppError(kSaleNotFoundText);
    if (isCreditNote(*sale)) throw AppError(kAlreadyCancellationText);
    if (sale->isReturned) throw AppError(kAlreadyCancelledText);
}

// What a cancellation of `sale` annuls: the units still out, line by line.
// What an exchange took back was paid out as a voucher, so it is left out of
// the lines and of the total (at the price paid per unit).
struct CancelledPart {
    std::vector<data::SaleItem> items;
    int64_t totalCents = 0;     // positive
    int64_t returnedCents = 0;  // what exchanges already gave back
    // Per line kept: the share of the sold line still out (0..1].
    std::vector<std::pair<const data::SaleItem*, double>> shares;
};

CancelledPart cancelledPart(const data::Sale& sale, Instant now) {
    CancelledPart part;
    double returnedValue = 0;
    for (const data::SaleItem& line : sale.items) {
        if (line.returnedQuantity <= 0) {
            part.items.push_back(negatedSaleLine(line, now));
            part.shares.emplace_back(&line, 1.0);
            continue;
        }
        returnedValue += pricePaidPerUnit(line) * line.returnedQuantity;
        const double sold = line.quantity.value_or(1.0);
        const double left = sold - line.returnedQuantity;
        if (left <= 0) continue;
        data::SaleItem rest = negatedSaleLine(line, now);
        rest.quantity = -left;
        rest.subtotal = -roundMoney(line.subtotal.value_or(0.0) * left / sold);
        part.items.push_back(rest);
        part.shares.emplace_back(&line, left / sold);
    }
    part.returnedCents = centsOf(returnedValue);
    part.totalCents = std::max<int64_t>(0, centsOf(sale.total) - part.returnedCents);
    return part;
}

// The VAT breakdown of the annulled lines, adding up to `totalCents`:
// each taxed line's net and VAT (its share of them when an exchange took
// some units back); the rest, untaxed lines and rounding, as exempt.
invoicing::VatByRate annulledVat(const CancelledPart& part, int64_t& netCents, int64_t& vatCents,
                                 int64_t& exemptCents) {
    invoicing::VatByRate vat;
    netCents = vatCents = exemptCents = 0;
    for (const auto& [line, share] : part.shares) {
        const double rate = line->vatRate.value_or(21.0);
        const int64_t net = centsOf(line->netAmount.value_or(0) * share);
        const int64_t tax = centsOf(line->vatAmount.value_or(0) * share);
        if (rate <= 0 || (net == 0 && tax == 0)) continue;
        invoicing::VatAmounts& entry = vat[rate];
        entry.base = fromCents(centsOf(entry.base) + net);
        entry.vat = fromCents(centsOf(entry.vat) + tax);
        netCents += net;
        vatCents += tax;
    }
    exemptCents = part.totalCents - netCents - vatCents;
    if (exemptCents < 0 && !vat.empty()) {
        // Shares of lines rounded a cent above the total: taken off a base.
        invoicing::VatAmounts& first = vat[vat.entries().front().first];
        first.base = fromCents(centsOf(first.base) + exemptCents);
        netCents += exemptCents;
        exemptCents = 0;
    }
    if (exemptCents != 0) vat[0].base = fromCents(exemptCents);
    return vat;
}

// The buyer's document, digits only, by the annulments' length rule.
invoicing::BuyerDocument creditNoteBuyer(const std::optional<QString>& document) {
    if (!document) return invoicing::annulmentBuyerDocument(std::nullopt);
    QString digits;
    for (const QChar c : *document)
        if (c.isDigit()) digits += c;
    return invoicing::annulmentBuyerDocument(digits);
}

}  // namespace

double creditNoteAmount(const data::Sale& sale) {
    return fromCents(cancelledPart(sale, Instant()).totalCents);
}

void SalesService::writeCancellation(int64_t saleId, data::Sale& stored, const QString& stockReason, Instant now,
                                     std::optional<int64_t> expectedTotalCents) {
    data::Sale written = stored;
    db_.write([&] {
        // Read again inside the transaction: an exchange or another
        // cancellation may have landed since the caller's checks.
        std::optional<data::Sale> sale = data::sales(db_).get(saleId);
        checkAnnullable(sale);

        const CancelledPart part = cancelledPart(*sale, now);
        if (expectedTotalCents && *expectedTotalCents != part.totalCents)
            throw AppError(QStringLiteral("La venta cambió mientras se autorizaba la nota de crédito."));
        written.items = part.items;
        written.total = -fromCents(part.totalCents);
        data::sales(db_).put(written);

        for (data::SaleItem& line : sale->items) {
            const double sold = line.quantity.value_or(1.0);
            // Only what is still out: an exchange already put the rest back.
            const double q = std::max(0.0, sold - line.returnedQuantity);
            line.returnedQuantity = std::max(line.returnedQuantity, sold);
            line.lastUpdated = now;
            if (!line.productId || q == 0) continue;
            std::optional<data::Product> product = data::products(db_).get(*line.productId);
            if (!product) continue;
            std::optional<QString> variantSku;
            if (!putBackSoldUnits(*product, line.selectedVariantSku, q, variantSku)) continue;
            inventory::recordStockMovement(db_, q, stockReason, *product,
                                           {.originSaleSyncId = written.syncId, .variantSku = variantSku}, clock_);
        }

        // The annulled sale keeps its total, lines and fiscal data; it is
        // only marked as returned in full so its units cannot come back twice.
        sale->isReturned = true;
        sale->isSynced = false;
        sale->lastUpdated = now;
        data::sales(db_).put(*sale);

        // The debit an on-account sale left: its total less the vouchers.
        if (sale->paymentMethod == kCurrentAccountMethod && sale->clientId) {
            if (std::optional<data::Client> client = data::clients(db_).get(*sale->clientId)) {
                // Never more than what the cancellation annuls.
                const int64_t debitCents = std::max<int64_t>(
                    0, std::min(centsOf(sale->total) - centsOf(sale->appliedVouchersAmount.value_or(0)),
                                part.totalCents));
                if (debitCents > 0) {
                    client->balance = fromCents(std::max<int64_t>(0, centsOf(client->balance) - debitCents));
                    client->isSynced = false;
                    client->lastUpdated = now;
                    data::clients(db_).put(*client);
                }
            }
        }
    });
    stored = written;
}

QCoro::Task<data::Sale> SalesService::annulSale(int64_t saleId, AnnulmentKind kind, data::BusinessProfile profile) {
    const std::shared_ptr<SalesService> keepAlive = weak_from_this().lock();

    if (!hasPermission_(QStringLiteral("pos.refund"))) throw AppError(kRefundDeniedText);
    const bool fiscal = kind == AnnulmentKind::fiscal;
    if (fiscal && !hasPermission_(QStringLiteral("billing.creditNote"))) throw AppError(kCreditNoteDeniedText);
    const std::optional<data::Sale> original = data::sales(db_).get(saleId);
    checkAnnullable(original);
    if (fiscal && (!original->isFiscal || !original->invoiceNumber)) throw AppError(kNotFiscalInvoiceText);

    const Instant now = clock_.now();
    data::Sale note = newCreditNoteOf(*original, now);

    if (!fiscal) {
        note.isFiscal = false;
        note.invoiceLetter = kCancellationLetter;
        writeCancellation(saleId, note, inventory::reasons::creditNoteReturn, now);
        notes_.notifyDataChanged(QStringLiteral("devolución de venta"));
        co_return note;
    }

    const CancelledPart part = cancelledPart(*original, now);
    int64_t netCents = 0, vatCents = 0, exemptCents = 0;
    invoicing::VatByRate vat = annulledVat(part, netCents, vatCents, exemptCents);
    const std::optional<int> invoiceType =
        original->invoiceType ? std::optional<int>(static_cast<int>(*original->invoiceType)) : std::nullopt;
    const int noteType = invoicing::creditNoteTypeFor(invoiceType.value_or(0));
    const invoicing::BuyerDocument buyer = creditNoteBuyer(original->clientDocument);

    invoicing::CaeRequestOptions options;
    options.vatByRate = vat;
    // Without a stored type there is no voucher to name: nothing is associated.
    options.associatedType = invoiceType;
    options.associatedPointOfSale = static_cast<int>(original->pointOfSale.value_or(profile.pointOfSale.value_or(1)));
    options.associatedNumber = original->invoiceNumber;
    options.receiverVatCondition = original->clientVatCondition;
    const invoicing::CaeResult cae = co_await arca_.requestCae(buyer.number, buyer.type, noteType, profile,
                                                               fromCents(part.totalCents), std::move(options));
    if (!cae.success) throw AppError(cae.errorMessage.isEmpty() ? kUnknownArcaErrorText : cae.errorMessage);

    note.isFiscal = true;
    note.invoiceLetter = QStringLiteral("NC-") + original->invoiceLetter.value_or(QStringLiteral("C"));
    note.invoiceType = noteType;
    note.pointOfSale = profile.pointOfSale.value_or(1);
    note.invoiceNumber = cae.voucherNumber;
    note.cae = cae.cae;
    note.caeVoidDate = cae.caeDueDate;
    note.qrDataUrl = cae.qrUrl;
    note.netAmount = -fromCents(netCents);
    note.vatAmount = -fromCents(vatCents);
    note.exemptAmount = -fromCents(exemptCents);
    note.total = -fromCents(part.totalCents);
    data::Sale stored = commitAuthorisedCreditNote(saleId, note, now);
    notes_.notifyDataChanged(QStringLiteral("devolución de venta"));
    co_return stored;
}

data::Sale SalesService::commitAuthorisedCreditNote(int64_t saleId, const data::Sale& creditNote, Instant now) {
    const int64_t expected = -centsOf(creditNote.total);
    // The credit note is already authorised: a failed write gets one more try.
    for (int attempt = 0;; ++attempt) {
        data::Sale stored = creditNote;
        try {
            writeCancellation(saleId, stored, inventory::reasons::creditNoteReturn, now, expected);
            return stored;
        } catch (const std::exception& e) {
            if (attempt == 0) continue;
            const QString voucher =
                QStringLiteral("Nota de Crédito %1 (tipo %2), punto de venta %3, número %4, CAE %5, de la venta #%6")
                    .arg(creditNote.invoiceLetter.value_or(QString()))
                    .arg(creditNote.invoiceType.value_or(0))
                    .arg(creditNote.pointOfSale.value_or(1))
                    .arg(creditNote.invoiceNumber.value_or(0))
                    .arg(creditNote.cae.value_or(QString()))
                    .arg(saleId);
            journalUnstoredVoucher(creditNote, voucher, errorText(e));
            throw AppError(QStringLiteral("La nota de crédito fue autorizada pero no se pudo guardar. "
                                          "Anotá estos datos: %1. Quedaron registrados para recuperarlos; "
                                          "avisá a un administrador antes de volver a anular la venta.")
                               .arg(voucher));
        }
    }
}

}  // namespace bk::pos
