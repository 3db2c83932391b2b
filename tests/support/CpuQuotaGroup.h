#pragma once

#include <QString>

// A control group of its own with a CPU quota, for the tests and benches that measure under one (as a container
// started with --cpus=N or a unit with CPUQuota= runs): made in the hierarchy that holds the cpu controller (cgroup
// v1's cpu, or v2 where its root hands the controller down to groups), beside the machine's own groups, and
// removed when destroyed, after what is still in it has been moved back to the hierarchy's root. Needs root.
class CpuQuotaGroup
{
public:
    explicit CpuQuotaGroup(double cpus);
    ~CpuQuotaGroup();

    CpuQuotaGroup(const CpuQuotaGroup &) = delete;
    CpuQuotaGroup &operator=(const CpuQuotaGroup &) = delete;

    // Why the group could not be made (no writable cpu hierarchy, not root); empty when it was.
    QString error() const { return m_error; }
    bool isValid() const { return m_error.isEmpty(); }

    // Moves a whole process in; the processes it starts later stay in too.
    bool add(qint64 pid);

    // The hierarchy root's process list: a process started from inside the group that writes "0" there leaves it.
    QString rootProcesses() const { return m_hierarchy + QStringLiteral("/cgroup.procs"); }

private:
    QString m_hierarchy;
    QString m_path;
    QString m_error;
};
