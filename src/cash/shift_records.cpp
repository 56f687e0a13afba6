/*
 * Reads from the store what was recorded during a shift: drawer egresses with their two sums, card
 * coupons and cheques, narrowed by date before the rows are loaded.
 */
#include "cash/shift_records.h"

#include "cash/shift_totals.h"

namespace bk::cash {

ShiftEgresses shiftDrawerEgresses(store::Database& db, Instant shiftStart, const sync::TerminalIdentity& owner) {
    ShiftEgresses result;
    const auto all = data::sortExpensesByDateDesc(data::expensesSince(data::operatingExpenses(db).query(), shiftStart))
                         .findAll();
    for (const auto& e : all) {
        // Ownership and the drawer test run on the loaded rows. A "Retiro" of 500 and a "Limpieza"
        // of 200 give withdrawals 500 and expenses 200.
        if (!isDrawerEgress(e) || !owner.madeHere(e.terminalId, std::nullopt, e.date)) continue;
        (isWithdrawalCategory(e.category) ? result.withdrawals : result.expenses) += e.amount;
        result.egresses.push_back(e);
    }
    return result;
}

std::vector<data::CardTransaction> shiftCardCoupons(store::Database& db, Instant openedAt) {
    return data::sortCardTransactionsByDateDesc(data::cardTransactionsAfter(data::cardTransactions(db).query(), openedAt))
        .findAll();
}

std::vector<data::CheckRecord> shiftCheques(store::Database& db, Instant openedAt) {
    return data::sortChequesByPaymentDateAsc(data::chequesIssuedAfter(data::checkRecords(db).query(), openedAt))
        .findAll();
}

double chequeNet(const data::CheckRecord& cheque) {
    // Presence is tested, not value, so a stored net of 0 wins. Without one, 1000 less a tax of 12
    // gives 988.
    if (cheque.netAmount) return *cheque.netAmount;
    return cheque.amount - cheque.taxAmount.value_or(0);
}

}  // namespace bk::cash
