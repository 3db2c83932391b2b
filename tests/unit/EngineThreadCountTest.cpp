#include "Recognition/EngineThreadCount.h"
#include "Platform/linux/RunQueueProcessorLoad.h"
#include "support/CpuQuotaGroup.h"
#include "support/FakeProcessorLoad.h"
#include "support/TemporaryEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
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
        {8, 6, 8.0, 6}, {8, 6, 6.0, 6},          {8, 6, 4.0, 4}, {8, 6, 3.6, 4},  // idle, then half the machine busy
        {8, 6, 2.0, 2}, {8, 6, 1.0, 2},          {8, 6, 0.0, 2}, {8, 6, -1.0, 2}, // all but two busy, and worse
        {8, 6, 4.4, 4}, {8, 6, std::nullopt, 6}, {8, 6, NAN, 6},                  // rounding; cannot tell
        {4, 6, 8.0, 4}, {4, 6, 3.0, 3},          {2, 6, 0.0, 2}, {1, 6, 0.0, 1},
        {1, 6, 4.0, 1}, // the cores still bound it
        {8, 1, 0.0, 1}, // a one-thread engine stays at one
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
        {"0.50 0.40 0.30 3/612 4242\n", 3},
        {"18.78 7.60 2.92 19/1234 5678", 19},
        {"0 0 0 0/1 1", 0},
        {"0.50 0.40 0.30 612 4242", std::nullopt},
        {"0.50 0.40 0.30 x/612 4242", std::nullopt},
        {"0.50 0.40", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RunQueueProcessorLoad::runnable(c.line), c.runnable) << c.line;
}

// /proc/stat with one line per CPU whose busy time (user) is the given count of 10 ms steps.
QByteArray procStat(const std::vector<qint64> &busy)
{
    QByteArray stat = "cpu  0 0 0 0 0 0 0 0 0 0\n";
    for (size_t cpu = 0; cpu < busy.size(); ++cpu)
        stat +=
            "cpu" + QByteArray::number(qint64(cpu)) + ' ' + QByteArray::number(busy[cpu]) + " 0 0 1000 0 0 0 0 0 0\n";
    return stat + "intr 0\nprocs_running 1\n";
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    file.write(content);
}

// The free CPUs from a run queue file as the kernel writes it: what runs besides the reading thread takes CPUs, and
// a thread pinned to some of the CPUs gets its share of that work when the sample shows no busy time to tell where
// it runs (these files do not change while they are read).
TEST(EngineThreadCountTest, FreeCpusFollowTheRunQueue)
{
    TemporaryEnvironment env;
    ASSERT_TRUE(QDir().mkpath(env.root() + "/proc"));
    const QString loadavg = env.root() + "/proc/loadavg";
    const auto freeCpus = [&](const char *line, int online, int cores) {
        writeFile(loadavg, line);
        writeFile(env.root() + "/proc/stat", procStat(std::vector<qint64>(size_t(online), 0)));
        RunQueueProcessorLoad load({env.root(), 3, std::chrono::microseconds(0), std::chrono::microseconds(0)});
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
    RunQueueProcessorLoad missing({env.root(), 1, std::chrono::microseconds(0), std::chrono::microseconds(0)});
    EXPECT_EQ(missing.freeCpus(), std::nullopt);
}

// Only what competes for this thread's CPUs through the sample takes them: work pinned to other CPUs takes none
// (the sample's per-CPU busy time shows where the run queue's threads ran), and a thread caught in a minority of the
// readings is a moment's work, not a CPU taken.
TEST(EngineThreadCountTest, OnlyWorkThatCompetesOnOurCpusTakesThem)
{
    const std::vector<int> half{0, 1, 2, 3};
    const std::vector<int> all{0, 1, 2, 3, 4, 5, 6, 7};
    const struct
    {
        const char *what;
        std::vector<int> runnable; // the readings, the reading thread included
        std::vector<qint64> busy;  // each CPU's busy time over the sample, in 10 ms steps
        std::vector<int> cpus;     // the CPUs the thread may run on
        std::optional<double> free;
    } cases[] = {
        {"taskset -c 0-3 beside a make -j4 pinned to 4-7", {5, 5, 5, 5, 5}, {0, 0, 0, 0, 2, 2, 2, 2}, half, 4.0},
        {"the same, and a moment's work on one of ours",
         {5, 5, 5, 5, 5},
         {1, 0, 0, 0, 2, 2, 2, 2},
         half,
         4.0 - 4.0 / 9},
        {"the make on our CPUs", {5, 5, 5, 5, 5}, {2, 2, 2, 2, 0, 0, 0, 0}, half, 0.0},
        {"half of it on ours", {5, 5, 5, 5, 5}, {2, 2, 0, 0, 2, 2, 0, 0}, half, 2.0},
        {"nothing busy to tell where: spread evenly", {5, 5, 5, 5, 5}, {0, 0, 0, 0, 0, 0, 0, 0}, half, 2.0},
        {"four busy loops on the whole machine", {5, 5, 5, 5, 5}, {2, 2, 2, 2, 0, 0, 0, 0}, all, 4.0},
        {"and a repaint and a sound caught in two readings", {5, 6, 5, 7, 5}, {2, 2, 2, 2, 1, 0, 1, 0}, all, 4.0},
        {"six busy through the sample", {7, 7, 6, 7, 8}, {2, 2, 2, 2, 2, 2, 0, 0}, all, 2.0},
        {"an even count of readings", {5, 6}, {2, 2, 2, 2, 1, 0, 0, 0}, all, 3.5},
        {"no CPUs", {5}, {2}, {}, std::nullopt},
        {"no readings", {}, {2}, all, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RunQueueProcessorLoad::Sample sample;
        sample.runnable = c.runnable;
        sample.statBefore = procStat(std::vector<qint64>(c.busy.size(), 100));
        std::vector<qint64> after = c.busy;
        for (qint64 &busy : after)
            busy += 100;
        sample.statAfter = procStat(after);
        const std::optional<double> free = RunQueueProcessorLoad::freeCpus(sample, c.cpus);
        ASSERT_EQ(free.has_value(), c.free.has_value());
        if (free) {
            EXPECT_DOUBLE_EQ(*free, *c.free);
        }
    }
}

// The thread count within a CPU quota, as a container or a unit limited to some CPUs' worth of time sets it while
// every CPU stays in the affinity mask: whole CPUs of the quota at most, and one where the quota is less than two.
TEST(EngineThreadCountTest, NeverMoreThreadsThanTheQuotaAllows)
{
    const int available = int(allowedCpus().size());
    const struct
    {
        int cores;
        std::optional<double> free;
        std::optional<double> quota;
        int expected;
    } cases[] = {
        {8, 8.0, 2.0, 2},          {8, 8.0, 2.5, 2},          {8, 8.0, 3.0, 3},  {8, 8.0, 16.0, 6},
        {4, 8.0, 6.0, 4},                                                                          // whole CPUs
        {8, 8.0, 1.0, 1},          {8, 0.0, 1.0, 1},          {8, 8.0, 0.5, 1},  {8, 8.0, 1.9, 1}, // under two
        {8, 1.0, 3.0, 2},          {8, std::nullopt, 2.0, 2},                                      // busy; unknown
        {8, 8.0, std::nullopt, 6}, {8, 8.0, 0.0, 6},          {8, 8.0, -1.0, 6}, {8, 8.0, NAN, 6}, // no quota
    };
    for (const auto &c : cases) {
        if (c.cores > available)
            continue;
        SCOPED_TRACE(testing::Message() << c.cores << " cores, free " << (c.free ? std::to_string(*c.free) : "?")
                                        << ", quota " << (c.quota ? std::to_string(*c.quota) : "none"));
        FakeProcessorLoad load(c.free, c.quota);
        EXPECT_EQ(onCores(c.cores, -1, [&] { return engineThreadCount(6, &load); }), c.expected);
    }
}

// What `ask` returns in a child process that `group` holds from its start; -1 when that failed.
int inGroup(CpuQuotaGroup &group, const std::function<int()> &ask)
{
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        char go = 0;
        int value = -1;
        if (read(toChild[0], &go, 1) == 1 && go == 'y')
            value = ask();
        _exit(write(fromChild[1], &value, sizeof value) == sizeof value ? 0 : 1);
    }
    const bool moved = pid > 0 && group.add(pid);
    int value = -1;
    if (pid > 0) {
        const char go = moved ? 'y' : 'n';
        if (write(toChild[1], &go, 1) != 1 || read(fromChild[0], &value, sizeof value) != sizeof value)
            value = -1;
        waitpid(pid, nullptr, 0);
    }
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]})
        close(fd);
    return moved ? value : -1;
}

// In a real control group with a quota (the machine's cpu hierarchy), the application's processor load finds the
// quota along the process's group path and the engine keeps within it, whatever the CPUs' load.
TEST(EngineThreadCountTest, AQuotaOfTheProcessGroupCapsTheThreads)
{
    if (allowedCpus().size() < 3)
        GTEST_SKIP() << "needs three CPUs to tell a quota of two from the cores";
    const struct
    {
        double quota;
        int expected;
    } cases[] = {{2.0, 2}, {1.0, 1}, {1.5, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "quota " << c.quota);
        CpuQuotaGroup group(c.quota);
        if (!group.isValid())
            GTEST_SKIP() << qPrintable(group.error());
        EXPECT_EQ(inGroup(group,
                          [] {
                              RunQueueProcessorLoad load;
                              return engineThreadCount(6, &load);
                          }),
                  c.expected);
    }
}

} // namespace
