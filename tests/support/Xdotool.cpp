/*
 * Runs the xdotool command as a child process and turns how it ended into a gtest assertion;
 * showFocused builds on it to show a widget, give it the X server's keyboard focus and wait until
 * Qt sees it as active.
 */
#include "Xdotool.h"

#include "TestWait.h"

#include <QProcess>
#include <QTest>
#include <QWidget>

namespace Xdotool {

::testing::AssertionResult run(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    // Ten seconds at most; a hung xdotool is killed and waited for so that no process is left
    // behind.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return ::testing::AssertionFailure() << "xdotool " << arguments.join(' ').toStdString()
                                             << " did not finish: " << process.errorString().toStdString();
    }
    // A crash or a nonzero exit code fails, with xdotool's standard error as the reason.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return ::testing::AssertionFailure() << "xdotool " << arguments.join(' ').toStdString()
                                             << " failed: " << process.readAllStandardError().toStdString();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult showFocused(QWidget &window)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return ::testing::AssertionFailure() << "the window was never exposed";
    // Focus is asked for only once the window is exposed; --sync makes xdotool wait until the
    // focus has moved.
    if (auto focused = run({"windowfocus", "--sync", QString::number(window.winId())}); !focused)
        return focused;
    window.activateWindow();
    if (!TestWait::sleepUntil([&] { return window.isActiveWindow(); }, 5000))
        return ::testing::AssertionFailure() << "the window never became active";
    return ::testing::AssertionSuccess();
}

} // namespace Xdotool
