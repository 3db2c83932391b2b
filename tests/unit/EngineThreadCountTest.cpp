#include "Platform/linux/RunQueueProcessorLoad.h"
#include "Recognition/EngineThreadCount.h"
#include "support/FakeProcessorLoad.h"
#include "support/TemporaryEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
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

// What `ask` returns on a thread pinned to the first `cores` allowed CPUs, as `taskset` pins a whole process.
template <typename T, typename Ask> T onCores(int cores, T failed, Ask ask)
{
    const std::vector<int> cpus = allowedCpus();
    T result = failed;
    std::thread worker([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int i = 0; i < cores; ++i)
            CPU_SET(cpus[size_t(i)], &set);
        if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0)
            result = ask();
    });
    worker.join();
    return result;
}

int countOnCores(int cores, int preferred)
{
    return onCores(cores, -1, [&] { return engineThreadCount(preferred); });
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

TEST(EngineThreadCountTest, OnABusyMachineNoMoreThanTheFreeCpusAndAtLeastTwo)
{
    const int available = int(allowedCpus().size());
    const struct
    {
        int cores;
        int preferred;
        std::optional<double> free;
        int expected;
    } cases[] = {
        {8, 6, 8.0, 6},  {8, 6, 6.0, 6},  {8, 6, 4.0, 4}, {8, 6, 3.6, 4},     // idle, then half the machine busy
        {8, 6, 2.0, 2},  {8, 6, 1.0, 2},  {8, 6, 0.0, 2}, {8, 6, -1.0, 2},    // all but two busy, and worse
        {8, 6, 4.4, 4},  {8, 6, std::nullopt, 6}, {8, 6, NAN, 6},              // rounding; cannot tell
        {4, 6, 8.0, 4},  {4, 6, 3.0, 3},  {2, 6, 0.0, 2}, {1, 6, 0.0, 1}, {1, 6, 4.0, 1}, // the cores still bound it
        {8, 1, 0.0, 1},                                                        // a one-thread engine stays at one
    };
    for (const auto &c : cases) {
        if (c.cores > available)
            continue;
        SCOPED_TRACE(testing::Message() << c.cores << " cores, preferred " << c.preferred << ", free "
                                        << (c.free ? std::to_string(*c.free) : "unknown"));
        FakeProcessorLoad load(c.free);
        EXPECT_EQ(onCores(c.cores, -1, [&] { return engineThreadCount(c.preferred, &load); }), c.expected);
        EXPECT_EQ(load.askCount(), 1);
    }
    // Without a load: the cores alone.
    EXPECT_EQ(onCores(std::min(available, 8), -1, [] { return engineThreadCount(6, nullptr); }),
              std::min({available, 8, 6}));
}

TEST(EngineThreadCountTest, RunQueueLineIsRead)
{
    const struct
    {
        const char *line;
        std::optional<int> runnable;
    } cases[] = {
        {"0.50 0.40 0.30 3/612 4242\n", 3}, {"18.78 7.60 2.92 19/1234 5678", 19}, {"0 0 0 0/1 1", 0},
        {"0.50 0.40 0.30 612 4242", std::nullopt}, {"0.50 0.40 0.30 x/612 4242", std::nullopt},
        {"0.50 0.40", std::nullopt}, {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RunQueueProcessorLoad::runnable(c.line), c.runnable) << c.line;
}

// The free CPUs from a run queue file as the kernel writes it: what runs besides the reading thread takes CPUs, and
// a thread pinned to some of the CPUs gets its share of that work.
TEST(EngineThreadCountTest, FreeCpusFollowTheRunQueue)
{
    TemporaryEnvironment env;
    const QString loadavg = env.root() + "/loadavg";
    const auto freeCpus = [&](const char *line, int online, int cores) {
        QFile file(loadavg);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(line);
        file.close();
        RunQueueProcessorLoad load({loadavg, 3, std::chrono::microseconds(0), online});
        return onCores(cores, std::optional<double>(-99.0), [&] { return load.freeCpus(); });
    };
    const int available = int(allowedCpus().size());
    const struct
    {
        const char *line;
        int online;
        int cores;
        std::optional<double> free;
    } cases[] = {
        {"0.1 0.1 0.1 1/600 1", 8, 8, 8.0},  // only the reader runs
        {"4.0 4.0 4.0 5/600 1", 8, 8, 4.0},  // four busy loops
        {"9.0 9.0 9.0 13/600 1", 8, 8, 0.0}, // more than the machine
        {"4.0 4.0 4.0 5/600 1", 8, 4, 2.0},  // pinned to half the machine: half of the others' work
        {"4.0 4.0 4.0 5/600 1", 8, 2, 1.0},
        {"0.1 0.1 0.1 0/600 1", 8, 2, 2.0}, // a count taken as this thread was off the processor
        {"garbage", 8, 2, std::nullopt},
    };
    for (const auto &c : cases) {
        if (c.cores > available)
            continue;
        SCOPED_TRACE(testing::Message() << c.line << " on " << c.cores << " of " << c.online);
        const std::optional<double> free = freeCpus(c.line, c.online, c.cores);
        ASSERT_EQ(free.has_value(), c.free.has_value());
        if (free) {
            EXPECT_DOUBLE_EQ(*free, *c.free);
        }
    }
    QFile::remove(loadavg);
    RunQueueProcessorLoad missing({loadavg, 1, std::chrono::microseconds(0), 8});
    EXPECT_EQ(missing.freeCpus(), std::nullopt);
}

} // namespace
