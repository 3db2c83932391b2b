#pragma once

#include "Platform/ProcessorLoad.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <vector>

// The free CPUs from the kernel's count of threads that are running or ready to run right now (the fourth field
// of /proc/loadavg, the same as procs_running in /proc/stat), read a few times over a short sample (8 ms; 20 ms
// when the thread may use only some of the CPUs). The reading thread itself is running and is not counted. A count
// of work that waits for the processor rather than an average over time: a build's compilers, a video call's
// encoder or a busy loop each count as one CPU taken, while blocked and sleeping threads count as nothing. Only what
// runs through the sample competes: the median of the readings leaves out a thread caught for a moment (a window
// repainting, a sound starting as the dictation ends).
// That count is machine-wide; the share of it on the CPUs this thread may use is the share of the machine's busy
// time over the sample that fell on them (/proc/stat's per-CPU times), so work pinned to other CPUs takes none of
// ours. /proc/stat counts in 10 ms steps: where the sample saw no busy time at all, work is taken as spread evenly.
// The CPU quota of the thread's control groups is told apart (CgroupCpuQuota).
class RunQueueProcessorLoad final : public ProcessorLoad
{
public:
    struct Options
    {
        QString root = QStringLiteral("/"); // where proc/ and the control groups are read (tests: fake files)
        int readings = 5;
        std::chrono::microseconds interval{2000};
        // Between readings when the thread may use only some of the CPUs: /proc/stat counts in 10 ms steps, and
        // telling on which CPUs the others run takes a few of them.
        std::chrono::microseconds subsetInterval{5000};
    };

    // What one sample saw: the run queue's count at each reading, /proc/stat before the first and after the last.
    struct Sample
    {
        std::vector<int> runnable;
        QByteArray statBefore;
        QByteArray statAfter;
        int onlineCpus = 0; // when /proc/stat lists none
    };

    RunQueueProcessorLoad();
    explicit RunQueueProcessorLoad(Options options);

    std::optional<double> freeCpus() override;
    std::optional<double> cpuQuota() override;

    // The running-or-ready count of one /proc/loadavg line ("0.50 0.40 0.30 3/612 4242" gives 3); nothing when
    // the line has no such field.
    static std::optional<int> runnable(const QByteArray &line);

    // The free CPUs among `cpus` (the CPU numbers the thread may run on) by what `sample` saw; nothing when it
    // cannot be told.
    static std::optional<double> freeCpus(const Sample &sample, const std::vector<int> &cpus);

private:
    std::optional<int> readRunnable() const;

    Options m_options;
};
