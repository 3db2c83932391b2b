/*
 * Starts and stops xcompmgr as a child process. It decides whether any compositing manager runs by
 * asking the X server who owns the _NET_WM_CM_S0 selection, over the X connection of this
 * process's QGuiApplication. start refuses when a manager already owns the selection or when this
 * object already made a process; otherwise it waits until the selection is taken or the process
 * exits. stop terminates the process, kills it if it lingers, and waits for the server to drop the
 * selection.
 */
#include "CompositingManager.h"

#include "DesktopServices.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include <xcb/xcb.h>

#include <sys/prctl.h>

#include <csignal>
#include <cstdlib>

namespace {

constexpr int kTimeoutMs = 5000;

// The result is null without a QGuiApplication or on a platform other than X11; selectionOwner
// then reports no owner.
xcb_connection_t *connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t selectionOwner()
{
    xcb_connection_t *c = connection();
    if (!c)
        return XCB_NONE;
    // The test desktop has one screen.
    static const char name[] = "_NET_WM_CM_S0";
    // sizeof name - 1 leaves out the terminating zero, and a zero only_if_exists lets the server
    // create the atom. xcb allocates each reply with malloc, so each is released with free.
    auto *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    if (!atom)
        return XCB_NONE;
    auto *owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    std::free(atom);
    const xcb_window_t window = owner ? owner->owner : XCB_NONE;
    std::free(owner);
    return window;
}

} // namespace

CompositingManager::CompositingManager() = default;

CompositingManager::~CompositingManager()
{
    stop();
}

bool CompositingManager::isRunning()
{
    return selectionOwner() != XCB_NONE;
}

::testing::AssertionResult CompositingManager::start()
{
    if (auto display = DesktopServices::requireDisplay(); !display)
        return display;
    if (m_process)
        return ::testing::AssertionFailure() << "the compositing manager was already started";
    if (isRunning())
        return ::testing::AssertionFailure() << "another compositing manager already runs on the display";

    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    // A test that crashes must not leave the display composited for the tests after it.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Without options it composites by itself (no shadows or fades of its own) and honours window opacity.
    m_process->start(QStringLiteral("xcompmgr"), {});
    if (!m_process->waitForStarted(kTimeoutMs))
        return ::testing::AssertionFailure() << "cannot start xcompmgr: " << qPrintable(m_process->errorString())
                                             << " (run scripts/setup-deps.sh --test)";
    const bool ready =
        QTest::qWaitFor([this] { return isRunning() || m_process->state() == QProcess::NotRunning; }, kTimeoutMs);
    if (!ready || !isRunning())
        return ::testing::AssertionFailure() << "xcompmgr did not take the compositing selection"
                                             << (m_process->state() == QProcess::NotRunning ? " (it exited)" : "");
    return ::testing::AssertionSuccess();
}

void CompositingManager::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        // SIGTERM comes first so xcompmgr can let go of the display; kill follows only after the
        // timeout.
        m_process->terminate();
        if (!m_process->waitForFinished(kTimeoutMs)) {
            m_process->kill();
            m_process->waitForFinished(kTimeoutMs);
        }
    }
    m_process.reset();
    // The server drops the selection when it has cleaned up after the closed connection.
    if (!QTest::qWaitFor([] { return !isRunning(); }, kTimeoutMs))
        ADD_FAILURE() << "the X server still has a compositing manager after xcompmgr stopped";
}
