#include "RunQueueProcessorLoad.h"

#include <QFile>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace {

int allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    return CPU_COUNT(&set);
}

} // namespace

RunQueueProcessorLoad::RunQueueProcessorLoad()
    : RunQueueProcessorLoad(Options{})
{
}

RunQueueProcessorLoad::RunQueueProcessorLoad(Options options)
    : m_options(std::move(options))
{
}

std::optional<int> RunQueueProcessorLoad::runnable(const QByteArray &line)
{
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 4)
        return std::nullopt;
    const qsizetype slash = fields[3].indexOf('/');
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
    QFile file(m_options.loadavgPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return runnable(file.readLine());
}

std::optional<double> RunQueueProcessorLoad::freeCpus()
{
    const int allowed = allowedCpus();
    const int online = m_options.onlineCpus > 0 ? m_options.onlineCpus : int(sysconf(_SC_NPROCESSORS_ONLN));
    if (allowed < 1 || online < 1)
        return std::nullopt;

    // A single reading catches a compiler between two files or a thread that just woke; a few smooth that out.
    double sum = 0.0;
    int readings = 0;
    for (int i = 0; i < std::max(1, m_options.readings); ++i) {
        if (i > 0 && m_options.interval.count() > 0)
            std::this_thread::sleep_for(m_options.interval);
        const std::optional<int> count = readRunnable();
        if (!count)
            return std::nullopt;
        sum += *count;
        ++readings;
    }
    const double others = std::max(0.0, sum / readings - 1.0); // this thread is running while it reads
    const double share = std::min(1.0, double(allowed) / double(online));
    return std::clamp(double(allowed) - others * share, 0.0, double(allowed));
}
