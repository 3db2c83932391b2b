#pragma once

#include "Platform/DeviceSerialSource.h"

#include <QByteArray>
#include <QStringList>

// The machine's identity as systemd and D-Bus keep it (machine-id(5)), never used as it stands: that file is
// confidential, so what leaves here is Quillvane's own application-specific id derived from it the way systemd
// derives one (sd_id128_get_machine_app_specific: HMAC-SHA256 keyed by the machine id over a fixed application id,
// the first 128 bits made a version 4 UUID), as 32 lower-case hex digits.
class MachineIdSerialSource final : public DeviceSerialSource
{
public:
    // Quillvane's application id. Changing it changes every derived identifier, and with it the statistics' keys.
    static constexpr const char *kApplicationId = "9b813aad90674edf9bb2fe0e0828f6ed";

    // Tried in order; a missing, unreadable or malformed file ("uninitialized" on a first boot) passes to the next.
    static QStringList defaultPaths();

    explicit MachineIdSerialSource(QStringList paths = defaultPaths());

    std::optional<QString> platformSerialNumber() const override;

    // The application-specific id of a 16-byte machine id.
    static QString applicationSpecificId(const QByteArray &machineId);
    // The 16 bytes of a machine-id file's text (32 hex digits and an optional line end), or nothing.
    static std::optional<QByteArray> parseMachineId(const QByteArray &fileText);

private:
    QStringList m_paths;
};
