/*
 * Runs one-shot callbacks by integer handle, on Qt timers or on a clock moved by hand, and builds
 * a debounce on top. Each scheduler keeps a map from handle to waiting callback and drops the
 * entry before calling it. Handles start at 1, which leaves 0 free as the debouncer's mark for
 * nothing pending.
 */
#include "platform/state/scheduler.h"

#include <QCoreApplication>

namespace bk::state {

int QtScheduler::start(int ms, std::function<void()> f) {
    const int id = next_++;
    auto* t = new QTimer();
    t->setSingleShot(true);
    QObject::connect(t, &QTimer::timeout, t, [this, id, f = std::move(f)] {
        auto it = timers_.find(id);
        if (it != timers_.end()) {
            // Deletion is deferred because the timer is still emitting and owns this closure, `f`
            // included.
            it->second->deleteLater();
            timers_.erase(it);
        }
        f();
    });
    timers_[id] = t;
    t->start(ms);
    return id;
}

void QtScheduler::cancel(int handle) {
    auto it = timers_.find(handle);
    if (it == timers_.end()) return;
    QTimer* timer = it->second;
    timers_.erase(it);
    timer->stop();
    // Once the application is gone (a feed torn down at exit) no event loop
    // would ever carry out a later delete.
    if (QCoreApplication::instance()) timer->deleteLater();
    else delete timer;
}

QtScheduler& QtScheduler::instance() {
    static QtScheduler s;
    return s;
}

int FakeScheduler::start(int ms, std::function<void()> f) {
    const int id = next_++;
    pending_[id] = Pending{now_ + ms, std::move(f)};
    return id;
}

void FakeScheduler::cancel(int handle) { pending_.erase(handle); }

void FakeScheduler::advance(int ms) {
    const int64_t end = now_ + ms;
    for (;;) {
        auto due = pending_.end();
        for (auto it = pending_.begin(); it != pending_.end(); ++it)
            if (it->second.due <= end && (due == pending_.end() || it->second.due < due->second.due))
                due = it;
        if (due == pending_.end()) break;
        now_ = due->second.due;
        // Moved out and erased first, so `f` may start or cancel timers; one it starts within
        // `end` also fires in this call.
        auto f = std::move(due->second.f);
        pending_.erase(due);
        f();
    }
    now_ = end;
}

void Debouncer::trigger() {
    cancel();
    handle_ = scheduler_.start(ms_, [this] {
        // Cleared first, so `fire_` may trigger again.
        handle_ = 0;
        fire_();
    });
}

void Debouncer::fireNow() {
    cancel();
    fire_();
}

void Debouncer::cancel() {
    if (handle_) scheduler_.cancel(handle_);
    handle_ = 0;
}

}  // namespace bk::state
