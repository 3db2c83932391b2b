/*
 * Tests reading the CPU limit a thread runs under from a fake root laid out as /proc and /sys
 * would show it. Each case writes the thread's group lines, the mount table and the groups' quota
 * files, then expects the same count of CPUs, or none, both from CgroupCpuQuota::cpus and from a
 * RunQueueProcessorLoad built on that root, so the two must agree. A second test feeds quota and
 * period text straight to limit.
 */
#include "Platform/linux/CgroupCpuQuota.h"
#include "Platform/linux/RunQueueProcessorLoad.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace {

// One cgroup2 hierarchy mounted at /sys/fs/cgroup; the field after " - " gives the filesystem
// type.
const QByteArray kV2Mount = "30 22 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 "
                            "rw,nsdelegate,memory_recursiveprot\n";
// A tmpfs with v1 hierarchies below it; only cpu,cpuacct carries the cpu controller, and memory
// gets no files, so the lookup has to choose the hierarchy by its controllers, not take the first
// cgroup mount.
const QByteArray kV1Mounts = "25 22 0:22 / /sys/fs/cgroup rw - tmpfs tmpfs rw,mode=755\n"
                             "33 25 0:29 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
                             "34 25 0:30 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";

using Files = std::vector<std::pair<const char *, QByteArray>>;

// The CPU quota from a tree of the files the kernel shows: the thread's group lines, the mounts, and the groups'
// quota files along the path, as cgroup v2 (systemd units, containers) and cgroup v1 lay them out.
TEST(CgroupCpuQuotaTest, TheSmallestQuotaAlongTheThreadsGroupPath)
{
    // Each row's cpus is quota over period, for example 200000 / 100000 = 2.0, or 50000 / 100000 =
    // 0.5 for v1; nullopt means no limit was found.
    const struct
    {
        const char *what;
        QByteArray cgroup;
        QByteArray mountinfo;
        // Paths are relative to sys/fs/cgroup under the root; a leading "../" reaches a mount
        // point beside it.
        Files files;
        std::optional<double> cpus;
    } cases[] = {
        {"systemd-run -p CPUQuota=200%",
         "0::/system.slice/run-u7.service\n",
         kV2Mount,
         {{"system.slice/run-u7.service/cpu.max", "200000 100000\n"}, {"system.slice/cpu.max", "max 100000\n"}},
         2.0},
        {"a parent's smaller quota binds its children",
         "0::/user.slice/a/b\n",
         kV2Mount,
         {{"user.slice/a/b/cpu.max", "400000 100000\n"}, {"user.slice/a/cpu.max", "150000 100000\n"}},
         1.5},
        {"another period", "0::/a\n", kV2Mount, {{"a/cpu.max", "100000 50000\n"}}, 2.0},
        {"no quota on the path",
         "0::/user.slice/app.scope\n",
         kV2Mount,
         {{"user.slice/app.scope/cpu.max", "max 100000\n"}, {"user.slice/cpu.max", "max 100000\n"}},
         std::nullopt},
        {"no cpu controller in the groups", "0::/user.slice\n", kV2Mount, {}, std::nullopt},
        {"a container with a namespace of its own (--cpus=2)",
         "0::/\n",
         kV2Mount,
         {{"cpu.max", "200000 100000\n"}},
         2.0},
        {"cgroup v1",
         "5:memory:/x\n4:cpu,cpuacct:/quillvane\n",
         kV1Mounts,
         {{"cpu,cpuacct/quillvane/cpu.cfs_quota_us", "50000\n"},
          {"cpu,cpuacct/quillvane/cpu.cfs_period_us", "100000\n"},
          {"cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
          {"cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
         0.5},
        {"cgroup v1 without a quota",
         "4:cpu,cpuacct:/quillvane\n",
         kV1Mounts,
         {{"cpu,cpuacct/quillvane/cpu.cfs_quota_us", "-1\n"}, {"cpu,cpuacct/quillvane/cpu.cfs_period_us", "100000\n"}},
         std::nullopt},
        {"cgroup v1, a container that sees its own group as the mount's root",
         "4:cpu,cpuacct:/docker/abc\n",
         "33 25 0:29 /docker/abc /sys/fs/cgroup/cpu,cpuacct ro - cgroup cgroup rw,cpu,cpuacct\n",
         {{"cpu,cpuacct/cpu.cfs_quota_us", "200000\n"}, {"cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
         2.0},
        {"v1's cpu beside an empty v2 hierarchy",
         "4:cpu,cpuacct:/q\n0::/\n",
         kV1Mounts + "41 25 0:38 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n",
         {{"cpu,cpuacct/q/cpu.cfs_quota_us", "300000\n"}, {"cpu,cpuacct/q/cpu.cfs_period_us", "100000\n"}},
         3.0},
        {"a mount point with a space",
         "0::/a\n",
         "30 22 0:26 / /sys/fs/my\\040groups rw - cgroup2 cgroup2 rw\n",
         {{"../my groups/a/cpu.max", "100000 100000\n"}},
         1.0},
        {"an unreadable quota", "0::/a\n", kV2Mount, {{"a/cpu.max", "lots 100000\n"}}, std::nullopt},
        {"no group lines", "", kV2Mount, {{"cpu.max", "100000 100000\n"}}, std::nullopt},
        {"garbage", "x\n", "y\n", {}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const auto write = [&](const QString &relative, const QByteArray &content) {
            // cleanPath folds "..", so "sys/fs/cgroup/../my groups/a/cpu.max" is written at
            // sys/fs/my groups/a/cpu.max, where the mountinfo line's \040 (a space) points.
            const QString path = QDir::cleanPath(root.path() + '/' + relative);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(content);
        };
        // The group lines go under thread-self, not self, while the mount table goes under self.
        write("proc/thread-self/cgroup", c.cgroup);
        write("proc/self/mountinfo", c.mountinfo);
        for (const auto &[file, content] : c.files)
            write(QStringLiteral("sys/fs/cgroup/") + file, content);
        EXPECT_EQ(CgroupCpuQuota::cpus(root.path()), c.cpus);
        // The same root given to RunQueueProcessorLoad must yield the identical quota.
        EXPECT_EQ(RunQueueProcessorLoad({root.path()}).cpuQuota(), c.cpus);
    }
}

// cpu.max text comes with an empty period; v1 passes its two files' contents. "max", -1, a zero
// quota or period, empty or non-numeric text give nullopt, and a lone "150000" gives 1.5, as over
// a period of 100000.
TEST(CgroupCpuQuotaTest, QuotaFilesAreRead)
{
    const struct
    {
        QByteArray quota;
        QByteArray period;
        std::optional<double> cpus;
    } cases[] = {
        {"200000 100000\n", {}, 2.0},      {"max 100000\n", {}, std::nullopt}, {"150000", {}, 1.5}, // cpu.max
        {"0 100000", {}, std::nullopt},    {"200000 0", {}, std::nullopt},     {"", {}, std::nullopt},
        {"200000\n", "100000\n", 2.0},     {"-1\n", "100000\n", std::nullopt}, // v1's pair
        {"200000\n", "x\n", std::nullopt},
    };
    // The raw quota and period are streamed into the failure message so the failing row can be
    // told apart.
    for (const auto &c : cases)
        EXPECT_EQ(CgroupCpuQuota::limit(c.quota, c.period), c.cpus) << c.quota.constData() << c.period.constData();
}

} // namespace
