#pragma once

#include "Platform/DeviceSerialSource.h"

// A computer whose serial number the test chooses (nothing: it has none), counting how often it is asked.
class FakeDeviceSerialSource final : public DeviceSerialSource
{
public:
    explicit FakeDeviceSerialSource(std::optional<QString> serial = std::nullopt)
        : serial(std::move(serial))
    {
    }
    std::optional<QString> platformSerialNumber() const override
    {
        ++reads;
        return serial;
    }
    std::optional<QString> serial;
    mutable int reads = 0;
};
