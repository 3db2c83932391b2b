/*
 * Tests the update check in three layers: comparing version strings, reading feed documents, and
 * running checks against a loopback HTTP peer. Versions compare numerically component by
 * component, and missing trailing components count as zero; a malformed string yields no value at
 * all. The fixture builds an UpdateChecker over a settings store, the test's network manager and
 * service addresses, and appends every finished result to one list. Whenever the feed address
 * changes, the fixture replaces the checker. check() starts one check and spins the event loop
 * until a new result arrives or ten seconds pass.
 */
#include "Services/UpdateChecker.h"
#include "Platform/ServiceAddresses.h"
#include "Platform/SettingsStore.h"
#include "support/LoopbackHttpPeer.h"
#include "support/TemporaryEnvironment.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using Outcome = UpdateChecker::Outcome;
using Response = LoopbackHttpPeer::Response;

namespace {

// --- Versions -------------------------------------------------------------------------------------------------

struct Comparison
{
    const char *a;
    const char *b;
    // Sign of comparing a with b: -1, 0 or 1. The test also checks that the swapped pair gives its
    // negation.
    int expected; // sign
};

class VersionComparisonTest : public ::testing::TestWithParam<Comparison>
{
};

TEST_P(VersionComparisonTest, ComparesNumericallyByComponent)
{
    const Comparison c = GetParam();
    const std::optional<int> result = UpdateFeed::compareVersions(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
    ASSERT_TRUE(result.has_value());
    // (*result > 0) - (*result < 0) reduces any magnitude to its sign, so only the sign is
    // checked. For example, a returned 7 gives 1 - 0 = 1.
    EXPECT_EQ((*result > 0) - (*result < 0), c.expected);
    // The same pair the other way round gives the opposite answer.
    const std::optional<int> reversed = UpdateFeed::compareVersions(QString::fromUtf8(c.b), QString::fromUtf8(c.a));
    ASSERT_TRUE(reversed.has_value());
    EXPECT_EQ((*reversed > 0) - (*reversed < 0), -c.expected);
}

// Leading zeros are ignored ("01.002" equals "1.2"), and components compare as numbers, not text
// ("1.10" is above "1.9"). Trailing zero components do not count, and a component of 4294967295
// still parses.
INSTANTIATE_TEST_SUITE_P(Pairs, VersionComparisonTest,
                         ::testing::Values(Comparison{"1.2.3", "1.2.3", 0}, Comparison{"1.2", "1.2.0", 0},
                                           Comparison{"1", "1.0.0.0", 0}, Comparison{"01.002", "1.2", 0},
                                           Comparison{"1.10", "1.9", 1}, Comparison{"0.1.0", "0.2.0", -1},
                                           Comparison{"2", "1.99.99", 1}, Comparison{"1.0.1", "1.0", 1},
                                           Comparison{"0.9.10", "0.10.0", -1},
                                           Comparison{"4294967295", "4294967294", 1}));

class MalformedVersionTest : public ::testing::TestWithParam<const char *>
{
};

// A malformed string must fail in parseVersion and on either side of compareVersions, so it is
// never ranked as newer or older.
TEST_P(MalformedVersionTest, IsNoVersionAndComparesToNothing)
{
    const QString version = QString::fromUtf8(GetParam());
    EXPECT_FALSE(UpdateFeed::parseVersion(version).has_value());
    EXPECT_FALSE(UpdateFeed::compareVersions(version, QStringLiteral("1.0")).has_value());
    EXPECT_FALSE(UpdateFeed::compareVersions(QStringLiteral("1.0"), version).has_value());
}

// These are refused: surrounding whitespace or line breaks, prefixes, suffixes, signs, empty
// components, digits outside ASCII, a comma separator, and a component of 4294967296.
INSTANTIATE_TEST_SUITE_P(Strings, MalformedVersionTest,
                         ::testing::Values("", "1.", ".1", "1..2", "v1.2", "1.2-beta", "1.2.3+build", " 1.2", "1.2 ",
                                           "1,2", "-1", "4294967296", "one", "١.٢", "1.2\n", "\n1.2"));

// --- Feed documents -------------------------------------------------------------------------------------------

struct FeedCase
{
    const char *name;
    const char *json;
    // When version is null, page is never read.
    const char *version; // null: the document is refused
    const char *page;
};

class FeedParsingTest : public ::testing::TestWithParam<FeedCase>
{
};

TEST_P(FeedParsingTest, ReadsOrRefusesTheDocument)
{
    const FeedCase c = GetParam();
    QString error;
    const auto entry = UpdateFeed::parse(QByteArray(c.json), &error);
    // A refusal must give no entry and must also fill in the error text.
    if (!c.version) {
        EXPECT_FALSE(entry.has_value());
        EXPECT_FALSE(error.isEmpty());
        return;
    }
    ASSERT_TRUE(entry.has_value()) << qPrintable(error);
    EXPECT_EQ(entry->latestVersion, QString::fromUtf8(c.version));
    EXPECT_EQ(entry->pageUrl, QUrl(QString::fromUtf8(c.page)));
}

// Only a JSON object is accepted, with a numeric-dotted version string and an absolute https page
// URL; extra members are ignored. Arrays, truncated text, non-string versions, and other schemes
// or relative URLs are refused.
const FeedCase kFeeds[] = {
    FeedCase{"Valid", R"({"latestVersion": "0.2.0", "pageUrl": "https://quillvane.example/releases/0.2.0"})", "0.2.0",
             "https://quillvane.example/releases/0.2.0"},
    FeedCase{
        "ExtraMembersIgnored",
        R"({"latestVersion": "3", "pageUrl": "https://q.example/", "notes": "x", "download": "https://q.example/a.deb"})",
        "3", "https://q.example/"},
    FeedCase{"NotJson", "latest version: 0.2.0", nullptr, nullptr},
    FeedCase{"Empty", "", nullptr, nullptr},
    FeedCase{"Truncated", R"({"latestVersion": "0.2.0", "pageUrl": "https://q.exa)", nullptr, nullptr},
    FeedCase{"Array", R"([{"latestVersion": "0.2.0", "pageUrl": "https://q.example/"}])", nullptr, nullptr},
    FeedCase{"NoVersion", R"({"pageUrl": "https://q.example/"})", nullptr, nullptr},
    FeedCase{"NumericVersion", R"({"latestVersion": 2, "pageUrl": "https://q.example/"})", nullptr, nullptr},
    FeedCase{"TextVersion", R"({"latestVersion": "latest", "pageUrl": "https://q.example/"})", nullptr, nullptr},
    FeedCase{"VersionEndingInLineBreak", R"({"latestVersion": "1.2\n", "pageUrl": "https://q.example/"})", nullptr,
             nullptr},
    FeedCase{"NoPage", R"({"latestVersion": "0.2.0"})", nullptr, nullptr},
    FeedCase{"PlainHttpPage", R"({"latestVersion": "0.2.0", "pageUrl": "http://q.example/"})", nullptr, nullptr},
    FeedCase{"FilePage", R"({"latestVersion": "0.2.0", "pageUrl": "file:///usr/bin/xterm"})", nullptr, nullptr},
    FeedCase{"ScriptPage", R"json({"latestVersion": "0.2.0", "pageUrl": "javascript:alert(1)"})json", nullptr, nullptr},
    FeedCase{"RelativePage", R"({"latestVersion": "0.2.0", "pageUrl": "/releases/0.2.0"})", nullptr, nullptr},
};

// Each case's name becomes the test name, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Documents, FeedParsingTest, ::testing::ValuesIn(kFeeds),
                         [](const ::testing::TestParamInfo<FeedCase> &info) { return std::string(info.param.name); });

// --- Checks against a server ----------------------------------------------------------------------------------

class UpdateCheckerTest : public ::testing::Test
{
protected:
    UpdateCheckerTest()
        : settings(env.configHome() + QStringLiteral("/updates.conf"))
    {
        // Every test starts with a checker that has no feed address; tests that need one call
        // useFeed again.
        useFeed(QString());
    }

    // The peer must listen before any test asks it for a URL.
    void SetUp() override { ASSERT_TRUE(peer.isListening()) << qPrintable(peer.errorString()); }

    // A checker given this feed address, as the application root hands over the environment's; empty: none.
    void useFeed(const QString &address)
    {
        addresses.updateFeed = QUrl(address);
        // Assigning a new checker destroys the previous one. The results list outlives each
        // checker and collects from whichever one is current.
        checker = std::make_unique<UpdateChecker>(settings, network, addresses, QStringLiteral("0.1.0"));
        QObject::connect(checker.get(), &UpdateChecker::finished,
                         [this](const UpdateChecker::Result &result) { results.append(result); });
    }

    // Runs one check to its end.
    UpdateChecker::Result check()
    {
        // Counting from the current size lets several checks in one test each wait for their own
        // result.
        const qsizetype before = results.size();
        checker->check();
        // qWaitFor runs the event loop so that network replies and the finished signal get
        // delivered. On timeout, a default Result is returned so the later assertions fail.
        if (!QTest::qWaitFor([&] { return results.size() > before; }, 10000)) {
            ADD_FAILURE() << "the check never finished";
            return {};
        }
        return results.last();
    }

    TemporaryEnvironment env;
    SettingsStore settings;
    QNetworkAccessManager network; // the application's one
    ServiceAddresses addresses;
    std::unique_ptr<UpdateChecker> checker;
    LoopbackHttpPeer peer;
    QList<UpdateChecker::Result> results;
};

struct ServedFeed
{
    const char *name;
    int status;
    const char *body;
    Outcome outcome;
    // Compared only when the outcome is failed; every other outcome must carry an empty error.
    const char *errorFragment; // in the error of a failed check
};

class UpdateCheckerServedTest : public UpdateCheckerTest, public ::testing::WithParamInterface<ServedFeed>
{
};

TEST_P(UpdateCheckerServedTest, ReportsWhatTheFeedSays)
{
    const ServedFeed c = GetParam();
    peer.setRoute("GET", "/feed.json", Response::json(c.status, QByteArray(c.body)));
    useFeed(peer.url(QStringLiteral("/feed.json")).toString());

    const UpdateChecker::Result result = check();

    EXPECT_EQ(result.outcome, c.outcome) << qPrintable(result.error);
    EXPECT_EQ(result.currentVersion, QStringLiteral("0.1.0"));
    // An empty expected error for non-failed outcomes makes the next two lines require no error on
    // success and the fragment on failure.
    const QString expectedError = c.outcome == Outcome::failed ? QString::fromUtf8(c.errorFragment) : QString();
    EXPECT_EQ(result.error.isEmpty(), expectedError.isEmpty()) << qPrintable(result.error);
    EXPECT_TRUE(result.error.contains(expectedError)) << qPrintable(result.error);
    // Only a failed check leaves pageUrl invalid.
    EXPECT_EQ(result.pageUrl.isValid(), c.outcome != Outcome::failed);

    // Exactly one GET reaches the peer, and its User-Agent ends its product part with the version
    // handed to the constructor.
    ASSERT_EQ(peer.requestCount(), 1);
    EXPECT_EQ(peer.requests().at(0).method, "GET");
    EXPECT_TRUE(peer.requests().at(0).header("User-Agent").startsWith("Quillvane/0.1.0"));
    EXPECT_EQ(results.size(), 1);
}

// "0.1" equals the current "0.1.0", so "Same" is up to date, and an older feed counts as up to
// date too. Error statuses fail with the code in the message even when the body is JSON.
INSTANTIATE_TEST_SUITE_P(
    Answers, UpdateCheckerServedTest,
    ::testing::Values(
        ServedFeed{"Newer", 200, R"({"latestVersion": "0.2.0", "pageUrl": "https://quillvane.example/releases/0.2.0"})",
                   Outcome::updateAvailable, ""},
        ServedFeed{"Same", 200, R"({"latestVersion": "0.1", "pageUrl": "https://quillvane.example/releases/0.1"})",
                   Outcome::upToDate, ""},
        ServedFeed{"Older", 200, R"({"latestVersion": "0.0.9", "pageUrl": "https://quillvane.example/"})",
                   Outcome::upToDate, ""},
        ServedFeed{"Malformed", 200, R"({"latestVersion": "0.2.0",)", Outcome::failed, "could not be read"},
        ServedFeed{"NotFound", 404, R"({"error": "no such file"})", Outcome::failed, "404"},
        ServedFeed{"ServerError", 503, "", Outcome::failed, "503"}),
    [](const ::testing::TestParamInfo<ServedFeed> &info) { return std::string(info.param.name); });

TEST_F(UpdateCheckerTest, AnUnreachableServerFailsTheCheck)
{
    // A port that was just free and has no listener now.
    QTcpServer closed;
    // Binding and then closing a port leaves one with no listener, so the connection is refused
    // quickly instead of timing out.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    useFeed(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(port));

    const UpdateChecker::Result result = check();

    EXPECT_EQ(result.outcome, Outcome::failed);
    EXPECT_TRUE(result.error.contains(QStringLiteral("could not be reached"))) << qPrintable(result.error);
}

TEST_F(UpdateCheckerTest, AFeedTooLargeToBeOneFailsTheCheck)
{
    // 200 KiB of padding before a plausible version must fail on size alone.
    peer.setRoute("GET", "/feed.json",
                  Response::json(200, "{\"pad\": \"" + QByteArray(200 * 1024, 'x') + "\", \"latestVersion\": \"9\"}"));
    useFeed(peer.url(QStringLiteral("/feed.json")).toString());

    const UpdateChecker::Result result = check();

    EXPECT_EQ(result.outcome, Outcome::failed);
    EXPECT_TRUE(result.error.contains(QStringLiteral("larger"))) << qPrintable(result.error);
}

TEST_F(UpdateCheckerTest, WithoutAFeedAddressThereIsNothingToCheck)
{
    // Neither the environment nor the setting gives an address, so the check ends without any
    // request.
    const UpdateChecker::Result result = check();

    EXPECT_EQ(result.outcome, Outcome::notConfigured);
    EXPECT_EQ(peer.requestCount(), 0);
}

TEST_F(UpdateCheckerTest, TheSettingGivesTheFeedAndTheEnvironmentOverridesIt)
{
    const QByteArray feed = R"({"latestVersion": "0.2.0", "pageUrl": "https://quillvane.example/releases/0.2.0"})";
    peer.setRoute("GET", "/from-settings.json", Response::json(200, feed));
    peer.setRoute("GET", "/from-environment.json", Response::json(200, feed));
    settings.setValue(SettingsKeys::updateFeedURL, peer.url(QStringLiteral("/from-settings.json")).toString());

    // The environment address is empty here, so the setting's address is used.
    EXPECT_EQ(check().outcome, Outcome::updateAvailable);
    // The setting stays in place; the second request going to the environment path shows that the
    // environment address wins.
    useFeed(peer.url(QStringLiteral("/from-environment.json")).toString());
    EXPECT_EQ(check().outcome, Outcome::updateAvailable);

    ASSERT_EQ(peer.requestCount(), 2);
    EXPECT_EQ(peer.requests().at(0).path(), "/from-settings.json");
    EXPECT_EQ(peer.requests().at(1).path(), "/from-environment.json");
}

TEST_F(UpdateCheckerTest, PlainHttpOffThisMachineIsRefusedWithoutAConnection)
{
    // From the environment (through the root) and from the setting alike.
    for (const bool fromSetting : {false, true}) {
        for (const char *address : {"http://updates.quillvane.example/feed.json", "ftp://127.0.0.1/feed.json",
                                    "not an address", "https://"}) {
            SCOPED_TRACE(std::string(address) + (fromSetting ? " (setting)" : " (environment)"));
            useFeed(fromSetting ? QString() : QString::fromUtf8(address));
            // The other source is cleared each round, so exactly one source supplies the address.
            settings.setValue(SettingsKeys::updateFeedURL, fromSetting ? QString::fromUtf8(address) : QString());
            const UpdateChecker::Result result = check();
            EXPECT_EQ(result.outcome, Outcome::failed);
            EXPECT_TRUE(result.error.contains(QStringLiteral("https://"))) << qPrintable(result.error);
        }
    }
    // None of the eight checks opened a connection to the peer.
    EXPECT_EQ(peer.requestCount(), 0);
}

TEST_F(UpdateCheckerTest, ACheckAskedForWhileOneRunsJoinsIt)
{
    Response slow = Response::json(200, R"({"latestVersion": "0.1.0", "pageUrl": "https://quillvane.example/"})");
    // The delay keeps the first request open while the second check() is called.
    slow.delay = std::chrono::milliseconds(200);
    peer.setRoute("GET", "/feed.json", slow);
    useFeed(peer.url(QStringLiteral("/feed.json")).toString());

    checker->check();
    // This call joins the running check: one request and one finished signal.
    checker->check();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !results.isEmpty(); }, 10000));

    // A second request would have been sent at once, beside the first.
    EXPECT_EQ(peer.requestCount(), 1);
    EXPECT_EQ(results.size(), 1);
    // The joined check is over once its single result arrives.
    EXPECT_FALSE(checker->isChecking());
}

// The request goes through the application's network manager; a checker that goes while it waits leaves no reply
// behind in that manager and reports nothing.
TEST_F(UpdateCheckerTest, AChecksRequestBelongsToTheGivenNetworkManagerAndGoesWithTheChecker)
{
    // The stalled route never answers, so the reply stays pending until something aborts it.
    peer.setRoute("GET", "/feed.json", Response::stalled());
    useFeed(peer.url(QStringLiteral("/feed.json")).toString());
    // A second checker shares the fixture's settings, network and addresses; the fixture's own
    // checker is never started.
    auto leaving = std::make_unique<UpdateChecker>(settings, network, addresses, QStringLiteral("0.1.0"));
    int reported = 0;
    QObject::connect(leaving.get(), &UpdateChecker::finished, [&] { ++reported; });

    leaving->check();
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.requestCount() == 1; }, 10000));
    // The pending reply is a child of the shared manager, which is how the test finds it.
    EXPECT_EQ(network.findChildren<QNetworkReply *>().size(), 1);

    leaving.reset();
    // After the checker is destroyed, its reply must leave the manager within ten seconds, polled
    // through the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return network.findChildren<QNetworkReply *>().isEmpty(); }, 10000));
    // Destroying the checker mid-request must not emit finished.
    EXPECT_EQ(reported, 0);
}

} // namespace
