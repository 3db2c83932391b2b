#pragma once

// What the engine benchmarks share: medians, memory figures, and measuring in child processes pinned to a number of
// the CPUs this process may use.

#include "Platform/ProcessorLoad.h"
#include "Recognition/EngineThreadCount.h"
#include "support/CpuQuotaGroup.h"
#include "support/FakeProcessorLoad.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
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

// Where the busy rows run besides the spinners' count, set up before anything starts a thread:
//   --quota C    this process, and the CLI runs it starts, in a control group of their own with a quota of C CPUs'
//                time, as a container started with --cpus=C (needs root and a cpu hierarchy that takes new groups);
//                the spinners stay outside it.
//   --elsewhere  this process, and the CLI runs, pinned to the first half of its CPUs, the spinners to the other
//                half, as `taskset -c 0-3` beside a `make -j4` pinned to 4-7; busy counts default to 0 and that half.
class BusySurroundings
{
public:
    // Takes argv[i] (and its value) when it is one of the two options.
    bool take(int argc, char **argv, int &i)
    {
        const QByteArray arg = argv[i];
        if (arg == "--elsewhere") {
            m_elsewhere = true;
            return true;
        }
        if (arg == "--quota" && i + 1 < argc && QByteArray(argv[i + 1]).toDouble() > 0) {
            m_quota = QByteArray(argv[++i]).toDouble();
            return true;
        }
        return false;
    }
    bool isSet() const { return m_elsewhere || m_quota; }

    // False, with a message, when it cannot.
    bool enter()
    {
        if (m_quota) {
            m_group = std::make_unique<CpuQuotaGroup>(*m_quota);
            if (!m_group->add(QCoreApplication::applicationPid())) {
                std::fprintf(stderr, "cannot run in a CPU quota: %s\n", qPrintable(m_group->error()));
                return false;
            }
        }
        if (m_elsewhere) {
            const std::vector<int> cpus = allowedCpus();
            const int ours = int(cpus.size()) / 2;
            if (ours < 1 || !pinTo(ours)) {
                std::fprintf(stderr, "cannot pin to half of %zu CPUs\n", cpus.size());
                return false;
            }
            m_spinnerCpus.assign(cpus.begin() + ours, cpus.end());
        }
        return true;
    }

    QString describe() const
    {
        QStringList parts;
        if (m_quota)
            parts << QStringLiteral("in a quota of %1 CPUs").arg(*m_quota);
        if (m_elsewhere)
            parts << QStringLiteral("on CPUs %1, spinners on the %2 others").arg(cpuList()).arg(m_spinnerCpus.size());
        return parts.join(QStringLiteral(", "));
    }
    QList<int> defaultBusy() const { return m_elsewhere ? QList<int>{0, int(m_spinnerCpus.size())} : QList<int>{}; }
    const std::vector<int> &spinnerCpus() const { return m_spinnerCpus; }
    QString leaveGroup() const { return m_group ? m_group->rootProcesses() : QString(); }

private:
    std::optional<double> m_quota;
    bool m_elsewhere = false;
    std::unique_ptr<CpuQuotaGroup> m_group;
    std::vector<int> m_spinnerCpus;
};

// Busy loops (`sha1sum /dev/zero`), one process per count, for as long as the object lives: pinned to `cpus` when
// given, and out of this process's quota group when `leaveGroup` names the list to join.
class Spinners
{
public:
    explicit Spinners(int count, const std::vector<int> &cpus = {}, const QString &leaveGroup = {})
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (const int cpu : cpus)
            CPU_SET(cpu, &set);
        const QByteArray leave = QFile::encodeName(leaveGroup);
        for (int i = 0; i < count; ++i) {
            auto spinner = std::make_unique<QProcess>();
            // In the child before it runs the program: nothing there but system calls.
            spinner->setChildProcessModifier([&set, &leave, pin = !cpus.empty()] {
                if (pin)
                    sched_setaffinity(0, sizeof set, &set);
                if (!leave.isEmpty()) {
                    const int fd = ::open(leave.constData(), O_WRONLY);
                    if (fd >= 0) {
                        [[maybe_unused]] const ssize_t written = ::write(fd, "0", 1);
                        ::close(fd);
                    }
                }
            });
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
    std::optional<double> cpuQuota() override { return m_lastQuota = m_inner->cpuQuota(); }
    std::optional<double> last() const { return m_last; }
    std::optional<double> lastQuota() const { return m_lastQuota; }

private:
    std::shared_ptr<ProcessorLoad> m_inner;
    std::optional<double> m_last;
    std::optional<double> m_lastQuota;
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
                            const std::function<double(int threads, int timeoutMs)> &cli,
                            const BusySurroundings &surroundings = {})
{
    const int cpus = int(allowedCpus().size());
    if (busyCounts.isEmpty())
        busyCounts = surroundings.defaultBusy();
    if (busyCounts.isEmpty())
        busyCounts = {0, cpus / 2, std::max(0, cpus - 2)};
    const QList<int> cliThreads{2, 4, 6};
    const QString where =
        surroundings.isSet() ? QStringLiteral(" ") + surroundings.describe() + QLatin1Char(';') : QString();
    std::printf("%s; %d CPUs%s median of %d runs, other processes on the machine as they are\n", title, cpus,
                where.isEmpty() ? "," : qPrintable(where), runs);
    std::printf("  busy  ours ms (threads)  fixed %d ms  cli -t2 ms  cli -t4 ms  cli -t6 ms  ours/fastest cli\n",
                engineThreadCount(preferredThreads));
    for (const int busy : busyCounts) {
        Spinners spinners(busy, surroundings.spinnerCpus(), surroundings.leaveGroup());
        std::vector<double> ourTimes, fixedTimes;
        std::vector<double> chosen;
        std::vector<std::vector<double>> cliTimes(size_t(cliThreads.size()));
        for (int run = 0; run < runs; ++run) {
            const double ms = ours();
            if (ms < 0)
                return 1;
            ourTimes.push_back(ms);
            FakeProcessorLoad told(load->last(), load->lastQuota());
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
        std::printf("  %4d  %10.1f (%4.1f)  %10s  %10s  %10s  %10s  %8.2f%s\n", busy, median(ourTimes), median(chosen),
                    qPrintable(cell(fixedTimes)), qPrintable(cell(cliTimes[0])), qPrintable(cell(cliTimes[1])),
                    qPrintable(cell(cliTimes[2])), ratio, ratio > 1.2 ? "  over 1.2" : "");
        std::fflush(stdout);
    }
    return 0;
}

} // namespace BenchSupport
