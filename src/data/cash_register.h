#pragma once

// One shift of the cash drawer, from its opening float to the close with
// counted and expected cash. No shift is ever deleted, so the collection is
// the history of all shifts.

#include <optional>

#include "platform/store/database.h"

namespace bk::data {

// The two values of CashRegister::status, upper case exactly.
inline constexpr char cashRegisterOpen[] = "OPEN";
inline constexpr char cashRegisterClosed[] = "CLOSED";

struct CashRegister {
    int64_t id = store::autoIncrementId;

    std::optional<Instant> closedAt;
    std::optional<QString> closedBy;
    // Counted minus expected; stays null after an automatic close.
    std::optional<double> difference;
    std::optional<double> finalExpectedAmount;
    std::optional<double> finalRealAmount;
    double initialAmount = 0;  // every writer sets it
    std::optional<QString> notes;
    Instant openedAt;  // every writer sets it
    QString openedBy;  // every writer sets it
    QString status;    // every writer sets it: cashRegisterOpen or cashRegisterClosed
    // The terminal whose drawer it counts; none on shifts from before (this terminal's).
    std::optional<QString> terminalId;

    static const store::RecordSchema<CashRegister>& schema();
};

inline store::Collection<CashRegister> cashRegisters(store::Database& db) { return db.collection<CashRegister>(); }

// `status` equal to the text, case-sensitive.
store::Query<CashRegister> cashRegisterStatusIs(store::Query<CashRegister> q, const QString& status);
// Latest opening first.
store::Query<CashRegister> sortCashRegistersByOpenedAtDesc(store::Query<CashRegister> q);
// Latest close first.
store::Query<CashRegister> sortCashRegistersByClosedAtDesc(store::Query<CashRegister> q);

// The open shifts, latest opening first (normally at most one).
store::Query<CashRegister> openShifts(store::Database& db);
// The closed shift with the latest close, if any.
std::optional<CashRegister> lastClosedShift(store::Database& db);
// Every closed shift, latest opening first.
store::Query<CashRegister> closedShiftHistory(store::Database& db);

}  // namespace bk::data
