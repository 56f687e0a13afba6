#pragma once

// One-shot timers behind an interface, so debounces can be tested by moving
// a fake clock instead of waiting.

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>

namespace bk::state {

class Scheduler {
public:
    virtual ~Scheduler() = default;
    // Runs `f` once after `ms`; returns a handle for cancel().
    virtual int start(int ms, std::function<void()> f) = 0;
    virtual void cancel(int handle) = 0;
};

class QtScheduler final : public Scheduler {
public:
    int start(int ms, std::function<void()> f) override;
    void cancel(int handle) override;
    static QtScheduler& instance();

private:
    int next_ = 1;
    std::map<int, QTimer*> timers_;
};

class FakeScheduler final : public Scheduler {
public:
    int start(int ms, std::function<void()> f) override;
    void cancel(int handle) override;
    // Moves time forward, firing due timers in order.
    void advance(int ms);
    int64_t now() const { return now_; }

private:
    struct Pending {
        int64_t due;
        std::function<void()> f;
    };
    int64_t now_ = 0;
    int next_ = 1;
    std::map<int, Pending> pending_;
};

// Restarts its timer on every trigger; fires once after the last trigger.
class Debouncer {
public:
    Debouncer(Scheduler& scheduler, int ms, std::function<void()> fire)
        : scheduler_(scheduler), ms_(ms), fire_(std::move(fire)) {}
    ~Debouncer() { cancel(); }
    void trigger();
    void fireNow();
    void cancel();
    bool pending() const { return handle_ != 0; }

private:
    Scheduler& scheduler_;
    int ms_;
    std::function<void()> fire_;
    int handle_ = 0;
};

}  // namespace bk::state
