// What became of an authorisation whose answer was lost: the lookup of the
// unanswered requests, the vouchers kept until their document is stored,
// and what the stored sales, receipts and credit notes already carry.

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "data/database_service.h"
#include "data/sale.h"
#include "invoicing/arca_service.h"
#include "invoicing/arca_service_parts.h"

namespace bk::invoicing {

namespace {

const QString kUnconfirmed = QStringLiteral(
    "No se pudo confirmar con ARCA si el último comprobante pedido quedó autorizado; para no perderlo ni "
    "repetirlo, no se pidió otro número. Volvé a intentar en unos minutos.");

// Whether a stored document bears this voucher's point of sale, type and
// number with its total: the same voucher even when the CAE it keeps was
// not read back. Numbers repeat between CUITs and environments, so the
// total has to agree too.
bool storedDocumentNumbered(const detail::PendingVoucher& p, std::optional<QDate> day) {
    if (p.number <= 0 || !data::DatabaseService::instance().isOpen()) return false;
    auto query = data::sales(data::database()).query();
    const auto start = [](QDate d) { return Instant::fromLocal(d.year(), d.month(), d.day()); };
    if (day && day->isValid())
        query = query
                    .filter(store::QueryCondition::greaterThan(QStringLiteral("invoiceDate"),
                                                               start(day->addDays(-1)), true))
                    .filter(store::QueryCondition::lessThan(QStringLiteral("invoiceDate"), start(day->addDays(2))));
    query = query.filter(store::QueryCondition::equalTo(QStringLiteral("invoiceNumber"), p.number))
                .filter(store::QueryCondition::equalTo(QStringLiteral("invoiceType"), int64_t(p.voucherType)))
                .filter(store::QueryCondition::equalTo(QStringLiteral("pointOfSale"), int64_t(p.pointOfSale)));
    for (const data::Sale& sale : query.findAll())
        if (sale.isFiscal && std::llabs(toCents(sale.total)) == p.totalCents) return true;
    return false;
}

}  // namespace

namespace detail {

bool carriedByStoredDocument(const PendingVoucher& p) {
    const auto day = dateOf8(p.date);
    return storedDocumentCarries(p.cae, day, day) || storedDocumentNumbered(p, day);
}

bool listedWithoutSale(const PendingVouchers& store, const PendingVoucher& p) {
    return p.authorised && (store.isClaimed(p.key, p.number) || !carriedByStoredDocument(p));
}

}  // namespace detail

bool storedDocumentCarries(const QString& cae, std::optional<QDate> from, std::optional<QDate> to) {
    if (cae.isEmpty() || !data::DatabaseService::instance().isOpen()) return false;
    auto query = data::sales(data::database()).query();
    // Its document carries the voucher's day: that column narrows the search.
    const auto start = [](QDate d) { return Instant::fromLocal(d.year(), d.month(), d.day()); };
    if (from && from->isValid())
        query = query.filter(
            store::QueryCondition::greaterThan(QStringLiteral("invoiceDate"), start(from->addDays(-1)), true));
    if (to && to->isValid())
        query = query.filter(store::QueryCondition::lessThan(QStringLiteral("invoiceDate"), start(to->addDays(2))));
    return query.filter(store::QueryCondition::equalTo(QStringLiteral("cae"), cae)).count() > 0;
}

// --- Kept vouchers and unanswered requests ----------------------------------------------

void ArcaService::voucherStored(const CaeResult& result) const {
    if (!result.success || result.cae.isEmpty()) return;
    auto& store = detail::PendingVouchers::forFolder(impl_->stateFolder());
    for (const auto& p : store.all()) {
        if (p.authorised && p.cae == result.cae) {
            // Should this write fail, the stored document settles it when next seen.
            store.remove(p.key, p.number);
            return;
        }
    }
}

void ArcaService::voucherNotStored(const CaeResult& result) const {
    if (!result.success || result.cae.isEmpty()) return;
    auto& store = detail::PendingVouchers::forFolder(impl_->stateFolder());
    for (const auto& p : store.all())
        if (p.authorised && p.cae == result.cae) store.release(p.key, p.number);
}

QStringList ArcaService::setAsideFiles() const {
    return detail::setAsideFiles(impl_->stateFolder());
}

std::vector<VoucherWithoutSale> ArcaService::vouchersWithoutSale() const {
    std::vector<VoucherWithoutSale> out;
    auto& store = detail::PendingVouchers::forFolder(impl_->stateFolder());
    std::vector<detail::PendingVoucher> settled;
    for (const auto& p : store.all()) {
        if (!p.authorised) continue;
        if (!detail::listedWithoutSale(store, p)) {
            settled.push_back(p);  // stored, but its record outlived the store
            continue;
        }
        out.push_back({p.pointOfSale, p.voucherType, p.number, detail::dateOf8(p.date).value_or(QDate()), p.cae,
                       p.documentType, p.documentNumber, p.total, p.key});
    }
    for (const auto& p : settled) store.remove(p.key, p.number);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return std::tie(a.pointOfSale, a.voucherType, a.number) < std::tie(b.pointOfSale, b.voucherType, b.number);
    });
    return out;
}

std::vector<UnansweredRequest> ArcaService::unansweredRequests() const {
    std::vector<UnansweredRequest> out;
    for (const auto& p : detail::PendingVouchers::forFolder(impl_->stateFolder()).all()) {
        if (p.authorised) continue;
        out.push_back({p.pointOfSale, p.voucherType, p.number, p.total, detail::dateOf8(p.date).value_or(QDate()),
                       p.askedAt, p.key});
    }
    // Oldest day first; within a series, in the order its numbers were asked for.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return std::tie(a.date, a.pointOfSale, a.voucherType, a.number) <
               std::tie(b.date, b.pointOfSale, b.voucherType, b.number);
    });
    return out;
}

bool ArcaService::removeVoucherWithoutSale(const VoucherWithoutSale& voucher) const {
    auto& store = detail::PendingVouchers::forFolder(impl_->stateFolder());
    for (const auto& p : store.all()) {
        if (p.authorised && p.key == voucher.key && p.number == voucher.number) {
            store.removeOrRaise(voucher.key, voucher.number);
            return true;
        }
    }
    return false;
}

// --- Lookup ---------------------------------------------------------------------------

QCoro::Task<std::optional<detail::VoucherFound>> ArcaService::Impl::consultVoucher(int voucherType, int pointOfSale,
                                                                                   int64_t number,
                                                                                   data::BusinessProfile profile) {
    const auto response = co_await callWsfe(
        QStringLiteral("FECompConsultar"),
        [&](WsfeWriter& ar) {
            ar.start(QStringLiteral("FeCompConsReq"));
            ar.number(QStringLiteral("CbteTipo"), voucherType);
            ar.number(QStringLiteral("CbteNro"), number);
            ar.number(QStringLiteral("PtoVta"), pointOfSale);
            ar.end();
        },
        std::move(profile));
    if (response.error) {
        if (response.error->code == 602) co_return std::nullopt;  // ARCA has no such voucher
        detail::raise(*response.error);
    }
    // Anything short of a readable voucher leaves the question open: the
    // request stays recorded rather than being taken for refused.
    const QString unreadable = QStringLiteral("ARCA devolvió el comprobante %1 sin datos legibles.").arg(number);
    const XmlDocument& doc = *response.document;
    const int result = doc.first(QStringLiteral("ResultGet"));
    if (result < 0) throw AppError(unreadable);
    detail::VoucherFound found;
    found.cae = doc.firstText(QStringLiteral("CodAutorizacion"), result).value_or(QString()).trimmed();
    found.caeDueDate = doc.firstText(QStringLiteral("FchVto"), result).value_or(QString()).trimmed();
    found.date = doc.firstText(QStringLiteral("CbteFch"), result).value_or(QString()).trimmed();
    found.documentType =
        static_cast<int>(detail::integerOf(doc.firstText(QStringLiteral("DocTipo"), result)).value_or(0));
    found.documentNumber = doc.firstText(QStringLiteral("DocNro"), result).value_or(QString()).trimmed();
    bool ok = false;
    const double total = doc.firstText(QStringLiteral("ImpTotal"), result).value_or(QString()).trimmed().toDouble(&ok);
    if (!ok || found.cae.isEmpty() || !detail::dateOf8(found.caeDueDate)) throw AppError(unreadable);
    found.totalCents = toCents(total);
    co_return found;
}

QCoro::Task<std::vector<detail::PendingVoucher>> ArcaService::Impl::resolvePending(QString key,
                                                                                  data::BusinessProfile profile) {
    auto& store = detail::PendingVouchers::forFolder(stateFolder());
    std::vector<PendingVoucher> unknown, authorised;
    for (const auto& p : store.forKey(key))
        if (!p.authorised) unknown.push_back(p);
    if (unknown.empty()) co_return authorised;
    std::sort(unknown.begin(), unknown.end(), [](const auto& a, const auto& b) { return a.number < b.number; });

    QString problem;
    LastVoucherResult last;
    try {
        last = co_await queryLastAuthorizedVoucher(unknown.front().voucherType, unknown.front().pointOfSale, profile);
    } catch (const std::exception& e) {
        problem = errorText(e);
    }
    if (problem.isEmpty() && last.errorMessage) problem = *last.errorMessage;
    if (!problem.isEmpty()) throw AppError(kUnconfirmed + QStringLiteral(" Detalle: ") + problem);

    for (auto& p : unknown) {
        // Not authorised so far; the next request asks for this same number,
        // and what ARCA answers it settles this one too.
        if (*last.number < p.number) continue;
        std::optional<VoucherFound> found;
        try {
            found = co_await consultVoucher(p.voucherType, p.pointOfSale, p.number, profile);
        } catch (const std::exception& e) {
            problem = errorText(e);
        }
        if (!problem.isEmpty()) throw AppError(kUnconfirmed + QStringLiteral(" Detalle: ") + problem);
        if (found && found->documentType == p.documentType &&
            detail::sameDocumentNumber(found->documentNumber, p.documentNumber) &&
            found->totalCents == p.totalCents) {
            // Ours, whatever day ARCA dated it: its date is the one ARCA holds.
            p.authorised = true;
            p.cae = found->cae;
            p.caeDueDate = found->caeDueDate;
            if (detail::dateOf8(found->date)) p.date = found->date;
            // Its document was stored before the record learnt of the answer
            // (a cut, a full disk): settled, nothing left to adopt or report.
            if (detail::carriedByStoredDocument(p)) {
                store.remove(p.key, p.number);
                continue;
            }
            store.update(p);
            authorised.push_back(p);
        } else {
            // The number went to another voucher: this request was refused.
            store.remove(p.key, p.number);
        }
    }
    co_return authorised;
}

CaeResult ArcaService::Impl::adopt(const PendingVoucher& p, const data::BusinessProfile& profile) const {
    CaeResult out;
    out.success = true;
    out.cae = p.cae;
    const QDate due = detail::dateOf8(p.caeDueDate).value_or(QDate());
    out.caeDueDate = Instant::fromLocal(due.year(), due.month(), due.day());
    out.voucherNumber = p.number;
    out.voucherDate = detail::dateOf8(p.date).value_or(now().toLocal().date());
    FiscalQrData qr;
    qr.date = out.voucherDate;
    qr.cuit = detail::cuitOf(profile);
    qr.pointOfSale = p.pointOfSale;
    qr.voucherType = p.voucherType;
    qr.voucherNumber = p.number;
    qr.total = p.total;
    qr.documentType = p.documentType;
    qr.documentNumber = p.documentNumber;
    qr.cae = p.cae;
    out.qrUrl = fiscalQrUrl(options_.endpoints.qrBase, qr);
    out.kept = true;
    return out;
}

}  // namespace bk::invoicing
