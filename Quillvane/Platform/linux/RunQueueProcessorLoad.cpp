/*
 * Estimates how many CPUs this thread could use right now. freeCpus() reads /proc/stat, then
 * samples the run-queue count from /proc/loadavg several times, then reads /proc/stat again. It
 * hands that Sample to the static freeCpus(), which takes the median count of other runnable
 * threads and subtracts it, scaled by the share of busy time that fell on the allowed CPUs. Every
 * path is read under Options::root, so tests can point at fake files. A failed read gives no
 * answer rather than a guess.
 */
#include "RunQueueProcessorLoad.h"

#include "CgroupCpuQuota.h"

#include <QByteArrayList>
#include <QFile>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <thread>

namespace {

std::vector<int> allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    // A failed affinity call leaves the list empty, which freeCpus() turns into no answer.
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    }
    return cpus;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Each CPU's busy time in /proc/stat ("cpu3 user nice system idle iowait irq softirq steal ..."): everything but
// idle and iowait. Time a hypervisor gave to others (steal) was not ours to use either.
std::map<int, qint64> busyTimes(const QByteArray &stat)
{
    std::map<int, qint64> busy;
    for (const QByteArray &line : stat.split('\n')) {
        // Only per-CPU lines pass: the machine-wide "cpu " line has a space, not a digit, at index
        // 3.
        if (!line.startsWith("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9')
            continue;
        const QByteArrayList fields = line.simplified().split(' ');
        if (fields.size() < 9)
            continue;
        bool ok = false;
        const int cpu = fields[0].mid(3).toInt(&ok);
        if (!ok)
            continue;
        qint64 sum = 0;
        for (const int field : {1, 2, 3, 6, 7, 8}) // user nice system, irq softirq steal
            sum += fields[field].toLongLong();
        busy[cpu] = sum;
    }
    return busy;
}

double median(std::vector<int> values)
{
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    // An even count averages the two middle values: {1,3,4,6} gives 3.5. freeCpus() rejects an
    // empty vector first, since values[mid - 1] needs at least one entry.
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

} // namespace

RunQueueProcessorLoad::RunQueueProcessorLoad()
    : RunQueueProcessorLoad(Options{})
{
}

RunQueueProcessorLoad::RunQueueProcessorLoad(Options options)
    : m_options(std::move(options))
{
    // The trailing slash lets paths be built as root + "proc/stat".
    if (!m_options.root.endsWith(QLatin1Char('/')))
        m_options.root += QLatin1Char('/');
}

std::optional<int> RunQueueProcessorLoad::runnable(const QByteArray &line)
{
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 4)
        return std::nullopt;
    const qsizetype slash = fields[3].indexOf('/');
    // Rejects a field with no slash, or with nothing before it; "3/612" gives slash 1 and a count
    // of 3.
    if (slash <= 0)
        return std::nullopt;
    bool ok = false;
    const int count = fields[3].left(slash).toInt(&ok);
    if (!ok || count < 0)
        return std::nullopt;
    return count;
}

std::optional<int> RunQueueProcessorLoad::readRunnable() const
{
    QFile file(m_options.root + QLatin1String("proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Only the file's first line is parsed.
    return runnable(file.readLine());
}

std::optional<double> RunQueueProcessorLoad::freeCpus(const Sample &sample, const std::vector<int> &cpus)
{
    if (cpus.empty() || sample.runnable.empty())
        return std::nullopt;
    const double allowed = double(cpus.size());
    // Example: 2 allowed CPUs and readings {3,4,4,5,2} give a median of 4, so 3 other threads. If
    // 25 of the 100 busy ticks fell on our CPUs, the share is 0.25 and the result is 2 - 3 × 0.25
    // = 1.25.
    const double others = std::max(0.0, median(sample.runnable) - 1.0); // this thread is running while it reads

    const std::map<int, qint64> before = busyTimes(sample.statBefore);
    const std::map<int, qint64> after = busyTimes(sample.statAfter);
    // sysconf's count is used only when /proc/stat lists no per-CPU lines; its -1 on failure is
    // caught by the check below.
    const double online = after.empty() ? double(sample.onlineCpus) : double(after.size());
    if (online < 1)
        return std::nullopt;
    qint64 busyAll = 0;
    qint64 busyOurs = 0;
    for (const auto &[cpu, busy] : after) {
        const auto was = before.find(cpu);
        // A CPU absent from the first read adds nothing, and a counter that went backwards counts
        // as zero.
        if (was == before.end())
            continue;
        const qint64 delta = std::max<qint64>(0, busy - was->second);
        busyAll += delta;
        if (std::find(cpus.begin(), cpus.end(), cpu) != cpus.end())
            busyOurs += delta;
    }
    // With no busy ticks seen, work is taken as spread evenly: 2 of 8 CPUs gives a share of 0.25,
    // capped at 1. The clamp keeps the result between 0 and the allowed count.
    const double share = busyAll > 0 ? double(busyOurs) / double(busyAll) : std::min(1.0, allowed / online);
    return std::clamp(allowed - others * share, 0.0, allowed);
}

std::optional<double> RunQueueProcessorLoad::freeCpus()
{
    const std::vector<int> cpus = allowedCpus();
    if (cpus.empty())
        return std::nullopt;

    Sample sample;
    sample.onlineCpus = int(sysconf(_SC_NPROCESSORS_ONLN));
    const QString stat = m_options.root + QLatin1String("proc/stat");
    sample.statBefore = readFile(stat);
    // Where the thread may use every CPU, all the machine's work is on its CPUs and the sample stays short.
    const std::chrono::microseconds interval = int(cpus.size()) < std::max(1, int(busyTimes(sample.statBefore).size()))
                                                   ? m_options.subsetInterval
                                                   : m_options.interval;
    // A single reading catches a compiler between two files or a thread that just woke; a few smooth that out.
    for (int i = 0; i < std::max(1, m_options.readings); ++i) {
        // The sleep falls only between readings, so 5 readings at 2000 µs span about 8 ms.
        if (i > 0 && interval.count() > 0)
            std::this_thread::sleep_for(interval);
        const std::optional<int> count = readRunnable();
        if (!count)
            return std::nullopt;
        sample.runnable.push_back(*count);
    }
    sample.statAfter = readFile(stat);
    return freeCpus(sample, cpus);
}

std::optional<double> RunQueueProcessorLoad::cpuQuota()
{
    // The control-group quota is reported on its own and never folded into freeCpus().
    return CgroupCpuQuota::cpus(m_options.root);
}
