#pragma once

#include <gtest/gtest.h>

#include <memory>

class QProcess;

// A compositing manager (xcompmgr) on the test desktop's X display for as long as the object lives, for tests of what
// only shows with one: window opacity and translucent windows. The desktop runs without one, as many do; desktop
// tests take turns on it, so the others never see this one. Stopped by its process id, and it dies with the test.
class CompositingManager
{
public:
    CompositingManager();
    // Stops the manager and waits until the X server no longer has one.
    ~CompositingManager();

    CompositingManager(const CompositingManager &) = delete;
    CompositingManager &operator=(const CompositingManager &) = delete;

    // Starts it and waits until it owns the display's compositing selection; fails if another one already does.
    ::testing::AssertionResult start();
    void stop();

    // Whether some compositing manager owns the selection of the display's first screen, as the X server sees it.
    static bool isRunning();

private:
    std::unique_ptr<QProcess> m_process;
};
