#pragma once

// A lock for coroutines on one event loop: `auto guard = co_await m.lock();`
// waits without blocking the loop; the guard releases it. Waiters are resumed
// in arrival order, from the event loop rather than from inside the release.

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <deque>

namespace bk::invoicing {

class AsyncMutex {
public:
    class Guard {
    public:
        explicit Guard(AsyncMutex* m) : m_(m) {}
        Guard(Guard&& o) noexcept : m_(o.m_) { o.m_ = nullptr; }
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        ~Guard() {
            if (m_) m_->unlock();
        }

    private:
        AsyncMutex* m_;
    };

    struct Awaiter {
        AsyncMutex& m;
        bool await_ready() noexcept {
            if (m.locked_) return false;
            m.locked_ = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> h) { m.waiters_.push_back(h); }
        Guard await_resume() noexcept { return Guard(&m); }
    };

    Awaiter lock() { return Awaiter{*this}; }
    bool isLocked() const { return locked_; }

private:
    void unlock() {
        if (waiters_.empty()) {
            locked_ = false;
            return;
        }
        // The lock passes straight to the next waiter.
        auto next = waiters_.front();
        waiters_.pop_front();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
    }

    bool locked_ = false;
    std::deque<std::coroutine_handle<>> waiters_;
};

}  // namespace bk::invoicing
