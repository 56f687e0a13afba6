/*
 * Describes how an expense is stored and builds the queries that read expenses back. The two
 * functions that take a database start from the whole collection and pass it through the two that
 * take a query, so a change to the time limit or the ordering reaches both forms.
 */
#include "data/operating_expense.h"

#include "data/query_steps.h"

namespace bk::data {

using namespace store;

const RecordSchema<OperatingExpense>& OperatingExpense::schema() {
    using E = OperatingExpense;
    static const RecordSchema<E> s("OperatingExpense", 4290474452177071913LL, {
        prop("amount", &E::amount),
        prop("category", &E::category),
        prop("date", &E::date, Queried),
        prop("description", &E::description),
        prop("notes", &E::notes),
        prop("paidFromCashRegister", &E::paidFromCashRegister),
        prop("paymentMethod", &E::paymentMethod),
        prop("receiptNumber", &E::receiptNumber),
        addedLater(1, prop("terminalId", &E::terminalId)),
    });
    return s;
}

// With a moment of 09:00, an expense dated 09:00 is kept and one dated 08:59 is not.
Query<OperatingExpense> expensesSince(Query<OperatingExpense> q, Instant moment) {
    return q.filter(QueryCondition::greaterThan(QStringLiteral("date"), moment, true));
}

Query<OperatingExpense> sortExpensesByDateDesc(Query<OperatingExpense> q) {
    return sortByDateDesc(std::move(q));
}

// There is no upper bound: for a shift that has already ended, later expenses are returned too.
Query<OperatingExpense> shiftExpenses(Database& db, Instant shiftStart) {
    return expensesSince(operatingExpenses(db).query(), shiftStart);
}

Query<OperatingExpense> allExpensesByDateDesc(Database& db) {
    return sortExpensesByDateDesc(operatingExpenses(db).query());
}

}  // namespace bk::data
