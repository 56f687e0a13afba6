#pragma once

// Whether everything electronic invoicing needs is in place, on this
// computer and at the agency, for one business profile: a fixed sequence of
// checks that stores nothing, and its plain-text diagnosis. Authorised
// vouchers that no sale took, and requests ARCA never answered, come first,
// so they are seen and recorded.

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "data/business_profile.h"
#include "invoicing/arca_service.h"

namespace bk::invoicing {

// Preference key: one text per authorised voucher whose sale could not be
// stored, oldest first ("<date> | <voucher> | total <amount> | <error>").
inline constexpr const char* kCaeRecoveryJournalKey = "cae_recovery_journal";

enum class ArcaCheckStatus { ok, fail, warning, skipped };

// An authorised voucher without a stored sale, as one line of the report.
struct UnsavedVoucher {
    QString text;
    // Where it is kept: an entry of the journal, or a voucher the ARCA client holds.
    std::optional<QString> journalEntry;
    std::optional<VoucherWithoutSale> kept;
};

struct ArcaCheckItem {
    QString title;
    ArcaCheckStatus status = ArcaCheckStatus::ok;
    QString detail;
    std::optional<QString> fixHint;
    // Only for the item of authorised vouchers without a sale: one per line of `detail`.
    std::vector<UnsavedVoucher> vouchers;
};

struct ArcaCheckReport {
    std::vector<ArcaCheckItem> checks;
    bool isReady() const;
};

inline const QString kUnsavedVouchersTitle = QStringLiteral("Comprobantes autorizados sin venta guardada");
inline const QString kUnansweredRequestsTitle = QStringLiteral("Pedidos a ARCA sin respuesta");
inline const QString kSetAsideFilesTitle = QStringLiteral("Registros de facturación dañados");

inline const QString kUnsavedSetupTitle = QStringLiteral("Configuración sin guardar");

// The check is made on the values on screen, but invoicing reads `stored`:
// a failed item naming each value invoicing would find otherwise, none when
// they agree.
std::optional<ArcaCheckItem> unsavedSetupCheck(const data::BusinessProfile& checked,
                                               const data::BusinessProfile& stored);

// The tag of a status in the diagnosis ("OK", "FALTA", "AVISO", "SALTADO").
QString statusTag(ArcaCheckStatus status);
QString formatArcaDiagnosis(const ArcaCheckReport& report);

// The authorised vouchers no sale took: the journal's, then the client's;
// a journal entry whose CAE a stored document or a kept voucher carries is
// left out.
std::vector<UnsavedVoucher> unsavedVouchers(const ArcaService& service);
// One line of the report per request whose answer is still unknown.
QString unansweredLine(const UnansweredRequest& request);

// Forgets one once it was recorded by hand (a kept voucher with its journal
// entries); false when it was already gone. Raises AppError when the
// journal cannot be written.
bool removeUnsavedVoucher(const ArcaService& service, const UnsavedVoucher& voucher);

class ArcaDiagnostics {
public:
    ArcaDiagnostics();
    explicit ArcaDiagnostics(ArcaService service);

    // The agency's failures become items; any other failure reaches the caller.
    QCoro::Task<ArcaCheckReport> runArcaChecks(data::BusinessProfile profile);

    const ArcaService& service() const { return service_; }

private:
    ArcaService service_;
};

}  // namespace bk::invoicing
