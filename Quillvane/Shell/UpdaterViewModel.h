#pragma once

#include "Services/UpdateChecker.h"

#include <QObject>
#include <QTimer>

#include <memory>

class QNetworkAccessManager;
class SettingsStore;
struct ServiceAddresses;
class UpdateWindow;

// Owns the application updater: checks the feed at start and then once a day on its own, and on the menu command
// with its own window. An automatic check shows the window only to announce a newer version (once per version);
// the menu command always shows what it found. It never downloads or runs anything: a newer version is a link to
// its page.
class UpdaterViewModel : public QObject
{
    Q_OBJECT

public:
    static constexpr int kCheckIntervalSeconds = 86400;

    // Starts the automatic checks at once: the first in the next turn of the event loop. The checks go through the
    // given network manager, which outlives this object, to the feed of `addresses` or of the settings.
    UpdaterViewModel(SettingsStore &settings, QNetworkAccessManager &network, const ServiceAddresses &addresses,
                     QObject *parent = nullptr);
    ~UpdaterViewModel() override;

    bool automaticallyChecksForUpdates() const { return m_timer.isActive(); }
    int updateCheckInterval() const { return m_timer.interval() / 1000; }

    // The menu command: shows the window at once ("checking"), then the result.
    void checkForUpdates();

    UpdateChecker &checker() { return m_checker; }
    // Null until the window is first needed.
    UpdateWindow *window() const { return m_window.get(); }
    void hideWindow();

private:
    void handleResult(const UpdateChecker::Result &result);
    UpdateWindow &ensureWindow();

    UpdateChecker m_checker;
    QTimer m_timer;
    std::unique_ptr<UpdateWindow> m_window;
    // The menu command is waiting for a result to show.
    bool m_userAsked = false;
    QString m_announcedVersion;
};
