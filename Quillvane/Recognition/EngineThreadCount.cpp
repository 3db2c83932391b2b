#include "EngineThreadCount.h"

#include "Platform/ProcessorLoad.h"

#include <QThread>

#include <omp.h>

#include <algorithm>
#include <cmath>

int engineThreadCount(int preferred)
{
    // Qt counts the CPUs in the calling thread's affinity mask (1 when it cannot tell).
    const int cores = std::max(1, QThread::idealThreadCount());
    return std::clamp(preferred, 1, cores);
}

int engineThreadCount(int preferred, ProcessorLoad *load)
{
    int most = engineThreadCount(preferred);
    if (const std::optional<double> quota = load ? load->cpuQuota() : std::nullopt;
        quota && std::isfinite(*quota) && *quota > 0) {
        // Whole CPUs only: a thread beyond the quota is throttled with the others, and while one waits the rest spin.
        most = std::clamp(int(std::floor(*quota)), 1, most);
    }
    const std::optional<double> free = load ? load->freeCpus() : std::nullopt;
    if (!free || !std::isfinite(*free))
        return most;
    const int least = std::min(2, most);
    return std::clamp(int(std::lround(*free)), least, most);
}

void releaseEngineWorkers()
{
    // In libgomp, which the build requires (cmake/OpenMPRuntime.cmake), this frees the calling thread's team only, and
    // refuses inside a parallel region, where there is nothing to free.
    omp_pause_resource_all(omp_pause_soft);
}
