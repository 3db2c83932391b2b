#pragma once

#include <functional>

class LiquidToggleView;
class QWidget;

// The style every on/off switch of the window uses: the switch alone, without a label (the owner lays out its
// caption itself). A click flips the bound value.
struct LiquidToggleStyle
{
    int width = 50;
    int height = 28;

    // The toggle's current value and how to write it back.
    struct Configuration
    {
        bool isOn = false;
        std::function<void(bool)> setIsOn;
    };

    // A switch showing the value; a click writes the opposite. The owner hands later values to setIsOn() of the
    // returned view when the bound setting changes.
    LiquidToggleView *makeBody(Configuration configuration, QWidget *parent = nullptr) const;
};
