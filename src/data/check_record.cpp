/*
 * Gives cheques their stored form, their texts and their query steps. Type and state are enums
 * kept as bytes by the schema; toString gives a fixed technical text for them and the label
 * functions a Spanish one for the screens. The query steps extend the query they receive: the
 * sorts work on the payment date, the filter on the issue date.
 */
#include "data/check_record.h"

namespace bk::data {

using namespace store;

QString toString(CheckType type) {
    switch (type) {
        case CheckType::thirdParty: return QStringLiteral("CheckType.thirdParty");
        case CheckType::own: return QStringLiteral("CheckType.own");
    }
    // Reached only by a byte that matches no enumerator, which an enum with a fixed underlying
    // type can hold. It falls back to the member's default, thirdParty.
    return QStringLiteral("CheckType.thirdParty");
}

// The switch has no default case, so compilers that check enum switches can warn when a new state
// is missing here. A value such as 9 matches no case and reads as inPortfolio.
QString toString(CheckStatus status) {
    switch (status) {
        case CheckStatus::inPortfolio: return QStringLiteral("CheckStatus.inPortfolio");
        case CheckStatus::deposited: return QStringLiteral("CheckStatus.deposited");
        case CheckStatus::cleared: return QStringLiteral("CheckStatus.cleared");
        case CheckStatus::transferredToSupplier: return QStringLiteral("CheckStatus.transferredToSupplier");
        case CheckStatus::bounced: return QStringLiteral("CheckStatus.bounced");
    }
    return QStringLiteral("CheckStatus.inPortfolio");
}

QString checkTypeLabel(CheckType type) {
    switch (type) {
        case CheckType::thirdParty: return QStringLiteral("De Terceros");
        case CheckType::own: return QStringLiteral("Propio");
    }
    return QStringLiteral("De Terceros");
}

// A new state needs its text here too; without a case it would be shown as "En Cartera", as if the
// shop still held the cheque.
QString checkStatusLabel(CheckStatus status) {
    switch (status) {
        case CheckStatus::inPortfolio: return QStringLiteral("En Cartera");
        case CheckStatus::deposited: return QStringLiteral("Depositado en Banco");
        case CheckStatus::cleared: return QStringLiteral("Cobrado / Acreditado");
        case CheckStatus::transferredToSupplier: return QStringLiteral("Entregado a Proveedor");
        case CheckStatus::bounced: return QStringLiteral("Rechazado (Sin Fondos)");
    }
    return QStringLiteral("En Cartera");
}

const RecordSchema<CheckRecord>& CheckRecord::schema() {
    using C = CheckRecord;
    // The numbers in the two enum lists are the stored bytes and follow the declaration order, so
    // bounced, the fifth state, is 4. Renumbering would make cheques already stored read as
    // another state; a new value belongs at the end of both the enum and its list.
    static const RecordSchema<C> s("CheckRecord", 4047719908294826497LL, {
        prop("amount", &C::amount),
        prop("bank", &C::bank),
        prop("checkNumber", &C::checkNumber),
        enumProp("checkType", &C::checkType, {{"thirdParty", 0}, {"own", 1}}),
        prop("clientId", &C::clientId),
        prop("clientName", &C::clientName),
        prop("issueDate", &C::issueDate),
        prop("issuerCuit", &C::issuerCuit),
        prop("issuerName", &C::issuerName),
        prop("netAmount", &C::netAmount),
        prop("notes", &C::notes),
        prop("paymentDate", &C::paymentDate, Queried),
        prop("recipientSupplierName", &C::recipientSupplierName),
        prop("rejectionReason", &C::rejectionReason),
        prop("saleId", &C::saleId),
        enumProp("status", &C::status,
                 {{"inPortfolio", 0}, {"deposited", 1}, {"cleared", 2}, {"transferredToSupplier", 3},
                  {"bounced", 4}}),
        prop("statusUpdatedAt", &C::statusUpdatedAt),
        prop("supplierId", &C::supplierId),
        prop("taxAmount", &C::taxAmount),
        prop("taxRate", &C::taxRate),
    });
    return s;
}

Query<CheckRecord> sortChequesByPaymentDateDesc(Query<CheckRecord> q) {
    return q.sortBy(QStringLiteral("paymentDate"), SortOrder::desc);
}

Query<CheckRecord> sortChequesByPaymentDateAsc(Query<CheckRecord> q) {
    return q.sortBy(QStringLiteral("paymentDate"), SortOrder::asc);
}

// Compares the issue date, not the payment date the sorts use. For a moment of 15 March, a cheque
// issued on 1 March and payable on 30 June is left out.
Query<CheckRecord> chequesIssuedAfter(Query<CheckRecord> q, Instant moment) {
    return q.filter(QueryCondition::greaterThan(QStringLiteral("issueDate"), moment));
}

}  // namespace bk::data
