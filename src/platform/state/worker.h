#pragma once

// Runs a function on a worker thread and awaits it from the UI thread, so a
// long read or write (a whole catalogue, a year of records, a backup) never
// stops the screens. An exception thrown on the worker, of whatever type,
// reaches the awaiting coroutine (QtConcurrent alone would turn it into
// QUnhandledException). The function must not refer to anything that may
// be gone when it ends: the worker runs on even when its awaiter was dropped.

#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>

namespace bk::state {

// For a function whose captures own strings, lists or pointers. GCC 12
// destroys a non-trivial temporary of a co_await expression twice: the
// caller names the task in a local before awaiting it.
template <class F>
auto onWorkerOwning(F f) -> QCoro::Task<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
        auto job = [f = std::move(f)]() mutable {
            try {
                f();
            } catch (...) {
                return std::current_exception();
            }
            return std::exception_ptr();
        };
        QFuture<std::exception_ptr> future = QtConcurrent::run(std::move(job));
        std::exception_ptr error = co_await future;
        if (error) std::rethrow_exception(error);
    } else {
        // Handed back through a shared pointer: a future's result is a copy,
        // and a copy of a whole catalogue would cost the UI thread what the
        // worker saved it.
        using Out = std::pair<std::optional<R>, std::exception_ptr>;
        auto job = [f = std::move(f)]() mutable {
            auto r = std::make_shared<Out>();
            try {
                r->first.emplace(f());
            } catch (...) {
                r->second = std::current_exception();
            }
            return r;
        };
        QFuture<std::shared_ptr<Out>> future = QtConcurrent::run(std::move(job));
        std::shared_ptr<Out> out = co_await future;
        if (out->second) std::rethrow_exception(out->second);
        co_return std::move(*out->first);
    }
}

// For a function whose captures are trivially destructible (plain pointers
// and values): its task may be awaited where it is made.
template <class F>
auto onWorker(F f) -> QCoro::Task<std::invoke_result_t<F>> {
    static_assert(std::is_trivially_destructible_v<F>, "capture plain pointers and values, or use onWorkerOwning");
    return onWorkerOwning(std::move(f));
}

}  // namespace bk::state
