/*
 * Runs named background jobs on repeating timers and starts and stops longer-lived services with
 * them. The registry collects both; a runner copies them when it is built, so later additions or
 * clear() do not reach it. Each job cycles through arm(), tick() and runOnce(), with a shared flag
 * marking a run in progress.
 */
#include "app/periodic_jobs.h"

#include <QDebug>

#include "platform/core/errors.h"
#include "platform/system/log_categories.h"

namespace bk::app {

namespace {

// Fire-and-forget: the task keeps itself alive until the job ends.
QCoro::Task<void> runOnce(std::function<QCoro::Task<void>()> job, QString name, std::shared_ptr<bool> running) {
    try {
        // The parameters are taken by value because this frame can outlive the runner and its
        // slot.
        co_await job();
    } catch (const std::exception& e) {
        qCWarning(lcApp).noquote() << name << "failed:" << errorText(e);
    } catch (...) {
        qCWarning(lcApp).noquote() << name << "failed: unknown error";
    }
    *running = false;
}

}  // namespace

PeriodicJobs& PeriodicJobs::instance() {
    static PeriodicJobs registry;
    return registry;
}

void PeriodicJobs::add(PeriodicJob job) { jobs_.push_back(std::move(job)); }

void PeriodicJobs::addService(ShellService service) { services_.push_back(std::move(service)); }

void PeriodicJobs::clear() {
    jobs_.clear();
    services_.clear();
}

PeriodicJobRunner::PeriodicJobRunner(std::vector<PeriodicJob> jobs, std::vector<ShellService> services,
                                     state::Scheduler& scheduler, QObject* parent)
    : QObject(parent), services_(std::move(services)), scheduler_(scheduler) {
    // Timer callbacks keep a Slot's address, so slots live on the heap, where growth of the vector
    // does not move them.
    for (auto& job : jobs) {
        auto slot = std::make_unique<Slot>();
        slot->job = std::move(job);
        slots_.push_back(std::move(slot));
    }
}

PeriodicJobRunner::PeriodicJobRunner(QObject* parent)
    : PeriodicJobRunner(PeriodicJobs::instance().jobs(), PeriodicJobs::instance().services(),
                        state::QtScheduler::instance(), parent) {}

PeriodicJobRunner::~PeriodicJobRunner() { stop(); }

void PeriodicJobRunner::start() {
    if (started_) return;
    started_ = true;
    for (const auto& service : services_) {
        // A service that throws is logged and the next one still starts.
        try {
            if (service.start) service.start();
        } catch (const std::exception& e) {
            qCWarning(lcApp).noquote() << service.name << "failed:" << errorText(e);
        }
    }
    for (auto& slot : slots_) arm(*slot);
}

void PeriodicJobRunner::stop() {
    if (!started_) return;
    started_ = false;
    for (auto& slot : slots_) {
        if (slot->timer) scheduler_.cancel(slot->timer);
        slot->timer = 0;
    }
    for (const auto& service : services_) {
        try {
            if (service.stop) service.stop();
        } catch (const std::exception& e) {
            qCWarning(lcApp).noquote() << service.name << "failed:" << errorText(e);
        }
    }
}

bool PeriodicJobRunner::isRunning(const QString& name) const {
    // With duplicate names, the first slot answers.
    for (const auto& slot : slots_)
        if (slot->job.name == name) return *slot->running;
    return false;
}

void PeriodicJobRunner::arm(Slot& slot) {
    // A job with no positive interval or no function never gets a timer.
    if (slot.job.intervalMs <= 0 || !slot.job.run) return;
    slot.timer = scheduler_.start(slot.job.intervalMs, [this, s = &slot] { tick(*s); });
}

void PeriodicJobRunner::tick(Slot& slot) {
    // The timer has fired, so stop() must not cancel its id.
    slot.timer = 0;
    if (!started_) return;
    // Re-arming comes before the overlap check, so a skipped tick keeps the cycle alive. With a 60
    // s interval and a 150 s run started at 60 s, the ticks at 120 s and 180 s are skipped and the
    // one at 240 s runs.
    arm(slot);
    if (*slot.running) return;
    *slot.running = true;
    runOnce(slot.job.run, slot.job.name, slot.running);
}

}  // namespace bk::app
