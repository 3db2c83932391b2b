#pragma once

// What the engine benchmarks share: medians, memory figures, and measuring in child processes pinned to a number of
// the CPUs this process may use.

#include "Platform/ProcessorLoad.h"
#include "Recognition/EngineThreadCount.h"
#include "support/FakeProcessorLoad.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace BenchSupport {

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

// A field of /proc/self/status in MiB (VmRSS now, VmHWM the peak since the last reset).
inline double statusMiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0.0;
    const QRegularExpression line(QStringLiteral("%1:\\s+(\\d+) kB").arg(QLatin1String(field)));
    return line.match(QString::fromLatin1(status.readAll())).captured(1).toDouble() / 1024.0;
}

inline std::vector<int> allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set))
                cpus.push_back(cpu);
        }
    }
    return cpus;
}

// Pins the process (its only thread so far) to its first `cores` allowed CPUs; every thread started later inherits.
inline bool pinTo(int cores)
{
    const std::vector<int> cpus = allowedCpus();
    if (cores < 1 || size_t(cores) > cpus.size())
        return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i = 0; i < cores; ++i)
        CPU_SET(cpus[size_t(i)], &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

inline QString cpuList()
{
    QStringList out;
    for (int cpu : allowedCpus())
        out << QString::number(cpu);
    return out.join(QLatin1Char(','));
}

// Runs this program again once per core count, with "--pinned N" added to `args`, its output forwarded; counts above
// the CPUs this process may use are skipped. Non-zero when a child failed.
inline int runPinnedChildren(const QList<int> &cores, const QStringList &args)
{
    const int available = int(allowedCpus().size());
    int status = 0;
    for (const int n : cores) {
        if (n > available) {
            std::printf("%d cores: skipped, this process may use %d\n\n", n, available);
            continue;
        }
        std::printf("== pinned to %d cores\n", n);
        std::fflush(stdout);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), args + QStringList{"--pinned", QString::number(n)});
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            status = 1;
        std::printf("\n");
        std::fflush(stdout);
    }
    return status;
}

// The argument of --busy: "auto" (nothing: 0, half and all but two) or counts of busy CPUs, "0,4,6".
inline QList<int> busyCounts(const QByteArray &value)
{
    QList<int> counts;
    for (const QByteArray &n : value.split(',')) {
        if (n != "auto")
            counts << n.toInt();
    }
    return counts;
}

// Busy loops (`sha1sum /dev/zero`), one process per count, for as long as the object lives.
class Spinners
{
public:
    explicit Spinners(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto spinner = std::make_unique<QProcess>();
            spinner->start(QStringLiteral("sha1sum"), {QStringLiteral("/dev/zero")});
            spinner->waitForStarted();
            m_spinners.push_back(std::move(spinner));
        }
        QThread::msleep(300); // let the scheduler spread them
    }
    ~Spinners()
    {
        for (auto &spinner : m_spinners) {
            spinner->kill();
            spinner->waitForFinished();
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_spinners;
};

// The application's processor load, remembering what it told last, so a bench can print the thread count chosen.
class RecordedLoad : public ProcessorLoad
{
public:
    explicit RecordedLoad(std::shared_ptr<ProcessorLoad> inner)
        : m_inner(std::move(inner))
    {
    }
    std::optional<double> freeCpus() override { return m_last = m_inner->freeCpus(); }
    std::optional<double> last() const { return m_last; }

private:
    std::shared_ptr<ProcessorLoad> m_inner;
    std::optional<double> m_last;
};

// What a CLI run gives back when it was stopped at its time limit.
inline constexpr double kTimedOut = std::numeric_limits<double>::infinity();

// Runs a started CLI process to its end, or kills it after `timeoutMs` (-1: no limit): false when it failed or was
// stopped, `timedOut` (when given) telling which.
inline bool finishOrStop(QProcess &process, int timeoutMs, bool *timedOut = nullptr)
{
    if (timedOut)
        *timedOut = false;
    if (!process.waitForFinished(timeoutMs)) {
        if (timedOut)
            *timedOut = process.state() != QProcess::NotRunning;
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

inline QString cell(const std::vector<double> &times)
{
    if (times.empty())
        return QStringLiteral("-");
    const double value = median(times);
    return std::isinf(value) ? QStringLiteral(">limit") : QString::number(value, 'f', 1);
}

// Our warm transcription (threads chosen from the load) against a library CLI at fixed thread counts and against
// ours with the fixed count, with 0, half and all but two of the CPUs busy with spinners (or the counts given):
// each state's runs interleaved. The functions return milliseconds, negative on failure; `cli` gets a time limit
// and returns kTimedOut past it. Under contention a fixed count can collapse (ggml's workers wait for each other
// busily), so a state's CLI runs are stopped at ten times our time (at least 15 s) and a count that was stopped
// once is not run again in that state; ours with the fixed count runs once in a busy state when that once took
// longer than ten times ours. Ours should stay within 1.2 times the fastest CLI of the same state, and not be
// slower than the fixed count on an idle machine.
inline int compareUnderLoad(const char *title, int runs, QList<int> busyCounts, int preferredThreads,
                            const std::shared_ptr<RecordedLoad> &load, const std::function<double()> &ours,
                            const std::function<double()> &oursFixed,
                            const std::function<double(int threads, int timeoutMs)> &cli)
{
    const int cpus = int(allowedCpus().size());
    if (busyCounts.isEmpty())
        busyCounts = {0, cpus / 2, std::max(0, cpus - 2)};
    const QList<int> cliThreads{2, 4, 6};
    std::printf("%s; %d CPUs, median of %d runs, other processes on the machine as they are\n", title, cpus, runs);
    std::printf("  busy  ours ms (threads)  fixed %d ms  cli -t2 ms  cli -t4 ms  cli -t6 ms  ours/fastest cli\n",
                engineThreadCount(preferredThreads));
    for (const int busy : busyCounts) {
        Spinners spinners(busy);
        std::vector<double> ourTimes, fixedTimes;
        std::vector<double> chosen;
        std::vector<std::vector<double>> cliTimes(size_t(cliThreads.size()));
        for (int run = 0; run < runs; ++run) {
            const double ms = ours();
            if (ms < 0)
                return 1;
            ourTimes.push_back(ms);
            FakeProcessorLoad told(load->last());
            chosen.push_back(engineThreadCount(preferredThreads, &told));
            const double limit = std::max(15000.0, 10.0 * median(ourTimes));
            if (fixedTimes.empty() || median(fixedTimes) < limit) {
                const double fixedMs = oursFixed();
                if (fixedMs < 0)
                    return 1;
                fixedTimes.push_back(fixedMs);
            }
            for (qsizetype i = 0; i < cliThreads.size(); ++i) {
                std::vector<double> &times = cliTimes[size_t(i)];
                if (!times.empty() && std::isinf(times.back()))
                    continue;
                const double cliMs = cli(cliThreads[i], int(limit));
                if (cliMs < 0)
                    return 1;
                times.push_back(cliMs);
            }
        }
        double fastest = kTimedOut;
        for (const auto &times : cliTimes)
            fastest = std::min(fastest, median(times));
        const double ratio = median(ourTimes) / fastest;
        std::printf("  %4d  %10.1f (%4.1f)  %10s  %10s  %10s  %10s  %8.2f%s\n", busy, median(ourTimes),
                    median(chosen), qPrintable(cell(fixedTimes)), qPrintable(cell(cliTimes[0])),
                    qPrintable(cell(cliTimes[1])), qPrintable(cell(cliTimes[2])), ratio,
                    ratio > 1.2 ? "  over 1.2" : "");
        std::fflush(stdout);
    }
    return 0;
}

} // namespace BenchSupport
