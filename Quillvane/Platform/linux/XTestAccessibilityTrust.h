#pragma once

#include "Platform/AccessibilityTrust.h"

// Trusted when the application's X display offers XTEST, which X11PasteSimulator posts the paste through.
class XTestAccessibilityTrust final : public AccessibilityTrust
{
public:
    bool isProcessTrusted() const override;
};
