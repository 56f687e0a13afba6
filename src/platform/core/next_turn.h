#pragma once

#include <chrono>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

namespace bk {

// Lets the event loop take a turn (paint, input, other work) before the
// caller goes on.
inline QCoro::Task<void> nextTurn() { co_await QCoro::sleepFor(std::chrono::milliseconds(0)); }

}  // namespace bk
