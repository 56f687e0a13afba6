/*
 * Describes the stored form of a card coupon and offers two query steps on its operation date.
 * Each step takes a query and returns it extended, so a caller can chain the filter and the sort.
 */
#include "data/card_transaction.h"

namespace bk::data {

using namespace store;

const RecordSchema<CardTransaction>& CardTransaction::schema() {
    using C = CardTransaction;
    // Both query steps below name transactionDate as text, so renaming that property here means
    // changing them too.
    static const RecordSchema<C> s("CardTransaction", 7526698676185230725LL, {
        prop("actualSettlementDate", &C::actualSettlementDate),
        prop("authorizationCode", &C::authorizationCode),
        prop("cardBrand", &C::cardBrand),
        prop("cardType", &C::cardType),
        prop("clientId", &C::clientId),
        prop("clientName", &C::clientName),
        prop("commissionAmount", &C::commissionAmount),
        prop("commissionRate", &C::commissionRate),
        prop("estimatedSettlementDate", &C::estimatedSettlementDate),
        prop("grossAmount", &C::grossAmount),
        prop("installments", &C::installments),
        prop("netAmount", &C::netAmount),
        prop("notes", &C::notes),
        prop("saleId", &C::saleId),
        prop("status", &C::status),
        prop("taxWithholdingAmount", &C::taxWithholdingAmount),
        prop("terminalName", &C::terminalName),
        prop("transactionDate", &C::transactionDate, Queried),
    });
    return s;
}

Query<CardTransaction> sortCardTransactionsByDateDesc(Query<CardTransaction> q) {
    return q.sortBy(QStringLiteral("transactionDate"), SortOrder::desc);
}

// Strict comparison: a coupon operated exactly at the moment is left out, so a period that must
// include its first instant needs an earlier bound.
Query<CardTransaction> cardTransactionsAfter(Query<CardTransaction> q, Instant moment) {
    return q.filter(QueryCondition::greaterThan(QStringLiteral("transactionDate"), moment));
}

}  // namespace bk::data
