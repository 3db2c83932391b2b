#include "Services/APIConfigurationManager.h"
#include "Platform/ServiceAddresses.h"
#include "Platform/SettingsStore.h"
#include "Services/APIKeyTester.h"
#include "Services/KeychainManager.h"
#include "support/FakeSecretStore.h"
#include "support/LoopbackHttpPeer.h"
#include "support/StatusesLoaded.h"
#include "support/TemporaryEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using Response = LoopbackHttpPeer::Response;

const QString kDeepLKey = QStringLiteral("0123abcd-key:fx");
const QString kAnthropicKey = QStringLiteral("sk-ant-api03-abcdefghijklmnop");

// The answers a peer can give, by name, for the tables below.
Response answer(const char *kind)
{
    const QByteArray k(kind);
    if (k == "malformed")
        return Response::json(200, "{\"character_count\": ");
    if (k == "empty")
        return Response::text(200, "");
    if (k == "stall")
        return Response::stalled();
    return Response::json(k.toInt(), "{\"message\": \"answer\"}");
}

class APIConfigurationManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(deepL.isListening());
        ASSERT_TRUE(anthropic.isListening());
        deepL.setRoute("GET", "/v2/usage", Response::json(200, "{\"character_count\": 5, \"character_limit\": 9}"));
        anthropic.setRoute("POST", "/v1/messages", Response::json(200, "{\"content\": []}"));
    }

    // Made on first use, after the test has planted or configured what it needs.
    APIConfigurationManager &manager()
    {
        if (!m_manager) {
            // As the application makes it: the configuration runs the migration off the main thread.
            m_keychain = std::make_unique<KeychainManager>(store, SettingsStore::standard(),
                                                           KeychainManager::Migration::byCaller);
            m_tester = std::make_unique<APIKeyTester>(network, addresses, APIKeyTester::Timeouts{300ms, 300ms});
            m_manager =
                std::make_unique<APIConfigurationManager>(*m_keychain, *m_tester, SettingsStore::standard(), addresses);
            EXPECT_TRUE(statusesLoaded(*m_manager));
        }
        return *m_manager;
    }
    KeychainManager &keychain()
    {
        manager();
        return *m_keychain;
    }

    ::testing::AssertionResult testAndSave(APIService service, const QString &key)
    {
        bool done = false;
        manager().testAndSaveKey(service, key, [&] { done = true; });
        if (QTest::qWaitFor([&] { return done; }, 5000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the key test did not end";
    }

    TemporaryEnvironment env;
    LoopbackHttpPeer deepL;
    LoopbackHttpPeer anthropic;
    const ServiceAddresses addresses{.deepL = deepL.baseUrl(),
                                     .anthropic = anthropic.baseUrl(),
                                     .relay = QUrl("https://relay.example/api/translate")};
    QNetworkAccessManager network;
    FakeSecretStore store;

private:
    std::unique_ptr<KeychainManager> m_keychain;
    std::unique_ptr<APIKeyTester> m_tester;
    std::unique_ptr<APIConfigurationManager> m_manager;
};

TEST_F(APIConfigurationManagerTest, EachServiceCountsItsOwnAnswersAsAValidKey)
{
    const QString invalid = QString::fromLatin1(APIConfigurationStatus::kInvalidKeyMessage);
    const struct
    {
        const char *answer;
        bool deepLValid;
        bool anthropicValid;
    } cases[] = {
        {"200", true, true},
        {"400", false, true},
        {"401", false, false},
        {"403", false, false},
        {"429", false, false},
        {"456", false, false},
        {"500", false, false},
        // The body is never read: only the status counts.
        {"malformed", true, true},
        {"empty", true, true},
        {"stall", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        deepL.setRoute("GET", "/v2/usage", answer(c.answer));
        anthropic.setRoute("POST", "/v1/messages", answer(c.answer));
        store.failWrites = false;
        ASSERT_TRUE(keychain().deleteAPIKey(APIService::deepl));
        ASSERT_TRUE(keychain().deleteAPIKey(APIService::anthropic));

        ASSERT_TRUE(testAndSave(APIService::deepl, kDeepLKey));
        ASSERT_TRUE(testAndSave(APIService::anthropic, kAnthropicKey));
        EXPECT_EQ(manager().deeplStatus(),
                  c.deepLValid ? APIConfigurationStatus::testSuccess() : APIConfigurationStatus::testFailure(invalid));
        EXPECT_EQ(manager().anthropicStatus(), c.anthropicValid ? APIConfigurationStatus::testSuccess()
                                                                : APIConfigurationStatus::testFailure(invalid));
        EXPECT_EQ(keychain().retrieveAPIKey(APIService::deepl), c.deepLValid ? std::optional(kDeepLKey) : std::nullopt);
        EXPECT_EQ(keychain().retrieveAPIKey(APIService::anthropic),
                  c.anthropicValid ? std::optional(kAnthropicKey) : std::nullopt);
    }
}

TEST_F(APIConfigurationManagerTest, KeyTestsSendTheKeyInAHeaderOnly)
{
    ASSERT_TRUE(testAndSave(APIService::deepl, kDeepLKey));
    ASSERT_EQ(deepL.requestCount(), 1);
    const LoopbackHttpPeer::Request usage = deepL.requests().first();
    EXPECT_EQ(usage.method, "GET");
    EXPECT_EQ(usage.target, "/v2/usage");
    EXPECT_EQ(usage.header("Authorization"), "DeepL-Auth-Key " + kDeepLKey.toUtf8());
    EXPECT_TRUE(usage.body.isEmpty());

    ASSERT_TRUE(testAndSave(APIService::anthropic, kAnthropicKey));
    ASSERT_EQ(anthropic.requestCount(), 1);
    const LoopbackHttpPeer::Request messages = anthropic.requests().first();
    EXPECT_EQ(messages.method, "POST");
    EXPECT_EQ(messages.target, "/v1/messages");
    EXPECT_EQ(messages.header("x-api-key"), kAnthropicKey.toUtf8());
    EXPECT_EQ(messages.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(messages.header("Content-Type"), "application/json");
    EXPECT_EQ(QJsonDocument::fromJson(messages.body).object(),
              QJsonDocument::fromJson(R"({"model": "claude-haiku-4-5", "max_tokens": 10,
                                          "messages": [{"role": "user", "content": "Hi"}]})")
                  .object());
}

TEST_F(APIConfigurationManagerTest, AKeyWithControlCharactersNeverLeaves)
{
    for (const QString &key :
         {QStringLiteral("abc\r\nX-Evil: 1"), QStringLiteral("abc\ndef"), QString::fromLatin1("abc\0def", 7)}) {
        ASSERT_TRUE(testAndSave(APIService::deepl, key));
        ASSERT_TRUE(testAndSave(APIService::anthropic, key));
        EXPECT_EQ(manager().deeplStatus().kind(), APIConfigurationStatus::Kind::testFailure);
        EXPECT_EQ(manager().anthropicStatus().kind(), APIConfigurationStatus::Kind::testFailure);
    }
    EXPECT_EQ(deepL.requestCount(), 0);
    EXPECT_EQ(anthropic.requestCount(), 0);
}

TEST_F(APIConfigurationManagerTest, StatusesFollowTheTestAndTheStore)
{
    store.plant(QStringLiteral("com.quillvane.api.anthropic"), QStringLiteral("api-key"), "stored");
    EXPECT_EQ(manager().deeplStatus(), APIConfigurationStatus::notConfigured());
    EXPECT_EQ(manager().anthropicStatus(), APIConfigurationStatus::configured());
    EXPECT_TRUE(manager().isConfigured(APIService::anthropic));

    // While the test runs the key does not count, even with one stored.
    anthropic.setRoute("POST", "/v1/messages", Response::stalled());
    QSignalSpy changes(&manager(), &APIConfigurationManager::anthropicStatusChanged);
    bool done = false;
    manager().testAndSaveKey(APIService::anthropic, QStringLiteral("wrong"), [&] { done = true; });
    EXPECT_EQ(manager().anthropicStatus(), APIConfigurationStatus::testing());
    EXPECT_FALSE(manager().isConfigured(APIService::anthropic));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    EXPECT_EQ(manager().anthropicStatus(), APIConfigurationStatus::testFailure("Invalid API key"));
    EXPECT_EQ(changes.size(), 2);
    // The failed key did not replace the stored one, and a reload shows that one again.
    EXPECT_EQ(keychain().retrieveAPIKey(APIService::anthropic), QStringLiteral("stored"));
    manager().loadStatuses();
    EXPECT_EQ(manager().anthropicStatus(), APIConfigurationStatus::configured());
}

TEST_F(APIConfigurationManagerTest, AValidKeyThatCannotBeStoredLeavesTheEarlierOne)
{
    store.plant(QStringLiteral("com.quillvane.api.deepl"), QStringLiteral("api-key"), "earlier:fx");
    SettingsStore::standard().setValue(SettingsKeys::useIntegratedService, true);
    manager();
    store.failWrites = true;
    ASSERT_TRUE(testAndSave(APIService::deepl, kDeepLKey));
    EXPECT_EQ(manager().deeplStatus(), APIConfigurationStatus::testFailure("Failed to save key"));
    store.failWrites = false;
    EXPECT_EQ(keychain().retrieveAPIKey(APIService::deepl), QStringLiteral("earlier:fx"));
    EXPECT_TRUE(manager().useIntegratedService());
}

// The relay switch is only ever switched off, by a saved DeepL key, and only written when it changes.
TEST_F(APIConfigurationManagerTest, ASavedDeepLKeySwitchesTheRelayOff)
{
    const struct
    {
        const char *stored; // nullptr: no entry
        APIService service;
        bool switchAfter;
        const char *storedAfter;
    } cases[] = {
        {"true", APIService::deepl, false, "false"},
        {"false", APIService::deepl, false, "false"},
        {nullptr, APIService::deepl, false, nullptr},
        {"true", APIService::anthropic, true, "true"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.stored ? c.stored : "absent") << ' '
                                        << c.service.displayName().toStdString());
        TemporaryEnvironment scoped;
        SettingsStore &settings = SettingsStore::standard();
        if (c.stored)
            settings.setValue(QStringLiteral("useIntegratedService"), QString::fromLatin1(c.stored));
        FakeSecretStore items;
        KeychainManager keychain(items, settings);
        APIKeyTester tester(network, addresses);
        APIConfigurationManager configuration(keychain, tester, settings, addresses);
        QSignalSpy writes(&settings, &SettingsStore::valueChanged);
        bool done = false;
        configuration.testAndSaveKey(c.service, QStringLiteral("valid-key"), [&] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
        EXPECT_EQ(configuration.useIntegratedService(), c.switchAfter);
        EXPECT_EQ(settings.string(QStringLiteral("useIntegratedService")),
                  c.storedAfter ? std::optional(QString::fromLatin1(c.storedAfter)) : std::nullopt);
        EXPECT_EQ(writes.size(), c.stored && QByteArray(c.stored) == "true" && c.service == APIService::deepl ? 1 : 0);
    }
}

TEST_F(APIConfigurationManagerTest, TranslationCanBeUsedWithTheRelayOrAConfiguredDeepLKey)
{
    EXPECT_FALSE(manager().canUseTranslation());
    manager().setStatus(APIConfigurationStatus::configured(), APIService::deepl);
    EXPECT_TRUE(manager().canUseTranslation());
    manager().setStatus(APIConfigurationStatus::testFailure("Invalid API key"), APIService::deepl);
    EXPECT_FALSE(manager().canUseTranslation());
    manager().setStatus(APIConfigurationStatus::testSuccess(), APIService::anthropic);
    EXPECT_FALSE(manager().canUseTranslation());

    TemporaryEnvironment scoped;
    SettingsStore::standard().setValue(SettingsKeys::useIntegratedService, true);
    FakeSecretStore items;
    KeychainManager keychain(items, SettingsStore::standard());
    APIKeyTester tester(network, addresses);
    APIConfigurationManager relayOn(keychain, tester, SettingsStore::standard(), addresses);
    EXPECT_TRUE(relayOn.canUseTranslation());
}

TEST_F(APIConfigurationManagerTest, TheRelayAddressIsTheBuiltInOneUnlessASettingGivesOne)
{
    EXPECT_EQ(manager().integratedServiceURL(), "https://relay.example/api/translate");
    for (const char *stored : {"", "not a url at all", "http://elsewhere.example/x"}) {
        TemporaryEnvironment scoped;
        SettingsStore::standard().setValue(SettingsKeys::integratedServiceURL, QString::fromLatin1(stored));
        FakeSecretStore items;
        KeychainManager keychain(items, SettingsStore::standard());
        APIKeyTester tester(network, addresses);
        APIConfigurationManager configuration(keychain, tester, SettingsStore::standard(), addresses);
        EXPECT_EQ(configuration.integratedServiceURL(),
                  *stored ? QString::fromLatin1(stored) : QStringLiteral("https://relay.example/api/translate"));
    }
}

TEST_F(APIConfigurationManagerTest, TheRelayDeviceIdentifierIsMadeOnceAndKept)
{
    manager();
    const std::optional<QByteArray> stored = store.item(QStringLiteral("com.quillvane.device.id"), "device-id");
    ASSERT_TRUE(stored);
    static const QRegularExpression uuid(
        QRegularExpression::anchoredPattern("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
    EXPECT_TRUE(uuid.match(QString::fromLatin1(*stored)).hasMatch()) << stored->toStdString();
    EXPECT_EQ(manager().getOrCreateDeviceId(), QString::fromLatin1(*stored));

    // One that cannot be stored is still used, for the whole run: every later call gives it, and it is the one a
    // later save stores.
    TemporaryEnvironment scoped;
    FakeSecretStore items;
    items.failWrites = true;
    KeychainManager keychain(items, SettingsStore::standard(), KeychainManager::Migration::byCaller);
    APIKeyTester tester(network, addresses);
    APIConfigurationManager configuration(keychain, tester, SettingsStore::standard(), addresses);
    const QString unsaved = configuration.getOrCreateDeviceId();
    EXPECT_TRUE(uuid.match(unsaved).hasMatch());
    EXPECT_EQ(configuration.getOrCreateDeviceId(), unsaved);
    std::optional<QString> read;
    configuration.readDeviceIdWithoutPrompt([&](QString identifier) { read = identifier; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return read.has_value(); }, 5000));
    EXPECT_EQ(*read, unsaved);
    EXPECT_FALSE(items.item(QStringLiteral("com.quillvane.device.id"), QStringLiteral("device-id")));

    items.failWrites = false;
    EXPECT_EQ(configuration.getOrCreateDeviceId(), unsaved);
    EXPECT_EQ(items.item(QStringLiteral("com.quillvane.device.id"), QStringLiteral("device-id")), unsaved.toLatin1());
}

TEST_F(APIConfigurationManagerTest, WindowsReachTheStoreWithoutWaitingOnTheMainThread)
{
    store.plant(QStringLiteral("com.quillvane.api.deepl"), QStringLiteral("api-key"), "abcdefghij:fx");
    manager();
    std::optional<std::optional<QString>> loaded;
    manager().loadStoredKey(APIService::deepl, [&](std::optional<QString> key) { loaded = key; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.has_value(); }, 5000));
    EXPECT_EQ(*loaded, QStringLiteral("abcdefghij:fx"));

    std::optional<bool> removed;
    manager().removeKey(APIService::deepl, [&](bool ok) { removed = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return removed.has_value(); }, 5000));
    EXPECT_TRUE(*removed);
    EXPECT_EQ(manager().deeplStatus(), APIConfigurationStatus::notConfigured());
    EXPECT_FALSE(store.item(QStringLiteral("com.quillvane.api.deepl"), "api-key"));

    // A removal the store refuses leaves the status alone.
    manager().setStatus(APIConfigurationStatus::configured(), APIService::anthropic);
    store.failRemovals = true;
    removed.reset();
    manager().removeKey(APIService::anthropic, [&](bool ok) { removed = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return removed.has_value(); }, 5000));
    EXPECT_FALSE(*removed);
    EXPECT_EQ(manager().anthropicStatus(), APIConfigurationStatus::configured());

    store.plant(QStringLiteral("com.quillvane.api.anthropic"), QStringLiteral("api-key"), "k");
    bool reloaded = false;
    manager().reloadStatuses([&] { reloaded = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return reloaded; }, 5000));
    EXPECT_EQ(manager().deeplStatus(), APIConfigurationStatus::notConfigured());
    EXPECT_EQ(manager().anthropicStatus(), APIConfigurationStatus::configured());
}

// A locked keyring keeps the store waiting for its unlock prompt: the launch does not wait for it on the main
// thread, and when the store answers after all, the statuses and what follows from them catch up.
TEST_F(APIConfigurationManagerTest, StatusesCatchUpWithAStoreThatAnswersLate)
{
    store.plant(QStringLiteral("com.quillvane.api.deepl"), QStringLiteral("api-key"), "stored:fx");
    store.failReads = true;
    EXPECT_EQ(manager().deeplStatus(), APIConfigurationStatus::notConfigured());
    EXPECT_FALSE(manager().canUseTranslation());
    EXPECT_TRUE(store.mainThreadCalls().isEmpty()) << store.mainThreadCalls().join(", ").toStdString();
    EXPECT_TRUE(store.calls().contains("read com.quillvane.api.deepl/api-key"));

    store.failReads = false;
    QSignalSpy changes(&manager(), &APIConfigurationManager::deeplStatusChanged);
    std::thread([this] { store.answerLate(); }).join();
    ASSERT_TRUE(changes.wait(5000));
    EXPECT_EQ(manager().deeplStatus(), APIConfigurationStatus::configured());
    EXPECT_EQ(manager().anthropicStatus(), APIConfigurationStatus::notConfigured());
    EXPECT_TRUE(manager().canUseTranslation());

    // A key test under way keeps its status through a late reload (or has ended with its own outcome).
    anthropic.setRoute("POST", "/v1/messages", Response::stalled());
    manager().testAndSaveKey(APIService::anthropic, QStringLiteral("some-key"));
    std::thread([this] { store.answerLate(); }).join();
    std::optional<APIConfigurationStatus> afterReload;
    QObject::connect(&manager(), &APIConfigurationManager::statusesLoaded, &manager(),
                     [&] { afterReload = manager().anthropicStatus(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return afterReload.has_value(); }, 5000));
    EXPECT_NE(afterReload->kind(), APIConfigurationStatus::Kind::notConfigured);
}

// A DeepL key in a keyring whose unlock prompt the person dismissed: the status says the keyring is locked, not that
// there is no key, and it catches up by itself when the keyring is unlocked later (in any program), without another
// prompt. A store that does not answer at all leaves the status as it was.
TEST_F(APIConfigurationManagerTest, AKeyInALockedKeyringShowsAsLockedUntilTheKeyringIsUnlocked)
{
    store.plant(QStringLiteral("com.quillvane.api.deepl"), QStringLiteral("api-key"), "stored:fx");
    store.locked = true;
    EXPECT_EQ(manager().deeplStatus(), APIConfigurationStatus::keyringLocked());
    EXPECT_EQ(manager().anthropicStatus(), APIConfigurationStatus::notConfigured());
    EXPECT_FALSE(manager().canUseTranslation());
    EXPECT_TRUE(manager().isTranslationKeyLocked());
    // The launch asked once, for the statuses; the relay identifier did not ask again to be written.
    EXPECT_EQ(store.prompts, 1);
    EXPECT_FALSE(manager().isConfigured(APIService::deepl));

    QSignalSpy loaded(&manager(), &APIConfigurationManager::statusesLoaded);
    std::thread([this] { store.unlock(); }).join();
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_EQ(manager().deeplStatus(), APIConfigurationStatus::configured());
    EXPECT_TRUE(manager().canUseTranslation());
    EXPECT_FALSE(manager().isTranslationKeyLocked());
    EXPECT_EQ(store.prompts, 1);

    store.failReads = true;
    bool reloaded = false;
    manager().reloadStatuses([&] { reloaded = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return reloaded; }, 5000));
    EXPECT_EQ(manager().deeplStatus(), APIConfigurationStatus::configured());
}

// The relay's identifier is made only when the store answered that it holds none. One it cannot read (a locked
// keyring, a store that does not answer) is neither replaced nor written over: one made for this run is used, the
// same for every request, until the stored one can be read.
TEST_F(APIConfigurationManagerTest, TheRelayIdentifierIsNeverReplacedBecauseAReadFailed)
{
    for (const bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "locked" : "no answer");
        TemporaryEnvironment scoped;
        FakeSecretStore items;
        items.plant(QStringLiteral("com.quillvane.device.id"), QStringLiteral("device-id"), "STORED-ID");
        items.locked = locked;
        items.failReads = !locked;
        KeychainManager keychain(items, SettingsStore::standard(), KeychainManager::Migration::byCaller);
        APIKeyTester tester(network, addresses);
        APIConfigurationManager configuration(keychain, tester, SettingsStore::standard(), addresses);
        const QString first = configuration.getOrCreateDeviceId();
        EXPECT_NE(first, "STORED-ID");
        EXPECT_EQ(configuration.getOrCreateDeviceId(), first);
        std::optional<QString> read;
        configuration.readDeviceIdWithoutPrompt([&](QString identifier) { read = identifier; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return read.has_value(); }, 5000));
        EXPECT_EQ(*read, first);
        EXPECT_TRUE(items.calls().filter(QStringLiteral("write com.quillvane.device.id")).isEmpty())
            << items.calls().join(", ").toStdString();
        EXPECT_EQ(items.item(QStringLiteral("com.quillvane.device.id"), QStringLiteral("device-id")),
                  QByteArray("STORED-ID"));

        items.locked = false;
        items.failReads = false;
        EXPECT_EQ(configuration.getOrCreateDeviceId(), "STORED-ID");
    }
}

// A key of an earlier version that a locked keyring kept from the launch's migration is moved once the store
// answers, and counts at once.
TEST_F(APIConfigurationManagerTest, AnEarlierKeyMovesWhenTheStoreAnswersLate)
{
    store.plant(QStringLiteral("com.parlomint.api.deepl"), QStringLiteral("api-key"), "earlier:fx");
    store.failReads = true;
    EXPECT_EQ(manager().deeplStatus(), APIConfigurationStatus::notConfigured()); // the launch's reads are answered
    EXPECT_FALSE(SettingsStore::standard().value(SettingsKeys::keychainMigrationCompleted));

    store.failReads = false;
    QSignalSpy loaded(&manager(), &APIConfigurationManager::statusesLoaded);
    std::thread([this] { store.answerLate(); }).join();
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_EQ(manager().deeplStatus(), APIConfigurationStatus::configured());
    EXPECT_TRUE(manager().canUseTranslation());
    EXPECT_EQ(store.item(QStringLiteral("com.quillvane.api.deepl"), QStringLiteral("api-key")),
              QByteArray("earlier:fx"));
    EXPECT_FALSE(store.item(QStringLiteral("com.parlomint.api.deepl"), QStringLiteral("api-key")));
    EXPECT_TRUE(SettingsStore::standard().value(SettingsKeys::keychainMigrationCompleted));
}

// What follows a keyring's unlock (another keyring's, or a late answer) brings up no unlock prompt: an earlier
// version's key whose keyring is still locked, or that could only be moved into a locked keyring, stays where it is
// until it can be moved without one.
TEST_F(APIConfigurationManagerTest, WhatFollowsAnUnlockNeverBringsUpAPrompt)
{
    const struct
    {
        const char *name;
        bool earlierKeyLocked;
        bool newItemsLocked;
    } cases[] = {
        {"the earlier key's keyring is locked", true, false},
        {"the keyring new items go to is locked", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryEnvironment scoped;
        FakeSecretStore items;
        items.plant(QStringLiteral("com.parlomint.api.deepl"), QStringLiteral("api-key"), "earlier:fx");
        // The launch's reads go unanswered, so the move is still to be done.
        items.failReads = true;
        KeychainManager keychain(items, SettingsStore::standard(), KeychainManager::Migration::byCaller);
        APIKeyTester tester(network, addresses);
        APIConfigurationManager configuration(keychain, tester, SettingsStore::standard(), addresses);
        ASSERT_TRUE(statusesLoaded(configuration));
        items.failReads = false;
        items.locked = c.earlierKeyLocked;
        items.newItemsLocked = c.newItemsLocked;

        QSignalSpy loaded(&configuration, &APIConfigurationManager::statusesLoaded);
        std::thread([&] { items.answerLate(); }).join();
        ASSERT_TRUE(loaded.wait(5000));
        EXPECT_EQ(items.prompts, 0) << items.calls().join(", ").toStdString();
        EXPECT_EQ(items.item(QStringLiteral("com.parlomint.api.deepl"), QStringLiteral("api-key")),
                  QByteArray("earlier:fx"));
        EXPECT_FALSE(SettingsStore::standard().value(SettingsKeys::keychainMigrationCompleted));

        items.locked = false;
        items.newItemsLocked = false;
        std::thread([&] { items.answerLate(); }).join();
        ASSERT_TRUE(loaded.wait(5000));
        EXPECT_EQ(configuration.deeplStatus(), APIConfigurationStatus::configured());
        EXPECT_FALSE(items.item(QStringLiteral("com.parlomint.api.deepl"), QStringLiteral("api-key")));
        EXPECT_TRUE(SettingsStore::standard().value(SettingsKeys::keychainMigrationCompleted));
        EXPECT_EQ(items.prompts, 0);
    }
}

// Only a key long enough that its eight end characters are at most half of it shows them; characters are whole
// ones, so a pair of surrogates or a letter with its mark is shown whole or not at all.
TEST(APIConfigurationMaskTest, AStoredKeyIsShownByItsEndsOnlyWhenThatHidesMostOfIt)
{
    const QString emoji = QStringLiteral("\U0001F511"); // two UTF-16 code units
    const QString accented = QStringLiteral("e\u0301"); // a letter and its combining mark
    const struct
    {
        QString key;
        QString masked;
    } cases[] = {
        {QString(), "***"},
        {"12345678", "***"},
        {"123456789", "***"},
        {"123456789012345", "***"},
        {"1234567890123456", "1234***..***3456"},
        {"0123abcd-4567-89ef-key:fx", "0123***..***y:fx"},
        {"sk-ant-api03-secretsecret-XYZW", "sk-a***..***XYZW"},
        // 15 characters in 16 or more code units: still short.
        {emoji + "12345678901234", "***"},
        {accented.repeated(15), "***"},
        {emoji.repeated(16), emoji.repeated(4) + "***..***" + emoji.repeated(4)},
        {"abc" + emoji + "0123456789" + accented + "xyz", "abc" + emoji + "***..***" + accented + "xyz"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(APIConfigurationManager::maskedKey(c.key), c.masked) << c.key.toStdString();
}

TEST(APIConfigurationStatusTest, FailuresAreEqualOnlyWithTheSameMessage)
{
    EXPECT_EQ(APIConfigurationStatus::testFailure("a"), APIConfigurationStatus::testFailure("a"));
    EXPECT_NE(APIConfigurationStatus::testFailure("a"), APIConfigurationStatus::testFailure("b"));
    EXPECT_NE(APIConfigurationStatus::configured(), APIConfigurationStatus::testSuccess());
}

} // namespace
