// The authorisation of a voucher (FECAESolicitar): one request per series at
// a time, recorded before it is sent, and settled by a lookup whenever its
// answer is not readable.

#include <algorithm>

#include "invoicing/arca_service.h"
#include "invoicing/arca_service_parts.h"
#include "platform/core/money.h"
#include "platform/core/numbers.h"

namespace bk::invoicing {

namespace {

QString withoutFirstExceptionPrefix(QString text) {
    const int i = text.indexOf(QLatin1String("Exception: "));
    if (i >= 0) text.remove(i, 11);
    return text;
}

QString joinedTexts(const XmlDocument& doc, const QString& name) {
    QStringList parts;
    for (int i : doc.all(name)) parts << doc.text(i);
    return parts.join(QStringLiteral(" - "));
}

}  // namespace

QCoro::Task<CaeResult> ArcaService::Impl::requestCae(QString documentNumber, int documentType, int voucherType,
                                                     data::BusinessProfile profile, double total,
                                                     CaeRequestOptions options) {
    const auto keep = shared_from_this();
    QString failure;
    AgencyFailure kind = AgencyFailure::other;
    try {
        auto result = co_await requestCaeLocked(std::move(documentNumber), documentType, voucherType,
                                                std::move(profile), total, std::move(options));
        co_return result;
    } catch (const std::exception& e) {
        const auto* app = dynamic_cast<const AppError*>(&e);
        failure = app ? app->message() : QString::fromUtf8(e.what());
        // The kind goes with the text: the counter decides by it, never by the words.
        if (const auto* agency = dynamic_cast<const AgencyError*>(&e)) kind = agency->failure();
        else if (const auto* network = dynamic_cast<const net::NetworkError*>(&e)) kind = detail::agencyFailureOf(*network);
    }
    CaeResult out;
    out.errorMessage = QStringLiteral("No se pudo emitir la factura: ") + withoutFirstExceptionPrefix(failure);
    out.failure = kind;
    co_return out;
}

QCoro::Task<CaeResult> ArcaService::Impl::requestCaeLocked(QString documentNumber, int documentType, int voucherType,
                                                           data::BusinessProfile profile, double total,
                                                           CaeRequestOptions options) {
    const WsaaTicket ticket = co_await getLoginTicket(profile);
    const QString cuit = detail::cuitOf(profile);
    const int pointOfSale = static_cast<int>(profile.pointOfSale.value_or(1));
    const QString key = cuit +
                        (profile.isProduction ? QStringLiteral("|produccion|") : QStringLiteral("|homologacion|")) +
                        QString::number(pointOfSale) + QLatin1Char('|') + QString::number(voucherType);

    // One request per point of sale and voucher type at a time: ARCA only
    // accepts the next number, so overlapping requests would ask for the same one.
    AsyncMutex& lock = detail::lockFor(QStringLiteral("cae|") + key);
    auto guard = co_await lock.lock();

    const VoucherAmounts amounts =
        voucherAmounts(voucherType, Money::fromAmount(total), options.rates ? &*options.rates : nullptr);
    const QDate today = now().toLocal().date();
    const QString date = today.toString(QStringLiteral("yyyyMMdd"));
    auto& store = detail::PendingVouchers::forFolder(stateFolder());
    // An authorised voucher is this sale's when buyer and total agree (the
    // series is the key), whatever day it was authorised on.
    auto matches = [&](const PendingVoucher& p) {
        return p.documentType == documentType && detail::sameDocumentNumber(p.documentNumber, documentNumber) &&
               p.totalCents == amounts.total.cents();
    };
    // One that is not stays recorded, authorised and without a sale, and is said so.
    auto unmatched = [&](const std::vector<PendingVoucher>& found) -> std::optional<CaeResult> {
        for (const auto& p : found) {
            // Only what the check lists is said to be registered there.
            if (matches(p) || !detail::listedWithoutSale(store, p)) continue;
            CaeResult out;
            out.errorMessage = QStringLiteral(
                                   "ARCA autorizó el comprobante %1 %2-%3 (CAE %4) pero no coincide con esta venta. "
                                   "Quedó registrado para revisarlo en Verificar facturación.")
                                   .arg(voucherTypeName(p.voucherType))
                                   .arg(p.pointOfSale, 4, 10, QLatin1Char('0'))
                                   .arg(p.number, 8, 10, QLatin1Char('0'))
                                   .arg(p.cae);
            return out;
        }
        return std::nullopt;
    };
    // Taken, not removed: its record goes only once the caller stored it.
    auto takeMatching = [&]() -> std::optional<PendingVoucher> {
        for (const auto& p : store.forKey(key)) {
            if (!p.authorised || !matches(p) || store.isClaimed(p.key, p.number)) continue;
            if (detail::carriedByStoredDocument(p)) {
                store.remove(p.key, p.number);  // stored already; only its record was left
                continue;
            }
            store.claim(p.key, p.number);
            return p;
        }
        return std::nullopt;
    };

    // An earlier request whose answer was lost may be this very voucher,
    // already authorised: it is looked up before any new number is asked for.
    const auto earlier = co_await resolvePending(key, profile);
    if (auto adopted = takeMatching()) co_return adopt(*adopted, profile);
    if (auto report = unmatched(earlier)) co_return *report;

    const int64_t last = co_await getLastVoucherNumber(voucherType, pointOfSale, profile);
    if (last >= kMaxVoucherNumber)
        throw AppError(QStringLiteral("ARCA informó que el último comprobante autorizado de este tipo es el %1, el "
                                      "último número posible: no se pidió ningún comprobante. Usá otro punto de "
                                      "venta en Ajustes → Fiscal.")
                           .arg(last));
    const int64_t number = last + 1;

    const auto fields = [&](WsfeWriter& ar) {
        ar.start(QStringLiteral("FeCAEReq"));
        ar.start(QStringLiteral("FeCabReq"));
        ar.number(QStringLiteral("CantReg"), 1);
        ar.number(QStringLiteral("PtoVta"), pointOfSale);
        ar.number(QStringLiteral("CbteTipo"), voucherType);
        ar.end();
        ar.start(QStringLiteral("FeDetReq"));
        ar.start(QStringLiteral("FECAEDetRequest"));
        ar.number(QStringLiteral("Concepto"), 1);
        ar.number(QStringLiteral("DocTipo"), documentType);
        ar.text(QStringLiteral("DocNro"), documentNumber);
        ar.number(QStringLiteral("CbteDesde"), number);
        ar.number(QStringLiteral("CbteHasta"), number);
        ar.text(QStringLiteral("CbteFch"), date);
        ar.text(QStringLiteral("ImpTotal"), formatAmount(amounts.total));
        ar.text(QStringLiteral("ImpTotConc"), formatAmount(Money()));
        ar.text(QStringLiteral("ImpNeto"), formatAmount(amounts.net));
        ar.text(QStringLiteral("ImpOpEx"), formatAmount(amounts.exempt));
        ar.text(QStringLiteral("ImpTrib"), formatAmount(Money()));
        ar.text(QStringLiteral("ImpIVA"), formatAmount(amounts.vat));
        ar.text(QStringLiteral("MonId"), QStringLiteral("PES"));
        ar.number(QStringLiteral("MonCotiz"), 1);
        ar.number(QStringLiteral("CondicionIVAReceptorId"),
                  receiverVatConditionId(options.receiverVatCondition, voucherType));
        if (options.associatedType && options.associatedPointOfSale && options.associatedNumber) {
            ar.start(QStringLiteral("CbtesAsoc"));
            ar.start(QStringLiteral("CbteAsoc"));
            ar.number(QStringLiteral("Tipo"), *options.associatedType);
            ar.number(QStringLiteral("PtoVta"), *options.associatedPointOfSale);
            ar.number(QStringLiteral("Nro"), *options.associatedNumber);
            ar.end();
            ar.end();
        }
        if (amounts.hasVatBlock) {
            ar.start(QStringLiteral("Iva"));
            for (const auto& a : amounts.alicIva) {
                ar.start(QStringLiteral("AlicIva"));
                ar.number(QStringLiteral("Id"), a.id);
                ar.text(QStringLiteral("BaseImp"), formatAmount(a.base));
                ar.text(QStringLiteral("Importe"), formatAmount(a.vat));
                ar.end();
            }
            ar.end();
        }
        ar.end();
        ar.end();
        ar.end();
    };
    // Written before anything is recorded: a text that cannot be sent leaves nothing behind.
    const QByteArray request = wsfeRequest(QStringLiteral("FECAESolicitar"), ticket, cuit, fields);

    // Recorded before it is sent: should the answer never arrive (time-out,
    // dropped connection, the program closed), the number is looked up
    // before the next request instead of being asked for again blindly.
    PendingVoucher pending;
    pending.key = key;
    pending.pointOfSale = pointOfSale;
    pending.voucherType = voucherType;
    pending.number = number;
    pending.documentType = documentType;
    pending.documentNumber = documentNumber;
    pending.totalCents = amounts.total.cents();
    pending.total = total;
    pending.date = date;
    pending.askedAt = now();
    store.add(pending);

    const net::Headers headers{{"Content-Type", "text/xml; charset=utf-8"},
                               {"SOAPAction", wsfeAction(QStringLiteral("FECAESolicitar")).toUtf8()}};
    std::optional<net::HttpReply> reply;
    std::optional<AgencyFailure> lost;
    try {
        reply = co_await postOnce(options_.endpoints.wsfeUrl(profile.isProduction), headers,
                                  request, options_.authorizationTimeout);
    } catch (const net::NetworkError& e) {
        lost = detail::agencyFailureOf(e);  // timed out, closed or reset: it may have been authorised
    }
    // A reply that is not XML may be a proxy's page sent after ARCA answered.
    const auto doc = reply ? XmlDocument::parse(detail::decodeBody(*reply)) : std::nullopt;

    if (doc && doc->firstText(QStringLiteral("Resultado")) == QStringLiteral("A")) {
        const QString cae = doc->firstText(QStringLiteral("CAE")).value_or(QString()).trimmed();
        const auto due = detail::dateOf8(doc->firstText(QStringLiteral("CAEFchVto")).value_or(QString()));
        if (!cae.isEmpty() && due) {
            // This number is taken now; any older unanswered request for it was refused.
            for (const auto& p : store.forKey(key))
                if (!p.authorised && p.number < number) store.remove(p.key, p.number);
            // Kept, authorised, until its document is stored. Should this
            // write fail, the record on disk still asks about this number.
            pending.authorised = true;
            pending.cae = cae;
            pending.caeDueDate = due->toString(QStringLiteral("yyyyMMdd"));
            bool kept = true;
            try {
                store.update(pending);
            } catch (const AppError&) {
                kept = false;
            }
            store.claim(key, number);
            CaeResult out;
            out.kept = kept;
            out.success = true;
            out.cae = cae;
            out.caeDueDate = Instant::fromLocal(due->year(), due->month(), due->day());
            out.voucherNumber = number;
            out.voucherDate = today;
            FiscalQrData qr{today, cuit, pointOfSale, voucherType, number, total, documentType, documentNumber, cae};
            out.qrUrl = fiscalQrUrl(options_.endpoints.qrBase, qr);
            co_return out;
        }
        // Authorised, but the code or its due date is unreadable: look it up.
    } else if (doc) {
        // "Not the next number" may answer a copy of a request ARCA already
        // authorised: this one stays recorded until the lookup has settled it.
        bool numbering = false;
        for (const QString& name : {QStringLiteral("Obs"), QStringLiteral("Err")})
            for (int i : doc->all(name))
                if (detail::integerOf(doc->firstText(QStringLiteral("Code"), i)) == 10016) numbering = true;
        if (!numbering) store.remove(key, number);
        const auto remaining = store.forKey(key);
        const bool unknown =
            std::any_of(remaining.begin(), remaining.end(), [](const auto& p) { return !p.authorised; });
        if (unknown) {
            const auto found = co_await resolvePending(key, profile);
            if (auto adopted = takeMatching()) co_return adopt(*adopted, profile);
            if (auto report = unmatched(found)) co_return *report;
        }
        store.remove(key, number);  // refused: this request did not get the number
        CaeResult out;
        out.errorMessage =
            explainArcaRejection(joinedTexts(*doc, QStringLiteral("Obs")), joinedTexts(*doc, QStringLiteral("Err")));
        co_return out;
    }

    // No readable answer: ask ARCA what became of the number before anything else.
    const auto found = co_await resolvePending(key, profile);
    if (auto adopted = takeMatching()) co_return adopt(*adopted, profile);
    if (auto report = unmatched(found)) co_return *report;
    if (reply)
        throw AgencyError(reply->status >= 500 ? AgencyFailure::unavailable : AgencyFailure::other,
                          QStringLiteral("ARCA dio una respuesta ilegible y el comprobante no figura como autorizado. "
                                         "Volvé a intentar."));
    if (lost == AgencyFailure::timeout)
        throw AgencyError(AgencyFailure::timeout,
                          QStringLiteral("ARCA no respondió a tiempo y el comprobante no figura como autorizado. "
                                         "Volvé a intentar."));
    throw AgencyError(lost.value_or(AgencyFailure::interrupted),
                      QStringLiteral("Se cortó la conexión con ARCA antes de su respuesta y el comprobante no figura "
                                     "como autorizado. Volvé a intentar."));
}

}  // namespace bk::invoicing
