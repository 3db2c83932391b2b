#pragma once

#include "Platform/ProcessorLoad.h"

// A processor load the test sets: the free CPUs it tells (nothing: cannot tell), and how often it was asked.
class FakeProcessorLoad : public ProcessorLoad
{
public:
    explicit FakeProcessorLoad(std::optional<double> free = std::nullopt)
        : m_free(free)
    {
    }

    void setFreeCpus(std::optional<double> free) { m_free = free; }
    int askCount() const { return m_asked; }

    std::optional<double> freeCpus() override
    {
        ++m_asked;
        return m_free;
    }

private:
    std::optional<double> m_free;
    int m_asked = 0;
};
