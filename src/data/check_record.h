#pragma once

// A paper cheque the shop holds or has issued, with its state in the
// cheque portfolio.

#include <optional>

#include "platform/store/database.h"

namespace bk::data {

// Stored as a byte: thirdParty 0, own 1.
enum class CheckType : uint8_t { thirdParty, own };

// Stored as a byte: inPortfolio 0 ... bounced 4.
enum class CheckStatus : uint8_t { inPortfolio, deposited, cleared, transferredToSupplier, bounced };

// Generic text forms, "CheckType.thirdParty" and so on.
QString toString(CheckType type);
QString toString(CheckStatus status);

// What the screens show for each value.
QString checkTypeLabel(CheckType type);
QString checkStatusLabel(CheckStatus status);

struct CheckRecord {
    int64_t id = store::autoIncrementId;

    double amount = 0;  // every writer sets it
    QString bank;         // every writer sets it
    QString checkNumber;  // every writer sets it
    CheckType checkType = CheckType::thirdParty;  // every writer sets it
    std::optional<int64_t> clientId;
    std::optional<QString> clientName;
    Instant issueDate;  // every writer sets it
    std::optional<QString> issuerCuit;
    QString issuerName;  // every writer sets it
    std::optional<double> netAmount;
    std::optional<QString> notes;
    Instant paymentDate;  // every writer sets it
    std::optional<QString> recipientSupplierName;
    std::optional<QString> rejectionReason;
    std::optional<int64_t> saleId;
    CheckStatus status = CheckStatus::inPortfolio;  // every writer sets it
    std::optional<Instant> statusUpdatedAt;
    std::optional<int64_t> supplierId;
    std::optional<double> taxAmount;
    std::optional<double> taxRate;

    static const store::RecordSchema<CheckRecord>& schema();
};

inline store::Collection<CheckRecord> checkRecords(store::Database& db) { return db.collection<CheckRecord>(); }

// Latest payment date first.
store::Query<CheckRecord> sortChequesByPaymentDateDesc(store::Query<CheckRecord> q);
// Earliest payment date first.
store::Query<CheckRecord> sortChequesByPaymentDateAsc(store::Query<CheckRecord> q);
// Recorded strictly after the moment.
store::Query<CheckRecord> chequesIssuedAfter(store::Query<CheckRecord> q, Instant moment);

}  // namespace bk::data
