/*
 * Creates a uniquely named cgroup with a CPU bandwidth limit and removes it again. The constructor
 * uses cgroup v1's cpu hierarchy when its quota file exists, and otherwise the v2 root when its
 * subtree_control enables cpu. It first sweeps away groups whose owning process is gone, then
 * makes the directory and writes the period and quota. Any failure leaves a message in m_error,
 * which isValid and add check. The destructor moves the remaining processes to the hierarchy root
 * before removing the directory, because a cgroup that still holds processes cannot be removed.
 */
#include "CpuQuotaGroup.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <atomic>
#include <cmath>

namespace {

bool writeFile(const QString &path, const QByteArray &value)
{
    QFile file(path);
    // Unbuffered: the kernel answers each write, and a refused one must show here, not at close.
    return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(value) == value.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The quota counts microseconds of CPU time per period of this length. For example, 1.5 cpus
// becomes a quota of 150000, so the group may use 150 ms of CPU every 100 ms.
constexpr qint64 kPeriodMicroseconds = 100000;

// Groups an earlier run left when it was killed: empty ones whose process is gone.
void removeStaleGroups(const QString &hierarchy)
{
    const QStringList names = QDir(hierarchy).entryList({QStringLiteral("quillvane-quota-*")}, QDir::Dirs);
    for (const QString &name : names) {
        // The third dash-separated field of a group's name is the pid of the process that made it.
        // A group whose pid has no /proc entry is left from a dead run, and rmdir refuses a group
        // that still holds processes.
        const QString pid = name.section(QLatin1Char('-'), 2, 2);
        if (!QFile::exists(QStringLiteral("/proc/") + pid))
            QDir().rmdir(hierarchy + QLatin1Char('/') + name);
    }
}

} // namespace

CpuQuotaGroup::CpuQuotaGroup(double cpus)
{
    static std::atomic<int> made{0};
    // The pid keeps the groups of concurrent test processes apart, and the atomic counter keeps
    // apart several groups made by one process.
    const QString name = QStringLiteral("quillvane-quota-%1-%2").arg(getpid()).arg(made++);
    const QByteArray quota = QByteArray::number(qint64(std::llround(cpus * kPeriodMicroseconds)));
    const QByteArray period = QByteArray::number(kPeriodMicroseconds);

    if (QFile::exists(QStringLiteral("/sys/fs/cgroup/cpu/cpu.cfs_quota_us"))) {
        m_hierarchy = QStringLiteral("/sys/fs/cgroup/cpu"); // v1
        removeStaleGroups(m_hierarchy);
        m_path = m_hierarchy + QLatin1Char('/') + name;
        if (!QDir().mkdir(m_path))
            m_error = QStringLiteral("cannot make %1 (not root?)").arg(m_path);
        else if (!writeFile(m_path + QStringLiteral("/cpu.cfs_period_us"), period) ||
                 !writeFile(m_path + QStringLiteral("/cpu.cfs_quota_us"), quota))
            m_error = QStringLiteral("cannot set the quota of %1").arg(m_path);
    } else if (readFile(QStringLiteral("/sys/fs/cgroup/cgroup.subtree_control")).split(' ').contains("cpu")) {
        // v2 takes quota and period together in a single cpu.max write, so 1.5 cpus writes "150000
        // 100000".
        m_hierarchy = QStringLiteral("/sys/fs/cgroup"); // v2 with the controller handed down
        removeStaleGroups(m_hierarchy);
        m_path = m_hierarchy + QLatin1Char('/') + name;
        if (!QDir().mkdir(m_path))
            m_error = QStringLiteral("cannot make %1 (not root?)").arg(m_path);
        else if (!writeFile(m_path + QStringLiteral("/cpu.max"), quota + ' ' + period))
            m_error = QStringLiteral("cannot set the quota of %1").arg(m_path);
    } else {
        m_error = QStringLiteral("no cgroup hierarchy here offers the cpu controller to new groups");
    }
}

CpuQuotaGroup::~CpuQuotaGroup()
{
    // An empty path means no hierarchy was found; a missing directory means mkdir failed.
    if (m_path.isEmpty() || !QFile::exists(m_path))
        return;
    // Each pid goes in its own write, as cgroup.procs takes one process per write. The empty
    // element after the final newline is skipped.
    for (const QByteArray &pid : readFile(m_path + QStringLiteral("/cgroup.procs")).split('\n')) {
        if (!pid.isEmpty())
            writeFile(rootProcesses(), pid);
    }
    QDir().rmdir(m_path);
}

bool CpuQuotaGroup::add(qint64 pid)
{
    return isValid() && writeFile(m_path + QStringLiteral("/cgroup.procs"), QByteArray::number(pid));
}
