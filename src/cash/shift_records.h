#pragma once

// What the cash register screen looks up about the open shift beside its
// totals: the drawer's withdrawals and expenses with their sums, and the card
// coupons and cheques recorded since the register was opened.

#include <vector>

#include "data/card_transaction.h"
#include "data/check_record.h"
#include "data/operating_expense.h"
#include "platform/core/instant.h"
#include "sync/terminal.h"

namespace bk::cash {

struct ShiftEgresses {
    std::vector<data::OperatingExpense> egresses;  // newest first
    double expenses = 0;
    double withdrawals = 0;
    double total() const { return expenses + withdrawals; }
};

// The drawer egresses `owner` made (under any identity it had) dated at or
// after the shift start, each summed as a withdrawal or an expense by its
// category, as the shift totals count them.
ShiftEgresses shiftDrawerEgresses(store::Database& db, Instant shiftStart, const sync::TerminalIdentity& owner);

// Coupons operated strictly after the register's opening, newest first.
std::vector<data::CardTransaction> shiftCardCoupons(store::Database& db, Instant openedAt);
// Cheques recorded strictly after the register's opening, earliest due date first.
std::vector<data::CheckRecord> shiftCheques(store::Database& db, Instant openedAt);

// What a cheque leaves once its tax is taken: its net amount, or the amount
// less the tax when no net amount was stored.
double chequeNet(const data::CheckRecord& cheque);

}  // namespace bk::cash
