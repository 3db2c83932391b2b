#pragma once

#include <sched.h>

// Pins the calling thread to its first allowed CPU while it lives; threads it starts meanwhile, and processes it
// starts, inherit that.
class SingleCorePin
{
public:
    SingleCorePin()
    {
        CPU_ZERO(&m_saved);
        m_ok = sched_getaffinity(0, sizeof m_saved, &m_saved) == 0;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; m_ok && cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &m_saved)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        m_ok = m_ok && sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~SingleCorePin() { sched_setaffinity(0, sizeof m_saved, &m_saved); }
    SingleCorePin(const SingleCorePin &) = delete;
    SingleCorePin &operator=(const SingleCorePin &) = delete;

    bool ok() const { return m_ok; }

private:
    cpu_set_t m_saved;
    bool m_ok = false;
};
