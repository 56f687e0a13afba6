#pragma once

// What the benchmarks report beside time: resident memory and its peak
// (Linux /proc), and the longest stretch the event loop went without
// turning while a job ran.

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <ctime>

namespace bk::bench {

// A field of /proc/self/status ("VmRSS:", "VmHWM:") in MiB.
inline double statusMiB(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(int(strlen(key))).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

// Resident memory of the process now, in MiB.
inline double residentMiB() { return statusMiB("VmRSS:"); }

// Peak resident memory from here on, as growth over what is resident now.
class PeakGrowth {
public:
    PeakGrowth() {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly)) clear.write("5");  // resets the peak to the present
        base_ = residentMiB();
    }
    double mib() const { return std::max(0.0, statusMiB("VmHWM:") - base_); }

private:
    double base_ = 0;
};

// Fires as often as the event loop lets it and keeps the longest gap
// between two turns: the longest UI-thread stall while it runs.
class StallProbe {
public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            worst_ = std::max(worst_, double(since_.nsecsElapsed()) / 1e6);
            since_.restart();
        });
        since_.start();
        timer_.start();
    }
    // Longest gap in ms, less the timer's own 1 ms.
    double worstMs() const { return std::max(0.0, std::max(worst_, double(since_.nsecsElapsed()) / 1e6) - 1); }

private:
    QTimer timer_;
    QElapsedTimer since_;
    double worst_ = 0;
};

// CPU time of the calling thread from here on, in ms: on the UI thread, the
// work a path asked of it, apart from the time it waited for workers.
class ThreadCpu {
public:
    ThreadCpu() : start_(now()) {}
    double ms() const { return (now() - start_) / 1e6; }

private:
    static double now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
    }
    double start_;
};

}  // namespace bk::bench
