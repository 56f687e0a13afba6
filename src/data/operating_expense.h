#pragma once

// One outgoing payment that is not a purchase: an operating expense or a
// withdrawal of cash from the drawer. Never changed once stored.

#include <optional>

#include "platform/store/database.h"

namespace bk::data {

struct OperatingExpense {
    int64_t id = store::autoIncrementId;

    double amount = 0;     // every writer sets it
    QString category;      // every writer sets it
    Instant date;          // every writer sets it
    QString description;   // every writer sets it
    std::optional<QString> notes;
    bool paidFromCashRegister = true;
    QString paymentMethod;  // every writer sets it
    std::optional<QString> receiptNumber;
    // The terminal whose drawer paid it; none on records from before (this terminal's).
    std::optional<QString> terminalId;

    static const store::RecordSchema<OperatingExpense>& schema();
};

inline store::Collection<OperatingExpense> operatingExpenses(store::Database& db) { return db.collection<OperatingExpense>(); }

// `date` at or after the moment (the moment itself included).
store::Query<OperatingExpense> expensesSince(store::Query<OperatingExpense> q, Instant moment);
// Latest expense first.
store::Query<OperatingExpense> sortExpensesByDateDesc(store::Query<OperatingExpense> q);

// The expenses of a shift that started at `shiftStart`, unordered.
store::Query<OperatingExpense> shiftExpenses(store::Database& db, Instant shiftStart);
// Every expense, latest first.
store::Query<OperatingExpense> allExpensesByDateDesc(store::Database& db);

}  // namespace bk::data
