#include "EngineThreadCount.h"

#include "Platform/ProcessorLoad.h"

#include <QThread>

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
    const int most = engineThreadCount(preferred);
    const std::optional<double> free = load ? load->freeCpus() : std::nullopt;
    if (!free || !std::isfinite(*free))
        return most;
    const int least = std::min(2, most);
    return std::clamp(int(std::lround(*free)), least, most);
}
