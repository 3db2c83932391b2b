#pragma once

#include <QString>

#include <optional>

// The processor time the calling thread's control groups allow, in CPUs: a quota of 200 ms in every 100 ms is 2.0.
// A container started with --cpus=2, a systemd unit with CPUQuota=200% and `systemd-run -p CPUQuota=200%` all end
// up here, while the CPU affinity still shows every CPU of the machine. Read along the thread's own group path up
// to the hierarchy's root, where a parent's quota binds its children too; the smallest wins. cgroup v2: cpu.max
// ("200000 100000", "max 100000" for none); cgroup v1: cpu.cfs_quota_us (-1 for none) over cpu.cfs_period_us. The
// group paths come from /proc/thread-self/cgroup, the hierarchies' mount points from /proc/self/mountinfo.
class CgroupCpuQuota
{
public:
    // Nothing when no group limits the thread or nothing can be read. `root`: the folder under which proc/ and the
    // mount points are read ("/"; tests: a folder of fake files).
    static std::optional<double> cpus(const QString &root = QStringLiteral("/"));

    // One quota file pair's limit in CPUs: v2's cpu.max line, or v1's quota and period (`period` empty for v2).
    // Nothing for no limit or a value that is not one.
    static std::optional<double> limit(const QByteArray &quota, const QByteArray &period = {});
};
