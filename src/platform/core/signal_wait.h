#pragma once

#include <QObject>
#include <QPointer>
#include <coroutine>

namespace bk {
// Awaits `signal` of `sender`: true when it is emitted, false when the sender
// is destroyed first (it resumes from the sender's destructor, so the caller
// must not touch the sender then). QCoro's own signal wait never resumes for
// a destroyed sender, which leaves the awaiting coroutines suspended for good.
template <class Sender, class Signal>
auto signalOrGone(Sender* sender, Signal signal) {
    struct Awaiter {
        QPointer<Sender> sender;
        Signal signal;
        bool fired = false;
        QMetaObject::Connection onSignal;
        QMetaObject::Connection onGone;

        bool await_ready() const noexcept { return sender.isNull(); }
        void await_suspend(std::coroutine_handle<> waiting) {
            auto resume = [this, waiting](bool result) {
                QObject::disconnect(onSignal);
                QObject::disconnect(onGone);
                fired = result;
                waiting.resume();
            };
            onSignal = QObject::connect(sender.data(), signal, [resume] { resume(true); });
            onGone = QObject::connect(sender.data(), &QObject::destroyed, [resume] { resume(false); });
        }
        bool await_resume() const noexcept { return fired; }
    };
    return Awaiter{QPointer<Sender>(sender), signal, false, {}, {}};
}

}  // namespace bk
