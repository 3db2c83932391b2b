#include "EngineThreadCount.h"

#include <QThread>

#include <algorithm>

int engineThreadCount(int preferred)
{
    // Qt counts the CPUs in the calling thread's affinity mask (1 when it cannot tell).
    const int cores = std::max(1, QThread::idealThreadCount());
    return std::clamp(preferred, 1, cores);
}
