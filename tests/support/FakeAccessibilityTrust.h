#pragma once

#include "Platform/AccessibilityTrust.h"

// XTEST present or not, as the test sets it; counts the checks.
class FakeAccessibilityTrust : public AccessibilityTrust
{
public:
    bool isProcessTrusted() const override
    {
        ++checks;
        return trusted;
    }

    bool trusted = false;
    mutable int checks = 0;
};
