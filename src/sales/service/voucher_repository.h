#pragma once

// Store-credit vouchers issued at the counter for returned goods. Codes are
// short and printed, so a new code that is already taken is drawn again
// rather than failing the return that issues it.

#include <functional>
#include <memory>
#include <optional>

#include "data/voucher.h"
#include "platform/core/instant.h"
#include "platform/state/change_notes.h"
#include "platform/state/providers.h"

namespace bk::sales {

inline const QString kVoucherSyncReason = QStringLiteral("vale emitido");
inline const QString kVoucherCodeExhaustedText =
    QStringLiteral("No se pudo generar un código de voucher libre. Intentá de nuevo.");

// Draws a new voucher code ("VCH-" + 8 hex digits by default).
using VoucherCodeGenerator = std::function<QString()>;

struct VoucherIssue {
    std::optional<int64_t> clientId;
    std::optional<QString> clientName;
    int64_t saleIdOrigin = 0;
    double amount = 0;
};

class VoucherRepository {
public:
    explicit VoucherRepository(store::Database& db, const Clock& clock = SystemClock::instance(),
                               state::ChangeNotes& notes = state::ChangeNotes::instance(),
                               VoucherCodeGenerator newCode = {});

    // Stores a new unused voucher for the whole amount, valid 30 days from
    // now, in a write transaction of its own; then asks for a sync.
    data::Voucher issueVoucher(std::optional<int64_t> clientId, std::optional<QString> clientName,
                               int64_t saleIdOrigin, double amount);

    // The voucher of issueVoucher, stored inside the caller's write
    // transaction; no sync request (the caller sends it after the commit).
    data::Voucher storeNewVoucher(const VoucherIssue& issue);

private:
    QString freeCode() const;

    store::Database& db_;
    const Clock& clock_;
    state::ChangeNotes& notes_;
    VoucherCodeGenerator newCode_;
};

// voucherRepositoryProvider: built over the open database on first use.
class VoucherProviders {
public:
    explicit VoucherProviders(state::AppScope& scope);
    VoucherRepository& repository();

private:
    std::unique_ptr<VoucherRepository> repository_;
};

}  // namespace bk::sales
