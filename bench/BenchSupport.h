#pragma once

// What the engine benchmarks share: medians, memory figures, and measuring in child processes pinned to a number of
// the CPUs this process may use.

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <sched.h>

#include <algorithm>
#include <cstdio>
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

} // namespace BenchSupport
