/*
 * Drives UpdateChecker from three sources: one check queued at start, a daily timer, and
 * checkForUpdates for the menu, which first puts the window into its checking state. Every result
 * comes back through handleResult, which shows it when the menu asked and the window is still
 * visible, and otherwise only announces a newer version not announced before.
 */
#include "UpdaterViewModel.h"

#include "UpdateWindow.h"

#include "Platform/Logging.h"

#include <QDebug>

QUILLVANE_LOGGING_CATEGORY(lcUpdaterViewModel, "dictation", "UpdaterViewModel")

UpdaterViewModel::UpdaterViewModel(SettingsStore &settings, QNetworkAccessManager &network,
                                   const ServiceAddresses &addresses, QObject *parent)
    : QObject(parent)
    , m_checker(settings, network, addresses)
{
    connect(&m_checker, &UpdateChecker::finished, this, &UpdaterViewModel::handleResult);
    m_timer.setTimerType(Qt::VeryCoarseTimer);
    m_timer.setInterval(kCheckIntervalSeconds * 1000);
    connect(&m_timer, &QTimer::timeout, &m_checker, &UpdateChecker::check);
    m_timer.start();
    // A zero delay runs the first check once the event loop turns, not inside the constructor.
    QTimer::singleShot(0, &m_checker, &UpdateChecker::check);
}

UpdaterViewModel::~UpdaterViewModel() = default;

void UpdaterViewModel::checkForUpdates()
{
    m_userAsked = true;
    UpdateWindow &window = ensureWindow();
    window.showChecking();
    window.present();
    m_checker.check();
}

void UpdaterViewModel::hideWindow()
{
    if (m_window)
        m_window->hide();
}

void UpdaterViewModel::handleResult(const UpdateChecker::Result &result)
{
    using Outcome = UpdateChecker::Outcome;
    // Closing the window while it checked cancels showing the answer, unless the answer is news.
    const bool userWaiting = m_userAsked && m_window && m_window->isVisible();
    // Cleared before deciding, so a later automatic result is never taken for the menu's answer.
    m_userAsked = false;
    if (userWaiting) {
        if (result.outcome == Outcome::updateAvailable)
            m_announcedVersion = result.latestVersion;
        m_window->showResult(result);
        m_window->present();
        return;
    }
    if (result.outcome == Outcome::failed)
        qCWarning(lcUpdaterViewModel).noquote() << "Update check failed:" << result.error;
    // With 2.1 announced, a daily check finding 2.1 again shows nothing; finding 2.2 brings the
    // window up.
    if (result.outcome != Outcome::updateAvailable || result.latestVersion == m_announcedVersion)
        return;
    m_announcedVersion = result.latestVersion;
    UpdateWindow &window = ensureWindow();
    window.showResult(result);
    window.present();
}

UpdateWindow &UpdaterViewModel::ensureWindow()
{
    // Made on first need and kept from then on; closing only hides it.
    if (!m_window)
        m_window = std::make_unique<UpdateWindow>();
    return *m_window;
}
