#pragma once

#include <QImage>
#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

class QWidget;

// What the tests of the window's views look at: screenshots, clipped texts, pixels, and key presses that carry
// the native codes the X server would send.
namespace WidgetProbes {

// Renders the widget (also where its window does not show it), saves it under the test artefacts as <name>.png
// and checks it shows something.
::testing::AssertionResult saveScreenshot(QWidget *widget, const QString &name, QImage *image = nullptr,
                                          double minimumShare = 0.003);

// Runs the deletions that deleteLater() asked for (tests spin no event loop of their own).
void runDeferredDeletes();

// Every visible label under the widget has the room its text needs.
::testing::AssertionResult labelsFit(QWidget *root);

// Every visible text under the widget (labels and buttons with text) has the room it needs, lies whole within what
// the widgets around it show (none cuts it off) and overlaps no other text.
::testing::AssertionResult textsShowWhole(QWidget *root);
// The widget lies whole within what the widgets around it, up to root, show of it.
::testing::AssertionResult showsWhole(const QWidget *widget, const QWidget *root);

// The colour is within `tolerance` (sum of channel differences) of the expected one.
::testing::AssertionResult colorNear(QRgb actual, QRgb expected, int tolerance = 40);

// X11 keycodes and modifier states, as the X server reports them with a US keymap.
namespace X {
constexpr quint32 shift = 0x01;
constexpr quint32 control = 0x04;
constexpr quint32 alt = 0x08;   // Mod1
constexpr quint32 super = 0x40; // Mod4
constexpr quint32 keycodeOf(quint32 evdev)
{
    return evdev + 8;
}
} // namespace X

// One key press and release as Qt delivers it from the X server: the window's shortcuts get their chance first
// (as for a real press), then the focus widget gets the key with its native scan code and modifier state.
void pressNativeKey(QWidget *focus, int qtKey, Qt::KeyboardModifiers modifiers, quint32 xKeycode, quint32 xState,
                    const QString &text = {});

} // namespace WidgetProbes
