#pragma once

#include <QStringList>

#include <gtest/gtest.h>

// Keyboard input on the test desktop through xdotool (XTest). Returns once xdotool has exited; it closes its display
// connection on exit, so by then the X server has processed every event it sent.
namespace Xdotool {

::testing::AssertionResult run(const QStringList &arguments);

} // namespace Xdotool
