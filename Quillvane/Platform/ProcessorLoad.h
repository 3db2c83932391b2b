#pragma once

#include <optional>

// How much of the processor other work leaves free, asked just before a computation that spreads over several
// threads, so it takes no more threads than can run at once.
class ProcessorLoad
{
public:
    virtual ~ProcessorLoad() = default;

    // About how many of the CPUs the calling thread may run on are free of other work now (this process's own
    // calling thread not counted as work); nothing when it cannot be told. Takes up to a few tens of milliseconds;
    // call it off the main thread, on the thread whose CPUs count.
    virtual std::optional<double> freeCpus() = 0;

    // How many CPUs' worth of processor time the calling thread may have at most where a limit other than its CPU
    // affinity applies: a CPU quota (2.0 for 200 ms in every 100 ms, whatever the number of CPUs it may run on);
    // nothing without one. Quick; ask it on the same thread.
    virtual std::optional<double> cpuQuota() = 0;
};
