/*
 * Stores store-credit vouchers under a code that no stored voucher holds yet. issueVoucher wraps
 * storeNewVoucher in a write of its own and names the sync reason, while a caller already inside a
 * transaction calls storeNewVoucher directly. Both paths draw the code through freeCode in that
 * same write, just before the put. The constructor falls back to data::newVoucherCode when it gets
 * an empty generator.
 */
#include "sales/service/voucher_repository.h"

#include "data/database_service.h"
#include "platform/core/errors.h"
#include "platform/core/ids.h"

namespace bk::sales {

namespace {
// A clash is already unlikely (8 hex digits); a few draws are plenty.
constexpr int kCodeDraws = 20;
}  // namespace

VoucherRepository::VoucherRepository(store::Database& db, const Clock& clock, state::ChangeNotes& notes,
                                     VoucherCodeGenerator newCode)
    : db_(db),
      clock_(clock),
      notes_(notes),
      newCode_(newCode ? std::move(newCode) : VoucherCodeGenerator(data::newVoucherCode)) {
    notes_.follow(db_);
}

QString VoucherRepository::freeCode() const {
    // Checked before the put: a unique index clash would roll back the
    // caller's whole transaction. Deleted vouchers keep their codes too.
    for (int i = 0; i < kCodeDraws; ++i) {
        const QString code = newCode_();
        if (!data::voucherWithCode(data::vouchers(db_).query(), code).findFirst()) return code;
    }
    // Reached after 20 taken codes in a row; it leaves storeNewVoucher before the put, so no
    // voucher is stored.
    throw AppError(kVoucherCodeExhaustedText);
}

data::Voucher VoucherRepository::storeNewVoucher(const VoucherIssue& issue) {
    // One clock reading serves the issue date, the expiry and the last update, so the validity
    // counts exactly from the stored issue date.
    const Instant now = clock_.now();
    data::Voucher v;
    v.code = freeCode();
    v.amount = issue.amount;
    v.remainingAmount = issue.amount;
    v.issueDate = now;
    v.expiryDate = data::voucherExpiryDate(now);
    v.isUsed = false;
    v.clientId = issue.clientId;
    v.clientName = issue.clientName;
    v.saleIdOrigin = issue.saleIdOrigin;
    v.syncId = newId();
    v.isSynced = false;
    v.isDeleted = false;
    v.lastUpdated = now;
    data::vouchers(db_).put(v);
    return v;
}

data::Voucher VoucherRepository::issueVoucher(std::optional<int64_t> clientId, std::optional<QString> clientName,
                                              int64_t saleIdOrigin, double amount) {
    const VoucherIssue issue{std::move(clientId), std::move(clientName), saleIdOrigin, amount};
    data::Voucher v = db_.write({kVoucherSyncReason}, [&] { return storeNewVoucher(issue); });
    return v;
}

VoucherProviders::VoucherProviders(state::AppScope&) {}

VoucherRepository& VoucherProviders::repository() {
    if (!repository_) repository_ = std::make_unique<VoucherRepository>(data::database());
    return *repository_;
}

}  // namespace bk::sales
