/*
 * Each function turns the stored double into whole-cent Money first, then compares or adds, so
 * leftovers of double arithmetic never reach a result.
 */
#include "data/balance.h"

#include <algorithm>

namespace bk::data {

Money balanceOf(double stored) { return Money::fromAmount(stored); }

bool owesSomething(double stored) { return balanceOf(stored) > Money(); }

double changedBalance(double stored, Money change) {
    // Owing 10.00 and moved by -12.50 gives 0, not -2.50: the excess is dropped.
    return std::max(Money(), balanceOf(stored) + change).amount();
}

double changedCarrierBalance(double stored, Money change) { return (balanceOf(stored) + change).amount(); }

}  // namespace bk::data
