/*
 * Stores cash shifts and finds them by state. The small steps, one filter on status and two sorts,
 * are combined into the three questions callers ask: which shifts are open, which one closed last,
 * and what the closed history is. Two of the answers are queries; only lastClosedShift fetches a
 * record itself.
 */
#include "data/cash_register.h"

namespace bk::data {

using namespace store;

const RecordSchema<CashRegister>& CashRegister::schema() {
    using C = CashRegister;
    // The status index is not unique, since many shifts share CLOSED. terminalId joined the schema
    // later, so older shifts have none and readers must accept null.
    static const RecordSchema<C> s("CashRegister", 8604440459258129516LL, {
        prop("closedAt", &C::closedAt, Queried),
        prop("closedBy", &C::closedBy),
        prop("difference", &C::difference),
        prop("finalExpectedAmount", &C::finalExpectedAmount),
        prop("finalRealAmount", &C::finalRealAmount),
        prop("initialAmount", &C::initialAmount),
        prop("notes", &C::notes),
        prop("openedAt", &C::openedAt, Queried),
        prop("openedBy", &C::openedBy),
        prop("status", &C::status, Queried),
        addedLater(1, prop("terminalId", &C::terminalId)),
    }, {IndexSchema::hash("status", -107785170620420283LL, false)});
    return s;
}

Query<CashRegister> cashRegisterStatusIs(Query<CashRegister> q, const QString& status) {
    return q.filter(QueryCondition::equalTo(QStringLiteral("status"), status, true));
}

Query<CashRegister> sortCashRegistersByOpenedAtDesc(Query<CashRegister> q) {
    return q.sortBy(QStringLiteral("openedAt"), SortOrder::desc);
}

Query<CashRegister> sortCashRegistersByClosedAtDesc(Query<CashRegister> q) {
    return q.sortBy(QStringLiteral("closedAt"), SortOrder::desc);
}

Query<CashRegister> openShifts(Database& db) {
    auto q = cashRegisterStatusIs(cashRegisters(db).query(), QString::fromLatin1(cashRegisterOpen));
    return sortCashRegistersByOpenedAtDesc(q);
}

// Sorts by close, unlike closedShiftHistory, which sorts by opening. With one shift from 8:00 to
// 20:00 and another from 12:00 to 16:00, this returns the first while the history lists the second
// on top. Gives no value when no shift was closed yet.
std::optional<CashRegister> lastClosedShift(Database& db) {
    auto q = cashRegisterStatusIs(cashRegisters(db).query(), QString::fromLatin1(cashRegisterClosed));
    return sortCashRegistersByClosedAtDesc(q).findFirst();
}

Query<CashRegister> closedShiftHistory(Database& db) {
    auto q = cashRegisterStatusIs(cashRegisters(db).query(), QString::fromLatin1(cashRegisterClosed));
    return sortCashRegistersByOpenedAtDesc(q);
}

}  // namespace bk::data
