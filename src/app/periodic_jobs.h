#pragma once

// Background work that runs while the main shell is open. Subsystems add
// their jobs (and services with their own timers, such as the sync engine)
// from their install functions; the shell starts a PeriodicJobRunner when it
// opens and destroys it at log-out.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

#include "platform/state/scheduler.h"

namespace bk::app {

struct PeriodicJob {
    // Also the log text of a failure: "Error in <name>: <error>".
    QString name;
    int intervalMs = 0;
    std::function<QCoro::Task<void>()> run;
};

// A service started when the shell opens and stopped when it closes.
struct ShellService {
    QString name;
    std::function<void()> start;
    std::function<void()> stop;
};

class PeriodicJobs {
public:
    static PeriodicJobs& instance();

    void add(PeriodicJob job);
    void addService(ShellService service);
    const std::vector<PeriodicJob>& jobs() const { return jobs_; }
    const std::vector<ShellService>& services() const { return services_; }
    void clear();

private:
    std::vector<PeriodicJob> jobs_;
    std::vector<ShellService> services_;
};

// Runs each job every interval; the first run comes one interval after
// start(). A tick that finds the previous run of the same job still going is
// skipped: two overlapping runs could import the same web orders twice. A
// run's failure is logged and swallowed; the timer keeps going.
class PeriodicJobRunner : public QObject {
    Q_OBJECT
public:
    PeriodicJobRunner(std::vector<PeriodicJob> jobs, std::vector<ShellService> services,
                      state::Scheduler& scheduler, QObject* parent = nullptr);
    // From the registry, on real timers.
    explicit PeriodicJobRunner(QObject* parent = nullptr);
    ~PeriodicJobRunner() override;

    // Starts the services in order, then the job timers. Idempotent.
    void start();
    // Cancels the timers, then stops the services. A run in flight finishes
    // on its own; nothing is scheduled after it.
    void stop();
    bool isStarted() const { return started_; }

    // Whether the job's last run is still going.
    bool isRunning(const QString& name) const;

private:
    struct Slot {
        PeriodicJob job;
        int timer = 0;
        // Shared with the run in flight, which may outlive the runner.
        std::shared_ptr<bool> running = std::make_shared<bool>(false);
    };

    void arm(Slot& slot);
    void tick(Slot& slot);

    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<ShellService> services_;
    state::Scheduler& scheduler_;
    bool started_ = false;
};

}  // namespace bk::app
