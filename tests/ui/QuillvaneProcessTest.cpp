/*
 * Starts the real application binary as separate processes against a throwaway home directory, and
 * checks what it shows to the rest of the desktop: its tray item and menu, the single-instance
 * handoff over the session bus, the settings migration at startup, the update feed address taken
 * from the environment, and shutdown on signals. Each test builds an ApplicationProcess from the
 * fixture's environment and waits until it reports ready. Each long-lived process is then ended
 * with a signal, and the test waits for a zero exit so that no instance keeps the bus name into
 * the next test.
 */
#include "Platform/SettingsStore.h"
#include "support/ApplicationProcess.h"
#include "support/DesktopServices.h"
#include "support/LoopbackHttpPeer.h"
#include "support/TrayHost.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

// The application binary itself, started as a user starts it, inside the test desktop.
namespace {

// Shares the helper's timeout so that the waits here and inside ApplicationProcess give up at the
// same point.
constexpr int kTimeoutMs = ApplicationProcess::kTimeoutMs;

// The tray menu in order, as TrayHost::MenuEntry::describe renders each entry, with the dash
// entries between groups. Entries 5 (Preferences) and 9 (Quit) have their shortcuts checked by
// index, so adding an entry above them shifts those indices.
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

class QuillvaneProcessTest : public ::testing::Test
{
protected:
    // Stops before any process starts if there is no display, no tray host, no temporary home, or
    // if another instance already owns the bus name. The handoff test would otherwise talk to that
    // instance instead of its own.
    void SetUp() override
    {
        ASSERT_TRUE(DesktopServices::requireDisplay());
        ASSERT_TRUE(DesktopServices::requireTrayHost());
        ASSERT_TRUE(m_home.isValid());
        ASSERT_FALSE(ApplicationProcess::busNameHasOwner()) << "another Quillvane runs on the test bus";
        // Built from this test's own m_home, so settings written in one test never reach the next.
        m_environment = ApplicationProcess::returningUserEnvironment(m_home.path());
    }

    // The settings file inside m_home that the launched application reads; the tests write to it
    // before launch and read it after exit.
    QString settingsFile() const { return ApplicationProcess::settingsFile(m_home.path()); }

    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
};

// Asks xdotool for visible windows whose title matches exactly. A zero exit code with non-empty
// output means at least one matched, and a timeout counts as not visible.
bool preferencesWindowIsVisible()
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {"search", "--onlyvisible", "--name", QStringLiteral("^Quillvane - Preferences$")});
    return search.waitForFinished(kTimeoutMs) && search.exitCode() == 0 && !search.readAllStandardOutput().isEmpty();
}

TEST_F(QuillvaneProcessTest, TheTrayShowsTheItemWithItsMenu)
{
    ApplicationProcess app(m_environment);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitUntilReady());
    const QString item = app.trayItem();

    EXPECT_EQ(TrayHost::property(item, QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    EXPECT_EQ(TrayHost::property(item, QStringLiteral("Id")).toString(), QStringLiteral("Quillvane"));
    QString error;
    QStringList published;
    QList<TrayHost::MenuEntry> entries;
    // The menu may not be published yet when the app reports ready, so it is fetched again until
    // it equals kMenu or the timeout passes. The last rendering and error are printed on failure.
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

    // After SIGTERM and a zero exit, looking up the tray item must come back empty, because the
    // item goes away with the process.
    app.signal(SIGTERM);
    EXPECT_TRUE(app.waitForExit(0));
    EXPECT_TRUE(app.trayItem().isEmpty());
}

TEST_F(QuillvaneProcessTest, StartingItAgainBringsUpTheRunningOnesPreferencesAndExits)
{
    // The second and third launches use the same environment, so they find the first by its bus
    // name and must exit with 0 instead of starting up. The missing "Hiding all system windows"
    // line in the second's output shows it never ran its own startup.
    ApplicationProcess first(m_environment);
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.waitUntilReady());

    ApplicationProcess second(m_environment);
    ASSERT_TRUE(second.start());
    EXPECT_TRUE(second.waitForExit(0));
    EXPECT_FALSE(second.lines().contains(QStringLiteral("🚫 Hiding all system windows"))) << "it launched";
    EXPECT_TRUE(first.waitForLine(QStringLiteral("🧭 App should handle reopen - showing preferences window")));
    EXPECT_TRUE(first.waitForLine(QStringLiteral("🔧 Settings window should be visible now")));
    EXPECT_TRUE(QTest::qWaitFor(preferencesWindowIsVisible, kTimeoutMs));

    // Again, with the window already up.
    ApplicationProcess third(m_environment);
    ASSERT_TRUE(third.start());
    EXPECT_TRUE(third.waitForExit(0));
    EXPECT_TRUE(first.waitForLine(QStringLiteral("🔧 Window already exists and is visible - bringing to front")));
    // Exactly one "Creating new settings window" over both handoffs shows that the third launch
    // brought forward the window made for the second.
    EXPECT_EQ(first.lines().count(QStringLiteral("🔧 Creating new settings window")), 1);

    first.signal(SIGTERM);
    EXPECT_TRUE(first.waitForExit(0));
}

// An older version's plain totals are moved into the scrambled entries as the application starts, and a later
// process reads them there.
TEST_F(QuillvaneProcessTest, StartingMovesTheStatisticsOfAnOlderVersion)
{
    {
        // Writes the older keys as plain values before the application ever runs. The store is
        // destroyed at the end of the scope, after sync, so the process reads a complete file.
        SettingsStore settings(settingsFile());
        settings.setValue(SettingsKeys::totalWordCount, 1234);
        settings.setValue(SettingsKeys::totalTimeSaved, 90.5);
        settings.sync();
    }
    ApplicationProcess app(m_environment);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitUntilReady());
    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForExit(0));

    // After a full start and a clean exit, the old keys must be gone and the completion flag must
    // be set.
    SettingsStore settings(settingsFile());
    EXPECT_FALSE(settings.contains(SettingsKeys::totalWordCount));
    EXPECT_FALSE(settings.contains(SettingsKeys::totalTimeSaved));
    EXPECT_TRUE(settings.value(SettingsKeys::obfuscationMigrationCompleted));

    // A separate reader binary, with its path fixed at build time, decodes the stored totals and
    // prints them as JSON. The values put in (1234 words, 90.5 seconds) must come back unchanged,
    // and totalTranscriptions, never written, must read 0.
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
    // Both routes serve the same feed, so only the requested path tells which address the
    // application used.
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
    // In the first case the loopback http address from the environment wins. In the second, the
    // ftp address is not accepted and the request goes to the address stored in settings.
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
        // Clears the previous case's requests so that at(0) is this launch's first request.
        peer.clearRequests();
        // Copies the fixture environment so that the override from one case does not carry into
        // the next.
        QProcessEnvironment environment = m_environment;
        environment.insert(QStringLiteral("QUILLVANE_UPDATE_FEED_URL"), c.override);
        ApplicationProcess app(environment);
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(app.waitUntilReady());
        ASSERT_TRUE(peer.waitForRequests(1, std::chrono::milliseconds(kTimeoutMs)));
        EXPECT_EQ(peer.requests().at(0).path(), c.asked);
        app.signal(SIGTERM);
        EXPECT_TRUE(app.waitForExit(0));
    }
}

// Runs the same shutdown check once for each signal value listed in INSTANTIATE_TEST_SUITE_P.
class QuillvaneSignalTest : public QuillvaneProcessTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(QuillvaneSignalTest, ASignalQuitsThroughTheCleanupAndExitsWithZero)
{
    ApplicationProcess app(m_environment);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitUntilReady());

    app.signal(GetParam());
    ASSERT_TRUE(app.waitForExit(0));

    // These four must be the last lines of output, in this order. Comparing only the tail lets any
    // earlier output vary.
    const QStringList expected{"🚪 Application should terminate - starting async cleanup", "🚪 Basic cleanup completed",
                               "🚪 Full cleanup completed - replying terminate",
                               "🚪 Application will terminate - final cleanup"};
    const QStringList lines = app.lines();
    EXPECT_EQ(lines.mid(lines.size() - expected.size()), expected) << qPrintable(lines.join('\n'));
    // The bus name must be released as well, which SetUp checks before every later test.
    EXPECT_FALSE(ApplicationProcess::busNameHasOwner());
}

INSTANTIATE_TEST_SUITE_P(Signals, QuillvaneSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int> &info) {
                             // Names each instance after its signal, so a failure report shows
                             // which signal failed.
                             return info.param == SIGTERM ? std::string("SIGTERM") : std::string("SIGINT");
                         });

} // namespace
