#pragma once

#include <QStringList>

#include <gtest/gtest.h>

class QWidget;

// Keyboard input on the test desktop through xdotool (XTest). Returns once xdotool has exited; it closes its display
// connection on exit, so by then the X server has processed every event it sent.
namespace Xdotool {

::testing::AssertionResult run(const QStringList &arguments);

// Shows the window and gives it the X server's keyboard focus, so that typed keys reach it; it is Qt's active window
// when this returns.
::testing::AssertionResult showFocused(QWidget &window);

} // namespace Xdotool
