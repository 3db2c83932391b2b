#pragma once

#include "Platform/ProcessorLoad.h"

// A processor load the test sets: the free CPUs and the CPU quota it tells (nothing: cannot tell, no quota), and
// how often it was asked for the free CPUs.
class FakeProcessorLoad : public ProcessorLoad
{
public:
    explicit FakeProcessorLoad(std::optional<double> free = std::nullopt, std::optional<double> quota = std::nullopt)
        : m_free(free)
        , m_quota(quota)
    {
    }

    void setFreeCpus(std::optional<double> free) { m_free = free; }
    int askCount() const { return m_asked; }

    std::optional<double> freeCpus() override
    {
        ++m_asked;
        return m_free;
    }

    std::optional<double> cpuQuota() override { return m_quota; }

private:
    std::optional<double> m_free;
    std::optional<double> m_quota;
    int m_asked = 0;
};
