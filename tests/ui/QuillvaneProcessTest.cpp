#include "Platform/SettingsStore.h"
#include "Platform/linux/DBusSingleInstance.h"
#include "support/DesktopServices.h"
#include "support/LoopbackHttpPeer.h"
#include "support/TrayHost.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

// The application binary itself, started as a user starts it, inside the test desktop.
namespace {

constexpr int kTimeoutMs = 10000;

const QStringList kMenu{"Language: Auto Detect (disabled)",
                        "Engine: Quillvane Ultra Fast (disabled)",
                        "—",
                        "Push-to-Talk",
                        "—",
                        "Preferences…",
                        "—",
                        "Check for Updates…",
                        "—",
                        "Quit Quillvane"};

bool busNameHasOwner()
{
    return QDBusConnection::sessionBus()
        .interface()
        ->isServiceRegistered(QString::fromLatin1(DBusSingleInstance::kServiceName))
        .value();
}

class AppProcess
{
public:
    explicit AppProcess(const QProcessEnvironment &environment)
    {
        m_process.setProgram(QStringLiteral(QUILLVANE_APP_PATH));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }

    ~AppProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kTimeoutMs);
        }
    }

    ::testing::AssertionResult start()
    {
        m_process.start();
        if (!m_process.waitForStarted(kTimeoutMs))
            return ::testing::AssertionFailure()
                   << "cannot start " << QUILLVANE_APP_PATH << ": " << qPrintable(m_process.errorString());
        return ::testing::AssertionSuccess();
    }

    // Up with its tray item and the bus name: ready for the user.
    ::testing::AssertionResult waitUntilReady()
    {
        if (!QTest::qWaitFor([&] { return !trayItem().isEmpty() && busNameHasOwner(); }, kTimeoutMs))
            return ::testing::AssertionFailure() << "not ready; printed:\n" << qPrintable(lines().join('\n'));
        return ::testing::AssertionSuccess();
    }

    QString trayItem() { return TrayHost::itemOfProcess(m_process.processId()); }

    QStringList lines()
    {
        while (m_process.canReadLine())
            m_lines << QString::fromUtf8(m_process.readLine()).chopped(1);
        return m_lines;
    }

    ::testing::AssertionResult waitForLine(const QString &line)
    {
        if (QTest::qWaitFor([&] { return lines().contains(line); }, kTimeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "never printed \"" << qPrintable(line) << "\"; printed:\n"
                                             << qPrintable(lines().join('\n'));
    }

    // Waits for the process to end; fails unless it exited by itself with the code.
    ::testing::AssertionResult waitForExit(int expectedCode)
    {
        if (!QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, kTimeoutMs))
            return ::testing::AssertionFailure() << "still running after " << kTimeoutMs << " ms";
        lines();
        if (m_process.exitStatus() != QProcess::NormalExit)
            return ::testing::AssertionFailure() << "crashed";
        if (m_process.exitCode() != expectedCode)
            return ::testing::AssertionFailure() << "exit code " << m_process.exitCode();
        return ::testing::AssertionSuccess();
    }

    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }

private:
    QProcess m_process;
    QStringList m_lines;
};

class QuillvaneProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DesktopServices::requireDisplay());
        ASSERT_TRUE(DesktopServices::requireTrayHost());
        ASSERT_TRUE(m_home.isValid());
        ASSERT_FALSE(busNameHasOwner()) << "another Quillvane runs on the test bus";
        m_environment = QProcessEnvironment::systemEnvironment();
        for (const char *folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            m_environment.insert(QString::fromLatin1(folder), m_home.filePath(QString::fromLatin1(folder)));
        m_environment.insert(QStringLiteral("QUILLVANE_UPDATE_FEED_URL"), QString());
        // Not a first launch: no window of its own.
        SettingsStore settings(settingsFile());
        settings.setValue(SettingsKeys::hasConfiguredShortcut, true);
        settings.sync();
    }

    QString settingsFile() const
    {
        return m_home.filePath(QStringLiteral("XDG_CONFIG_HOME/com.quillvane.Quillvane.conf"));
    }

    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
};

bool preferencesWindowIsVisible()
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {"search", "--onlyvisible", "--name", QStringLiteral("^Quillvane - Preferences$")});
    return search.waitForFinished(kTimeoutMs) && search.exitCode() == 0 && !search.readAllStandardOutput().isEmpty();
}

TEST_F(QuillvaneProcessTest, TheTrayShowsTheItemWithItsMenu)
{
    AppProcess app(m_environment);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitUntilReady());
    const QString item = app.trayItem();

    EXPECT_EQ(TrayHost::property(item, QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    EXPECT_EQ(TrayHost::property(item, QStringLiteral("Id")).toString(), QStringLiteral("Quillvane"));
    QString error;
    QStringList published;
    QList<TrayHost::MenuEntry> entries;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            entries = TrayHost::menu(item, &error);
            published.clear();
            for (const TrayHost::MenuEntry &entry : entries)
                published << entry.describe();
            return published == kMenu;
        },
        kTimeoutMs))
        << qPrintable(published.join(" | ")) << ' ' << qPrintable(error);
    EXPECT_EQ(entries.at(5).shortcut, QStringLiteral("Control+,"));
    EXPECT_EQ(entries.at(9).shortcut, QStringLiteral("Control+Q"));
    EXPECT_FALSE(preferencesWindowIsVisible());

    app.signal(SIGTERM);
    EXPECT_TRUE(app.waitForExit(0));
    EXPECT_TRUE(app.trayItem().isEmpty());
}

TEST_F(QuillvaneProcessTest, StartingItAgainBringsUpTheRunningOnesPreferencesAndExits)
{
    AppProcess first(m_environment);
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.waitUntilReady());

    AppProcess second(m_environment);
    ASSERT_TRUE(second.start());
    EXPECT_TRUE(second.waitForExit(0));
    EXPECT_FALSE(second.lines().contains(QStringLiteral("🚫 Hiding all system windows"))) << "it launched";
    EXPECT_TRUE(first.waitForLine(QStringLiteral("🧭 App should handle reopen - showing preferences window")));
    EXPECT_TRUE(first.waitForLine(QStringLiteral("🔧 Settings window should be visible now")));
    EXPECT_TRUE(QTest::qWaitFor(preferencesWindowIsVisible, kTimeoutMs));

    // Again, with the window already up.
    AppProcess third(m_environment);
    ASSERT_TRUE(third.start());
    EXPECT_TRUE(third.waitForExit(0));
    EXPECT_TRUE(first.waitForLine(QStringLiteral("🔧 Window already exists and is visible - bringing to front")));
    EXPECT_EQ(first.lines().count(QStringLiteral("🔧 Creating new settings window")), 1);

    first.signal(SIGTERM);
    EXPECT_TRUE(first.waitForExit(0));
}

// An older version's plain totals are moved into the scrambled entries as the application starts, and a later
// process reads them there.
TEST_F(QuillvaneProcessTest, StartingMovesTheStatisticsOfAnOlderVersion)
{
    {
        SettingsStore settings(settingsFile());
        settings.setValue(SettingsKeys::totalWordCount, 1234);
        settings.setValue(SettingsKeys::totalTimeSaved, 90.5);
        settings.sync();
    }
    AppProcess app(m_environment);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitUntilReady());
    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForExit(0));

    SettingsStore settings(settingsFile());
    EXPECT_FALSE(settings.contains(SettingsKeys::totalWordCount));
    EXPECT_FALSE(settings.contains(SettingsKeys::totalTimeSaved));
    EXPECT_TRUE(settings.value(SettingsKeys::obfuscationMigrationCompleted));

    QProcess reader;
    reader.start(QStringLiteral(QUILLVANE_STATS_READER_PATH), {settingsFile()});
    ASSERT_TRUE(reader.waitForFinished(kTimeoutMs));
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QJsonObject totals = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    EXPECT_EQ(totals.value("totalWordCount").toInteger(), 1234);
    EXPECT_EQ(totals.value("totalTimeSavedSeconds").toDouble(), 90.5);
    EXPECT_EQ(totals.value("totalTranscriptions").toInteger(), 0);
}

// The service addresses are read from the environment once as the application starts: the update check at launch
// goes to the feed named there, and an override that is no web address is ignored (the setting's feed is asked).
TEST_F(QuillvaneProcessTest, TheEnvironmentsServiceAddressesAreTheOnesUsedFromLaunch)
{
    LoopbackHttpPeer peer;
    ASSERT_TRUE(peer.isListening());
    const QByteArray feed = R"({"latestVersion": "0", "pageUrl": "https://quillvane.example/"})";
    peer.setRoute("GET", "/from-environment.json", LoopbackHttpPeer::Response::json(200, feed));
    peer.setRoute("GET", "/from-settings.json", LoopbackHttpPeer::Response::json(200, feed));
    {
        SettingsStore settings(settingsFile());
        settings.setValue(SettingsKeys::updateFeedURL, peer.url(QStringLiteral("/from-settings.json")).toString());
        settings.sync();
    }
    const struct
    {
        QString override;
        QByteArray asked;
    } cases[] = {
        {peer.url(QStringLiteral("/from-environment.json")).toString(), "/from-environment.json"},
        {QStringLiteral("ftp://127.0.0.1/from-environment.json"), "/from-settings.json"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.override.toStdString());
        peer.clearRequests();
        QProcessEnvironment environment = m_environment;
        environment.insert(QStringLiteral("QUILLVANE_UPDATE_FEED_URL"), c.override);
        AppProcess app(environment);
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(app.waitUntilReady());
        ASSERT_TRUE(peer.waitForRequests(1, std::chrono::milliseconds(kTimeoutMs)));
        EXPECT_EQ(peer.requests().at(0).path(), c.asked);
        app.signal(SIGTERM);
        EXPECT_TRUE(app.waitForExit(0));
    }
}

class QuillvaneSignalTest : public QuillvaneProcessTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(QuillvaneSignalTest, ASignalQuitsThroughTheCleanupAndExitsWithZero)
{
    AppProcess app(m_environment);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitUntilReady());

    app.signal(GetParam());
    ASSERT_TRUE(app.waitForExit(0));

    const QStringList expected{"🚪 Application should terminate - starting async cleanup", "🚪 Basic cleanup completed",
                               "🚪 Full cleanup completed - replying terminate",
                               "🚪 Application will terminate - final cleanup"};
    const QStringList lines = app.lines();
    EXPECT_EQ(lines.mid(lines.size() - expected.size()), expected) << qPrintable(lines.join('\n'));
    EXPECT_FALSE(busNameHasOwner());
}

INSTANTIATE_TEST_SUITE_P(Signals, QuillvaneSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return info.param == SIGTERM ? std::string("SIGTERM") : std::string("SIGINT");
                         });

} // namespace
