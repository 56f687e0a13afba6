#pragma once

// Runs a read on a worker thread and awaits it from the UI thread, so a long
// read (a whole catalogue, a year of records) never stops the screens.
// An exception thrown on the worker reaches the awaiting coroutine.

#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>

namespace bk::state {

template <class F>
auto onWorker(F f) -> QCoro::Task<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    // The function must not refer to anything that may be gone when it
    // ends: the worker runs on even when its awaiter was dropped. Its
    // captures must be trivially destructible: GCC 12 destroys a
    // non-trivial temporary of a co_await expression twice.
    static_assert(std::is_trivially_destructible_v<F>, "capture plain pointers and values");
    // Handed back through a shared pointer: a future's result is a copy,
    // and a copy of a whole catalogue would cost the UI thread what the
    // worker saved it.
    using Out = std::pair<std::optional<R>, std::exception_ptr>;
    std::shared_ptr<Out> out = co_await QtConcurrent::run([f = std::move(f)]() mutable {
        auto r = std::make_shared<Out>();
        try {
            r->first.emplace(f());
        } catch (...) {
            r->second = std::current_exception();
        }
        return r;
    });
    if (out->second) std::rethrow_exception(out->second);
    co_return std::move(*out->first);
}

}  // namespace bk::state
