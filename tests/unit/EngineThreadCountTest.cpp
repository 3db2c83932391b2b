#include "Recognition/EngineThreadCount.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <thread>
#include <vector>

namespace {

// The CPUs this process may run on, in order.
std::vector<int> allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    }
    return cpus;
}

// engineThreadCount(preferred) asked on a thread pinned to the first `cores` allowed CPUs, as `taskset` pins a
// whole process.
int countOnCores(int cores, int preferred)
{
    const std::vector<int> cpus = allowedCpus();
    int count = -1;
    std::thread worker([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int i = 0; i < cores; ++i)
            CPU_SET(cpus[size_t(i)], &set);
        if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0)
            count = engineThreadCount(preferred);
    });
    worker.join();
    return count;
}

TEST(EngineThreadCountTest, NeverMoreThanTheCoresTheThreadMayRunOn)
{
    const int available = int(allowedCpus().size());
    ASSERT_GE(available, 1);
    const struct
    {
        int cores;
        int preferred;
        int expected;
    } cases[] = {
        {1, 6, 1}, {2, 6, 2}, {4, 6, 4},  {6, 6, 6}, {8, 6, 6}, // the processor build's 6
        {4, 4, 4}, {2, 4, 2},                                   // the 4 of another build
        {2, 1, 1}, {2, 0, 1}, {2, -3, 1},                       // at least one
    };
    for (const auto &c : cases) {
        if (c.cores > available)
            continue; // this machine cannot pin that many
        SCOPED_TRACE(testing::Message() << c.cores << " cores, preferred " << c.preferred);
        EXPECT_EQ(countOnCores(c.cores, c.preferred), c.expected);
    }
}

} // namespace
