#pragma once

// One card payment coupon: the amount charged, the processor's commission
// and the net amount it credits to the shop, with the expected and actual
// dates of that credit.

#include <optional>

#include "platform/store/database.h"

namespace bk::data {

// The two values of CardTransaction::status, lower case exactly.
inline constexpr char cardTransactionPending[] = "pending";
inline constexpr char cardTransactionSettled[] = "settled";

struct CardTransaction {
    int64_t id = store::autoIncrementId;

    std::optional<Instant> actualSettlementDate;
    std::optional<QString> authorizationCode;
    QString cardBrand;  // every writer sets it
    QString cardType;   // every writer sets it: "Débito" or "Crédito"
    std::optional<int64_t> clientId;
    std::optional<QString> clientName;
    double commissionAmount = 0;
    double commissionRate = 0;
    Instant estimatedSettlementDate;  // every writer sets it
    double grossAmount = 0;           // every writer sets it
    int64_t installments = 1;
    double netAmount = 0;  // every writer sets it
    std::optional<QString> notes;
    std::optional<int64_t> saleId;
    QString status = QString::fromLatin1(cardTransactionPending);
    double taxWithholdingAmount = 0;
    std::optional<QString> terminalName;
    Instant transactionDate;  // every writer sets it

    static const store::RecordSchema<CardTransaction>& schema();
};

inline store::Collection<CardTransaction> cardTransactions(store::Database& db) { return db.collection<CardTransaction>(); }

// Latest operation first.
store::Query<CardTransaction> sortCardTransactionsByDateDesc(store::Query<CardTransaction> q);
// Operated strictly after the moment.
store::Query<CardTransaction> cardTransactionsAfter(store::Query<CardTransaction> q, Instant moment);

}  // namespace bk::data
