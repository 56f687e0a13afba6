// The annulment of a stored sale. The sale keeps its total, lines and
// fiscal data (it is only marked returned): it stays as the agency, the
// books and the other terminals already hold it. A record of its own
// beside it (the credit note of a fiscal sale, an internal cancellation
// otherwise) carries its own number, its own CAE when fiscal, and negative
// amounts, so every book and report adds the two and a sale once told to
// the agency is never told otherwise.
// Both are written in one transaction, so one change note names both.

#include "sales/service/sales_service.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "data/client.h"
#include "data/balance.h"
#include "data/database_service.h"
#include "documents/sale_document_data.h"
#include "sales/sale_amounts.h"
#include "inventory/stock_movement_recorder.h"
#include "inventory/stock_reasons.h"
#include "platform/core/errors.h"
#include "platform/core/money.h"
#include "platform/core/numbers.h"
#include "platform/prefs/preferences.h"
#include "sales/service/exchange_service.h"
#include "sales/service/voucher_repository.h"

namespace bk::sales {

namespace {

const QString kReturnNote = QStringLiteral("devolución de venta");

// The annulled sale as its customer knows it, for the text the cashier notes
// down; its id when it is gone.
QString annulledNumber(store::Database& db, int64_t saleId) {
    const std::optional<data::Sale> sale = data::sales(db).get(saleId);
    return sale ? documents::heldNumberText(*sale) : QStringLiteral("#") + QString::number(saleId);
}

bool isCreditNote(const data::Sale& sale) {
    return sale.total < 0 || sale.invoiceLetter.value_or(QString()).startsWith(QStringLiteral("NC"));
}

void checkAnnullable(const std::optional<data::Sale>& sale) {
    if (!sale) throw AppError(kSaleNotFoundText);
    if (isCreditNote(*sale)) throw AppError(kAlreadyCancellationText);
    if (sale->isReturned) throw AppError(kAlreadyCancelledText);
}

// How a cancellation worth `paid` goes back: in the sale's payment
// method up to what that method paid, the rest as store credit. An
// exchange's voucher already gave back part of the sale, so what is left
// to give in the method never passes what the method paid.
struct GivenBack {
    Money method;
    Money voucher;
};

GivenBack givenBack(const data::Sale& sale, Money paid) {
    GivenBack back;
    back.method = std::clamp(paymentSplit(sale).byMeans, Money(), std::max(Money(), paid));
    back.voucher = std::max(Money(), paid - back.method);
    return back;
}

// What a cancellation of `sale` annuls: the units still out, line by line,
// at what was paid for them, with their net, VAT and exempt parts. What an
// exchange took back was paid out as a voucher, so it is left out. The
// sale's exempt amount that no line carries (shipping) is annulled with it.
struct CancelledPart {
    std::vector<data::SaleItem> items;  // negated
    LineParts sums;               // positive, unlined exempt included
    RateTable rates;              // positive
};

// Adds units [from, to) of `line` to what is annulled.
void addUnits(CancelledPart& part, const data::SaleItem& line, double from, double to, Instant now) {
    const LineParts parts = lineParts(line, from, to);
    part.items.push_back(creditLine(line, to - from, parts, now));
    part.sums.paid += parts.paid;
    part.sums.net += parts.net;
    part.sums.vat += parts.vat;
    part.sums.exempt += parts.exempt;
    const double rate = lineRate(line);
    RateParts& entry = part.rates[rate > 0 ? rate : 0];
    entry.base += rate > 0 ? parts.net : parts.exempt;
    entry.vat += parts.vat;
}

// Per rate, the credit lines' shares add up to what the agency is told.
void balanceShares(CancelledPart& part) {
    for (const auto& [rate, gained] : balanceRateShares(part.items)) {
        // The lines are negated; the sums and rates are positive.
        part.sums.net -= gained;
        part.sums.vat += gained;
        part.rates[rate].base -= gained;
        part.rates[rate].vat += gained;
    }
}

void addUnlinedExempt(CancelledPart& part, const data::Sale& sale) {
    if (const Money unlined = unlinedExempt(sale); unlined > Money()) {
        part.sums.paid += unlined;
        part.sums.exempt += unlined;
        part.rates[0].base += unlined;
    }
}

CancelledPart cancelledPart(const data::Sale& sale, Instant now) {
    CancelledPart part;
    for (const data::SaleItem& line : sale.items) {
        const double sold = soldUnits(line);
        const double from = std::max(0.0, line.returnedQuantity);
        if (from < sold) addUnits(part, line, from, sold, now);
    }
    balanceShares(part);
    addUnlinedExempt(part, sale);
    return part;
}

// The credit note's own amounts: its lines' sums, negated.
void setCreditAmounts(data::Sale& note, const LineParts& sums) {
    note.total = -sums.paid.amount();
    note.netAmount = -sums.net.amount();
    note.vatAmount = -sums.vat.amount();
    note.exemptAmount = -sums.exempt.amount();
    // The credit note of a class C invoice carries no VAT either.
    if (isWithoutVat(note)) removeVat(note);
}

// An internal cancellation ("NC-X") an earlier version wrote for `sale` from
// the cash register or an internal annulment: its lines are the sale's
// lines still out then, in order, with their quantities negated. Such a
// fiscal invoice still needs its credit note at the agency.
std::optional<data::Sale> internalCancellationOf(store::Database& db, const data::Sale& sale) {
    auto candidates = data::salesAfter(data::sales(db).query(), sale.date, true).findAll();
    for (const data::Sale& nc : candidates) {
        if (nc.isFiscal || nc.invoiceLetter != kCancellationLetter || !(nc.total < 0) || nc.items.empty()) continue;
        if (nc.clientId != sale.clientId || nc.paymentMethod != sale.paymentMethod) continue;
        size_t next = 0;
        bool matches = true;
        for (const data::SaleItem& line : nc.items) {
            while (next < sale.items.size() &&
                   (sale.items[next].productId != line.productId ||
                    sale.items[next].selectedVariantSku != line.selectedVariantSku ||
                    sale.items[next].unitPrice != line.unitPrice))
                ++next;
            if (next == sale.items.size() ||
                -line.quantity.value_or(-1.0) > soldUnits(sale.items[next]) + 1e-9) {
                matches = false;
                break;
            }
            ++next;
        }
        if (matches) return nc;
    }
    return std::nullopt;
}

// What that cancellation annulled, priced from the sale's own lines: each
// of its lines took the last units of the matching sale line.
CancelledPart cancelledByInternalNote(const data::Sale& sale, const data::Sale& nc, Instant now) {
    CancelledPart part;
    size_t next = 0;
    for (const data::SaleItem& ncLine : nc.items) {
        while (sale.items[next].productId != ncLine.productId ||
               sale.items[next].selectedVariantSku != ncLine.selectedVariantSku ||
               sale.items[next].unitPrice != ncLine.unitPrice)
            ++next;
        const data::SaleItem& line = sale.items[next++];
        const double sold = soldUnits(line);
        addUnits(part, line, sold - std::fabs(ncLine.quantity.value_or(-1.0)), sold, now);
    }
    balanceShares(part);
    addUnlinedExempt(part, sale);
    return part;
}

}  // namespace

Money creditNoteAmount(const data::Sale& sale) { return cancelledPart(sale, Instant()).sums.paid; }

void SalesService::writeCancellation(int64_t saleId, data::Sale& stored, const QString& stockReason, const QString& note,
                                     Instant now,
                                     std::optional<Money> expectedTotal) {
    data::Sale written = stored;
    db_.write({note}, [&] {
        // Read again inside the transaction: an exchange or another
        // cancellation may have landed since the caller's checks.
        std::optional<data::Sale> sale = data::sales(db_).get(saleId);
        checkAnnullable(sale);

        const CancelledPart part = cancelledPart(*sale, now);
        if (expectedTotal && *expectedTotal != part.sums.paid)
            throw AppError(QStringLiteral("La venta cambió mientras se autorizaba la nota de crédito."));
        written.items = part.items;
        setCreditAmounts(written, part.sums);
        // Each means goes back as it was paid: the sale's method up to what
        // it carried, the rest (what vouchers paid) as a new voucher, valid
        // from today whatever became of the ones spent.
        GivenBack back = givenBack(*sale, part.sums.paid);
        // An on-account sale gives back on the account only what it still
        // owes: a return before may have taken the rest off the debt already,
        // and the value beyond it goes back as store credit, as does what the
        // client has paid since (a balance below it). The credit note then
        // carries exactly what left the debt, for every terminal to take off.
        std::optional<data::Client> client;
        if (sale->paymentMethod == kCurrentAccountMethod && sale->clientId) {
            client = data::clients(db_).get(*sale->clientId);
            const Money owed =
                std::min(saleStillOwed(*sale), client ? std::max(Money(), data::balanceOf(client->balance)) : Money());
            if (back.method > owed) {
                back.voucher += back.method - owed;
                back.method = owed;
            }
        }
        written.appliedVoucherCodes.reset();
        written.appliedVouchersAmount.reset();
        if (back.voucher > Money()) {
            const data::Voucher voucher = VoucherRepository(db_, clock_).storeNewVoucher(
                {sale->clientId, sale->clientName, sale->id, back.voucher.amount()});
            written.appliedVoucherCodes = QStringList{voucher.code};
            written.appliedVouchersAmount = voucher.amount;
        }
        // Numbered by the counter that writes it: every terminal shows it so.
        sync::stampReceiptNumber(db_, written, terminal_());
        data::sales(db_).put(written);

        for (data::SaleItem& line : sale->items) {
            const double sold = line.quantity.value_or(1.0);
            // Only what is still out: an exchange already put the rest back.
            // What this took is kept apart from what returns took.
            const double q = std::max(0.0, sold - line.returnedQuantity);
            line.cancelledQuantity = q;
            line.returnedQuantity = std::max(line.returnedQuantity, sold);
            line.lastUpdated = now;
            if (!line.productId || q == 0) continue;
            std::optional<data::Product> product = data::products(db_).get(*line.productId);
            if (!product) continue;
            inventory::MovementLinks links{.originSaleSyncId = written.syncId};
            if (!putBackSoldUnits(*product, line, q, links)) continue;
            inventory::recordStockMovement(db_, q, stockReason, *product, links, clock_);
        }

        // The annulled sale keeps its total, lines and fiscal data; it is
        // only marked as returned in full so its units cannot come back twice.
        sale->isReturned = true;
        sale->isSynced = false;
        sale->lastUpdated = now;
        data::sales(db_).put(*sale);

        // What the on-account sale still put on the debt, as far as the
        // balance holds it.
        if (client && back.method > Money()) {
            client->balance = data::changedBalance(client->balance, -back.method);
            client->isSynced = false;
            client->lastUpdated = now;
            data::clients(db_).put(*client);
        }
    });
    stored = written;
}

QCoro::Task<data::Sale> SalesService::annulSale(int64_t saleId, AnnulmentKind kind, data::BusinessProfile profile) {
    const std::shared_ptr<SalesService> keepAlive = weak_from_this().lock();

    if (!hasPermission_(QStringLiteral("pos.void"))) throw AppError(kVoidDeniedText);
    const bool fiscal = kind == AnnulmentKind::fiscal;
    if (fiscal && !hasPermission_(QStringLiteral("billing.creditNote"))) throw AppError(kCreditNoteDeniedText);
    const std::optional<data::Sale> original = data::sales(db_).get(saleId);
    // A fiscal invoice an earlier version cancelled only internally still
    // gets its credit note: it takes the place of that cancellation.
    std::optional<data::Sale> internalNote;
    if (fiscal && original && original->isFiscal && original->isReturned && !isCreditNote(*original))
        internalNote = internalCancellationOf(db_, *original);
    if (!internalNote) checkAnnullable(original);
    if (fiscal && (!original->isFiscal || !original->invoiceNumber)) throw AppError(kNotFiscalInvoiceText);

    const Instant now = clock_.now();
    data::Sale note = newCreditNoteOf(*original, now);

    if (!fiscal) {
        note.isFiscal = false;
        note.invoiceLetter = kCancellationLetter;
        writeCancellation(saleId, note, inventory::reasons::creditNoteReturn, kReturnNote, now);
        co_return note;
    }

    const CancelledPart part =
        internalNote ? cancelledByInternalNote(*original, *internalNote, now) : cancelledPart(*original, now);
    const std::optional<int> invoiceType =
        original->invoiceType ? std::optional<int>(static_cast<int>(*original->invoiceType)) : std::nullopt;
    const int noteType = invoicing::creditNoteTypeFor(invoiceType.value_or(0));
    const QString document = original->clientDocument.value_or(QString());
    if (const auto refusal = invoicing::buyerDocumentRefusal(document, original->clientName.value_or(QString())))
        throw invoicing::BuyerDocumentError(*refusal, original->clientId);
    const invoicing::BuyerDocument buyer = invoicing::buyerDocument(document);

    invoicing::CaeRequestOptions options;
    options.rates = part.rates;
    // Without a stored type there is no voucher to name: nothing is associated.
    options.associatedType = invoiceType;
    options.associatedPointOfSale = static_cast<int>(original->pointOfSale.value_or(profile.pointOfSale.value_or(1)));
    options.associatedNumber = original->invoiceNumber;
    options.receiverVatCondition = original->clientVatCondition;
    const invoicing::CaeResult cae = co_await arca_.requestCae(buyer.number, buyer.type, noteType, profile,
                                                               part.sums.paid.amount(), std::move(options));
    if (!cae.success) throw AppError(cae.errorMessage.isEmpty() ? kUnknownArcaErrorText : cae.errorMessage);

    if (internalNote) {
        // The internal cancellation keeps its id, date and effects (stock
        // and account were settled by it) and becomes the credit note.
        note = *internalNote;
        note.items = part.items;
        note.lastUpdated = now;
        note.isSynced = false;
    }
    note.isFiscal = true;
    note.invoiceLetter = QStringLiteral("NC-") + original->invoiceLetter.value_or(QStringLiteral("C"));
    note.invoiceType = noteType;
    note.pointOfSale = profile.pointOfSale.value_or(1);
    note.invoiceNumber = cae.voucherNumber;
    note.cae = cae.cae;
    note.caeVoidDate = cae.caeDueDate;
    note.qrDataUrl = cae.qrUrl;
    note.invoiceDate = agencyDate(cae, now);
    setCreditAmounts(note, part.sums);
    data::Sale stored = commitAuthorisedCreditNote(saleId, note, now, cae, internalNote.has_value());
    arca_.voucherStored(cae);
    co_return stored;
}

data::Sale SalesService::commitAuthorisedCreditNote(int64_t saleId, const data::Sale& creditNote, Instant now,
                                                     const invoicing::CaeResult& cae, bool replacesInternalNote) {
    const Money expected = -Money::fromAmount(creditNote.total);
    const UnstoredTexts texts{
        QStringLiteral("La nota de crédito fue autorizada pero no se pudo guardar. "
                       "Anotá estos datos: %1. Quedaron registrados para recuperarlos; "
                       "avisá a un administrador antes de volver a anular la venta."),
        QStringLiteral("La nota de crédito fue autorizada pero no se pudo guardar, y tampoco "
                       "quedó registrada en este equipo para recuperarla. Anotá ahora estos "
                       "datos: %1; avisá a un administrador antes de volver a anular la "
                       "venta.")};
    const auto write = [&] {
        data::Sale stored = creditNote;
        if (replacesInternalNote) {
            db_.write({kReturnNote}, [&] {
                const std::optional<data::Sale> current = data::sales(db_).get(creditNote.id);
                if (!current || current->invoiceLetter != kCancellationLetter || current->isFiscal)
                    throw AppError(QStringLiteral("La venta cambió mientras se autorizaba la nota de crédito."));
                data::sales(db_).put(stored);
            });
        } else {
            writeCancellation(saleId, stored, inventory::reasons::creditNoteReturn, kReturnNote, now, expected);
        }
        return stored;
    };
    return storeAuthorised(write, creditNote,
                           authorisedVoucherText(QStringLiteral("Nota de Crédito"), creditNote, annulledNumber(db_, saleId)),
                           cae, texts);
}

}  // namespace bk::sales
