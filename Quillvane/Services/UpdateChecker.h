#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;
class SettingsStore;
struct ServiceAddresses;

// The update feed: a small JSON document served over HTTPS, for example
//
//     {"latestVersion": "0.2.0", "pageUrl": "https://quillvane.example/releases/0.2.0"}
//
// It only tells which version is the newest and where its page is; nothing is ever downloaded or run from it.
namespace UpdateFeed {

struct Entry
{
    QString latestVersion;
    QUrl pageUrl;
};

// Dot-separated decimal components ("1", "0.2", "10.4.1"); nothing for anything else ("", "1.", "v1", "1.2-beta").
std::optional<QList<quint32>> parseVersion(const QString &version);
// Negative, zero or positive as a is older than, the same as or newer than b, component by component as numbers;
// missing components count as 0 ("1.2" equals "1.2.0"). Nothing when either is not a version.
std::optional<int> compareVersions(const QString &a, const QString &b);

// The feed's entry, or nothing with the reason in *error: not a JSON object, latestVersion not a version string,
// pageUrl not an absolute https address. Other members are ignored, so the feed can grow.
std::optional<Entry> parse(const QByteArray &json, QString *error = nullptr);

} // namespace UpdateFeed

// Looks up the newest version in the update feed and compares it with this build's. The feed address is
// configuration: the given addresses' update feed (the environment variable QUILLVANE_UPDATE_FEED_URL, read at
// launch), else the setting "UpdateFeedURL"; with neither there is nothing to check. Asks through the application's
// network manager. Main thread only.
class UpdateChecker : public QObject
{
    Q_OBJECT

public:
    // A feed is a few hundred bytes; anything much larger is not one.
    static constexpr qint64 kMaxFeedBytes = 64 * 1024;
    static constexpr int kTimeoutMs = 30000;

    enum class Outcome { upToDate, updateAvailable, failed, notConfigured };

    struct Result
    {
        Outcome outcome = Outcome::failed;
        QString currentVersion;
        QString latestVersion; // set when the feed was read
        QUrl pageUrl;          // set when the feed was read
        QString error;         // why the check failed, for the user
    };

    // The network manager (main thread) outlives this checker; the feed address given in `addresses` is kept.
    UpdateChecker(SettingsStore &settings, QNetworkAccessManager &network, const ServiceAddresses &addresses,
                  const QString &currentVersion = QStringLiteral(QUILLVANE_VERSION), QObject *parent = nullptr);
    ~UpdateChecker() override;

    QString currentVersion() const { return m_currentVersion; }
    // The configured feed address (the setting as written); empty when none is configured.
    QString feedAddress() const;
    QString settingsFileName() const;
    bool isChecking() const { return m_reply != nullptr; }

    // Starts a check; finished() follows once, always after this returns. A check asked for while one is running
    // joins it.
    void check();

signals:
    void finished(const UpdateChecker::Result &result);

private:
    void start(const QUrl &feed);
    void handleReply();
    void finishLater(Result result);
    Result failure(const QString &error) const;

    SettingsStore &m_settings;
    const QUrl m_feedOverride;
    QString m_currentVersion;
    QNetworkAccessManager &m_network;
    QPointer<QNetworkReply> m_reply;
    bool m_pendingResult = false;
};
