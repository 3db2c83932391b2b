#pragma once

// Whether the application may post the synthetic key presses of the paste. On X11 that is not a permission: the X
// server offers the XTEST extension or it does not, and no settings page turns it on.
class AccessibilityTrust
{
public:
    virtual ~AccessibilityTrust() = default;
    virtual bool isProcessTrusted() const = 0;
};
