#pragma once

#include <QString>

#include <optional>

// A text that identifies this computer and stays the same across launches, used only to scramble the statistics
// entries. Nothing when the computer gives none.
class DeviceSerialSource
{
public:
    virtual ~DeviceSerialSource() = default;
    virtual std::optional<QString> platformSerialNumber() const = 0;
};
