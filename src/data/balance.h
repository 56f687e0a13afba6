#pragma once

// The one writer of the balances kept on current accounts: what a client
// owes the shop, what the shop owes a supplier or a carrier. Every road that
// raises or lowers one (sales and returns on account, payments, purchases,
// route fees, pulled rows) goes through changedBalance (clients, suppliers)
// or changedCarrierBalance (carriers), so a debt paid in parts ends at
// exactly 0.

#include "platform/core/money.h"

namespace bk::data {

// A stored balance in cents. A residue under half a cent (what adding
// doubles left in earlier versions) reads as its cents; a value that is not
// a number reads as none.
Money balanceOf(double stored);

// Whether a stored balance holds at least one cent: the one test of a
// party that owes, or is owed.
bool owesSomething(double stored);

// The stored balance moved by `change`, never below 0, as a whole number of
// cents for the record.
double changedBalance(double stored, Money change);

// A carrier's balance moved by `change`, as a whole number of cents and
// with its sign: a carrier may be paid ahead, and the advance (a balance
// below 0) stays until route fees raise it again.
double changedCarrierBalance(double stored, Money change);

}  // namespace bk::data
