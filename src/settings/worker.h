#pragma once

// Runs a function on a worker thread and awaits it without blocking the
// event loop. Its exception, of whatever type, is raised again in the caller
// (QtConcurrent alone would turn it into QUnhandledException).
//
// GCC 12 destroys some temporaries of a co_await expression twice, so every
// lambda and task here and in the callers is a named local before it is
// awaited.

#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <type_traits>

namespace bk::settings {

template <class F>
auto onWorker(F f) -> QCoro::Task<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<T>) {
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
        struct Outcome {
            std::optional<T> value;
            std::exception_ptr error;
        };
        // The future hands out copies of its result: a pointer to the
        // outcome, so a big result is moved to the caller, never copied on
        // the awaiting (UI) thread.
        auto job = [f = std::move(f)]() mutable {
            auto o = std::make_shared<Outcome>();
            try {
                o->value.emplace(f());
            } catch (...) {
                o->error = std::current_exception();
            }
            return o;
        };
        QFuture<std::shared_ptr<Outcome>> future = QtConcurrent::run(std::move(job));
        std::shared_ptr<Outcome> out = co_await future;
        if (out->error) std::rethrow_exception(out->error);
        co_return std::move(*out->value);
    }
}

}  // namespace bk::settings
