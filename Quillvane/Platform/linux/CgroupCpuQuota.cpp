#include "CgroupCpuQuota.h"

#include <QByteArrayList>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// mountinfo writes a space in a path as \040 (and a tab, newline or backslash alike).
QString unescapeMountPath(const QByteArray &field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += char(code);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return QString::fromUtf8(out);
}

struct Mount
{
    QString root;  // the part of the hierarchy mounted there
    QString point; // where
};

enum class Version { v1, v2 };

// The mount of the cgroup v2 hierarchy, or of the v1 hierarchy that holds the cpu controller.
std::optional<Mount> findMount(const QByteArray &mountinfo, Version version)
{
    for (const QByteArray &line : mountinfo.split('\n')) {
        const QByteArrayList fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (dash < 6 || dash + 3 >= fields.size()) // id, parent, device, root, point, options, "-", type, source, ...
            continue;
        const QByteArray &type = fields[dash + 1];
        const bool matches = version == Version::v2
                                 ? type == "cgroup2"
                                 : type == "cgroup" && fields[dash + 3].trimmed().split(',').contains("cpu");
        if (matches)
            return Mount{unescapeMountPath(fields[3]), unescapeMountPath(fields[4])};
    }
    return std::nullopt;
}

// The thread's group path in the hierarchy: v2's "0::/path" line, or the v1 line whose controllers include cpu.
std::optional<QString> groupPath(const QByteArray &cgroup, Version version)
{
    for (const QByteArray &line : cgroup.split('\n')) {
        const qsizetype first = line.indexOf(':');
        const qsizetype second = first < 0 ? -1 : line.indexOf(':', first + 1);
        if (second < 0)
            continue;
        const QByteArray id = line.left(first);
        const QByteArray controllers = line.mid(first + 1, second - first - 1);
        const bool matches =
            version == Version::v2 ? id == "0" && controllers.isEmpty() : controllers.split(',').contains("cpu");
        if (matches)
            return QString::fromUtf8(line.mid(second + 1).trimmed());
    }
    return std::nullopt;
}

// The smallest limit from the thread's group up to the mounted root of one hierarchy.
std::optional<double> hierarchyLimit(const QString &root, const QByteArray &mountinfo, const QByteArray &cgroup,
                                     Version version)
{
    const std::optional<Mount> mount = findMount(mountinfo, version);
    const std::optional<QString> path = groupPath(cgroup, version);
    if (!mount || !path)
        return std::nullopt;
    // The path is the group's place in the whole hierarchy; the mount may show only a part of it (a container
    // without a cgroup namespace of its own sees its group as the mount's root). A path outside the mounted part
    // leaves the mount's root, the container's own group, as all that can be read.
    QString relative;
    if (mount->root == QLatin1String("/"))
        relative = *path;
    else if (*path == mount->root || path->startsWith(mount->root + QLatin1Char('/')))
        relative = path->mid(mount->root.size());
    QStringList levels = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);

    const QString base = root + mount->point;
    std::optional<double> smallest;
    while (true) {
        const QString folder = levels.isEmpty() ? base : base + QLatin1Char('/') + levels.join(QLatin1Char('/'));
        const std::optional<double> limit =
            version == Version::v2 ? CgroupCpuQuota::limit(readFile(folder + QLatin1String("/cpu.max")))
                                   : CgroupCpuQuota::limit(readFile(folder + QLatin1String("/cpu.cfs_quota_us")),
                                                           readFile(folder + QLatin1String("/cpu.cfs_period_us")));
        if (limit)
            smallest = smallest ? std::min(*smallest, *limit) : *limit;
        if (levels.isEmpty())
            return smallest;
        levels.removeLast();
    }
}

} // namespace

std::optional<double> CgroupCpuQuota::limit(const QByteArray &quota, const QByteArray &period)
{
    const QByteArrayList fields = quota.simplified().split(' ');
    if (fields.isEmpty() || fields[0].isEmpty() || fields[0] == "max")
        return std::nullopt;
    bool quotaOk = false;
    bool periodOk = false;
    const double microseconds = fields[0].toDouble(&quotaOk);
    // cpu.max holds both; v1 keeps the period apart. A cpu.max with the quota alone has the kernel's default period.
    const QByteArray periodField = !period.isEmpty() ? period.simplified() : fields.value(1, "100000");
    const double periodMicroseconds = periodField.toDouble(&periodOk);
    if (!quotaOk || !periodOk || !(microseconds > 0) || !(periodMicroseconds > 0))
        return std::nullopt; // -1 (v1's "no limit") and anything unreadable
    const double cpus = microseconds / periodMicroseconds;
    return std::isfinite(cpus) ? std::optional<double>(cpus) : std::nullopt;
}

std::optional<double> CgroupCpuQuota::cpus(const QString &root)
{
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root.chopped(1) : root;
    QByteArray cgroup = readFile(prefix + QLatin1String("/proc/thread-self/cgroup"));
    if (cgroup.isEmpty())
        cgroup = readFile(prefix + QLatin1String("/proc/self/cgroup"));
    const QByteArray mountinfo = readFile(prefix + QLatin1String("/proc/self/mountinfo"));
    if (cgroup.isEmpty() || mountinfo.isEmpty())
        return std::nullopt;
    // A machine may mount both (the v1 cpu controller beside an empty v2 hierarchy): whichever limits binds.
    std::optional<double> smallest;
    for (const Version version : {Version::v2, Version::v1}) {
        if (const std::optional<double> limit = hierarchyLimit(prefix, mountinfo, cgroup, version))
            smallest = smallest ? std::min(*smallest, *limit) : *limit;
    }
    return smallest;
}
