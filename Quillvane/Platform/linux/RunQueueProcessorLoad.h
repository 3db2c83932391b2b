#pragma once

#include "Platform/ProcessorLoad.h"

#include <QString>

#include <chrono>

// The free CPUs from the kernel's count of threads that are running or ready to run right now (the fourth field
// of /proc/loadavg, the same as procs_running in /proc/stat), read a few times over a few milliseconds and
// averaged. The reading thread itself is running and is not counted. Work elsewhere is assumed spread evenly over
// the online CPUs, so when this thread may use only some of them it gets that share. A count of work that waits
// for the processor rather than an average over time: a build's compilers, a video call's encoder or a busy
// loop each count as one CPU taken, while blocked and sleeping threads count as nothing.
class RunQueueProcessorLoad final : public ProcessorLoad
{
public:
    struct Options
    {
        QString loadavgPath = QStringLiteral("/proc/loadavg");
        int readings = 5;
        std::chrono::microseconds interval{2000};
        int onlineCpus = 0; // 0: the system's count
    };

    RunQueueProcessorLoad();
    explicit RunQueueProcessorLoad(Options options);

    std::optional<double> freeCpus() override;

    // The running-or-ready count of one /proc/loadavg line ("0.50 0.40 0.30 3/612 4242" gives 3); nothing when
    // the line has no such field.
    static std::optional<int> runnable(const QByteArray &line);

private:
    std::optional<int> readRunnable() const;

    Options m_options;
};
