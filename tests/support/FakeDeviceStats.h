#pragma once

#include "Platform/SettingsStore.h"
#include "Services/Obfuscator.h"
#include "Services/StatsManager.h"
#include "support/FakeDeviceSerialSource.h"

// Usage statistics in the test's settings store, encoded for one made-up computer with a serial number.
struct FakeDeviceStats
{
    FakeDeviceSerialSource serial{QStringLiteral("C02XK1ABJG5J")};
    Obfuscator obfuscator{SettingsStore::standard(), serial};
    StatsManager stats{obfuscator};
};
