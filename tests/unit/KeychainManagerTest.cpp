/*
 * Exercises KeychainManager against FakeSecretStore, an in-memory secret store that records each
 * call and can be told to fail reads, writes or removals, appear locked, or count unlock prompts.
 * Items are named by a service string and an account, and values are stored as bytes that the
 * manager reads as UTF-8. Creating a KeychainManager runs a one-time move of items kept under
 * earlier service names to the current ones, guarded by the keychainMigrationCompleted setting.
 * Each test's TemporaryEnvironment gives that setting a fresh start. The fixture builds its
 * manager lazily, so a test can plant earlier items or set the flag before the move runs.
 */
#include "Services/KeychainManager.h"
#include "Platform/SettingsStore.h"
#include "support/FakeSecretStore.h"
#include "support/TemporaryEnvironment.h"

#include <gtest/gtest.h>

namespace {

// The exact service names and accounts the manager stores under; the tests compare them as
// strings, exactly.
const QString kDeepL = QStringLiteral("com.quillvane.api.deepl");
const QString kAnthropic = QStringLiteral("com.quillvane.api.anthropic");
const QString kDevice = QStringLiteral("com.quillvane.device.id");
const QString kKey = QStringLiteral("api-key");
const QString kDeviceAccount = QStringLiteral("device-id");

class KeychainManagerTest : public ::testing::Test
{
protected:
    // The migration has run (nothing to move) unless a test plants items first and makes its own.
    KeychainManager &keychain()
    {
        // The first use creates the manager and, with it, runs the move; store calls made before
        // this see no manager at all.
        if (!m_keychain)
            m_keychain = std::make_unique<KeychainManager>(store, SettingsStore::standard());
        return *m_keychain;
    }

    // Members are destroyed in reverse order, so the manager goes before the store and the
    // environment it was made with.
    TemporaryEnvironment env;
    FakeSecretStore store;

private:
    std::unique_ptr<KeychainManager> m_keychain;
};

TEST_F(KeychainManagerTest, ServicesAreKnownByTheirExactStoreNames)
{
    EXPECT_EQ(APIService::allCases(), (QList<APIService>{APIService::deepl, APIService::anthropic}));
    EXPECT_EQ(APIService(APIService::deepl).rawValue(), kDeepL);
    EXPECT_EQ(APIService(APIService::anthropic).displayName(), "Anthropic");
    EXPECT_EQ(APIService::fromRawValue(kDeepL), APIService(APIService::deepl));
    // Service names compare case-sensitively, and an empty string names no service.
    EXPECT_FALSE(APIService::fromRawValue(QStringLiteral("com.quillvane.api.DeepL")));
    EXPECT_FALSE(APIService::fromRawValue(QString()));
}

TEST_F(KeychainManagerTest, SavingReplacesTheKeyInOneWriteAndReadsBackUnchanged)
{
    EXPECT_TRUE(keychain().saveAPIKey(QStringLiteral("first:fx"), APIService::deepl));
    // Drops the calls of the first save, so only the replacing save is checked.
    store.clearCalls();
    EXPECT_TRUE(keychain().saveAPIKey(QStringLiteral(" second key\u00e9 "), APIService::deepl));
    // No delete first: a write that fails must not cost the key that works.
    EXPECT_EQ(store.calls(), QStringList{"write com.quillvane.api.deepl/api-key"});
    EXPECT_EQ(keychain().retrieveAPIKey(APIService::deepl), QStringLiteral(" second key\u00e9 "));
    // The text is stored as its UTF-8 bytes, with leading and trailing spaces kept.
    EXPECT_EQ(store.item(kDeepL, kKey), QByteArray(" second key\xc3\xa9 "));
    // The other service was never saved, so it reads as no key rather than as an empty one.
    EXPECT_EQ(keychain().retrieveAPIKey(APIService::anthropic), std::nullopt);
}

TEST_F(KeychainManagerTest, ReadsAndDeletesFollowTheStoreOutcome)
{
    // Never saved: nothing to read, and deleting it is a success.
    EXPECT_EQ(keychain().retrieveAPIKey(APIService::anthropic), std::nullopt);
    EXPECT_TRUE(keychain().deleteAPIKey(APIService::anthropic));

    // An empty key is a real value: it reads back as an empty string, unlike a missing key.
    EXPECT_TRUE(keychain().saveAPIKey(QString(), APIService::anthropic));
    EXPECT_EQ(keychain().retrieveAPIKey(APIService::anthropic), QString(""));
    EXPECT_TRUE(keychain().deleteAPIKey(APIService::anthropic));
    EXPECT_FALSE(store.item(kAnthropic, kKey));

    // Bytes that are not valid UTF-8 read as no key rather than as a damaged string.
    store.plant(kDeepL, kKey, QByteArray("\xff\xfe key"));
    EXPECT_EQ(keychain().retrieveAPIKey(APIService::deepl), std::nullopt);

    store.plant(kDevice, kDeviceAccount, "ID-1");
    // A removal the store refuses is reported as a failed delete.
    store.failRemovals = true;
    EXPECT_FALSE(keychain().deleteDeviceId());
    store.failReads = true;
    EXPECT_EQ(keychain().retrieveDeviceId(), std::nullopt);
}

// What a store cannot say is not "no key": a keyring that is locked (its unlock prompt dismissed) and a store that
// does not answer each come back as such. A read that must not bring up the prompt asks first and does not read.
TEST_F(KeychainManagerTest, AReadTellsAnAbsentKeyFromALockedKeyringOrASilentStore)
{
    using Unlock = KeychainManager::Unlock;
    using State = KeychainManager::Lookup::State;
    // One row per store condition: what the stored key reads as, and how many unlock prompts the
    // lookup brought up.
    const struct
    {
        const char *name;
        bool locked;
        bool silent;
        Unlock unlock;
        State state;
        std::optional<QString> stored; // what the stored key reads as
        int prompts;
    } cases[] = {
        {"unlocked", false, false, Unlock::ask, State::answered, QStringLiteral("stored:fx"), 0},
        {"unlocked, without a prompt", false, false, Unlock::never, State::answered, QStringLiteral("stored:fx"), 0},
        {"locked, the prompt dismissed", true, false, Unlock::ask, State::locked, std::nullopt, 1},
        {"locked, without a prompt", true, false, Unlock::never, State::locked, std::nullopt, 0},
        {"silent", false, true, Unlock::ask, State::failed, std::nullopt, 0},
        {"silent, without a prompt", false, true, Unlock::never, State::failed, std::nullopt, 0},
    };
    store.plant(kDeepL, kKey, "stored:fx");
    // The manager is made before any case locks the store, so its one-time move runs on a store
    // that answers and is finished before the prompt count matters.
    keychain();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        store.locked = c.locked;
        store.failReads = c.silent;
        // Prompts are counted per case; only the locked case that may ask expects one.
        store.prompts = 0;
        const KeychainManager::Lookup stored = keychain().lookUpAPIKey(APIService::deepl, c.unlock);
        EXPECT_EQ(stored.state, c.state);
        EXPECT_EQ(stored.text, c.stored);
        EXPECT_EQ(store.prompts, c.prompts);
        // A key that is not there is not there, locked keyring or not.
        const KeychainManager::Lookup absent = keychain().lookUpAPIKey(APIService::anthropic, c.unlock);
        // The missing key reads as absent even with the keyring locked; only a silent store turns
        // it into a failure.
        EXPECT_EQ(absent.state, c.silent ? State::failed : State::answered);
        EXPECT_EQ(absent.text, std::nullopt);
        // retrieveAPIKey gives the same text the lookup did under every condition, so a locked or
        // silent store reads as no key there.
        EXPECT_EQ(keychain().retrieveAPIKey(APIService::deepl), c.stored);
    }
}

TEST_F(KeychainManagerTest, AFailedSaveKeepsTheKeyStoredBefore)
{
    ASSERT_TRUE(keychain().saveAPIKey(QStringLiteral("working"), APIService::deepl));
    store.failWrites = true;
    EXPECT_FALSE(keychain().saveAPIKey(QStringLiteral("new"), APIService::deepl));
    // The device identifier goes through the same failing write.
    EXPECT_FALSE(keychain().saveDeviceId(QStringLiteral("ID")));
    store.failWrites = false;
    // The failed saves left the first key in place.
    EXPECT_EQ(keychain().retrieveAPIKey(APIService::deepl), QStringLiteral("working"));
}

// Items of older versions, planted before the first creation; what is under each name afterwards.
TEST_F(KeychainManagerTest, TheFirstCreationMovesTheFirstReadableEarlierItemOfEach)
{
    // One stored item: service, account and raw bytes.
    struct Item
    {
        QString service;
        QString account;
        QByteArray bytes;
    };
    // Worked cases: of two earlier names the first readable one wins and the other is left where
    // it was; an earlier item overwrites a current one; bytes that are not UTF-8 are skipped and
    // left, so the next name is tried; only the expected account counts as a key.
    const struct
    {
        const char *name;
        QList<Item> before;
        QList<Item> after;
    } cases[] = {
        {"only the first earlier name",
         {{"com.parlomint.api.deepl", kKey, "old-deepl"}},
         {{kDeepL, kKey, "old-deepl"}}},
        {"both earlier names: the first moves, the second stays",
         {{"com.parlomint.api.anthropic", kKey, "p"}, {"com.brambleshore.api.anthropic", kKey, "b"}},
         {{kAnthropic, kKey, "p"}, {"com.brambleshore.api.anthropic", kKey, "b"}}},
        {"only the second earlier name, the device identifier",
         {{"com.brambleshore.device.id", kDeviceAccount, "DEV"}},
         {{kDevice, kDeviceAccount, "DEV"}}},
        {"an earlier item replaces the current one",
         {{kDeepL, kKey, "current"}, {"com.brambleshore.api.deepl", kKey, "earlier"}},
         {{kDeepL, kKey, "earlier"}}},
        {"an earlier item that is not UTF-8 is skipped and left",
         {{"com.parlomint.api.deepl", kKey, "\xc3\x28"}, {"com.brambleshore.api.deepl", kKey, "good"}},
         {{kDeepL, kKey, "good"}, {"com.parlomint.api.deepl", kKey, "\xc3\x28"}}},
        {"an item under another account is not an earlier key",
         {{"com.parlomint.api.deepl", QStringLiteral("someone"), "x"}},
         {{"com.parlomint.api.deepl", QStringLiteral("someone"), "x"}}},
        {"nothing to move", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh environment and store for each case, so the flag set by the previous case's move
        // does not stop this one.
        TemporaryEnvironment scoped;
        FakeSecretStore items;
        for (const Item &item : c.before)
            items.plant(item.service, item.account, item.bytes);
        // Construction alone runs the move.
        KeychainManager manager(items, SettingsStore::standard());
        QList<FakeSecretStore::Name> expectedNames;
        for (const Item &item : c.after) {
            expectedNames.append({item.service, item.account});
            EXPECT_EQ(items.item(item.service, item.account), item.bytes) << item.service.toStdString();
        }
        // Sorted to match the order names() lists the store's items in, so an item that should
        // have gone but remains makes the lists differ.
        std::sort(expectedNames.begin(), expectedNames.end());
        EXPECT_EQ(items.names(), expectedNames);
        // The flag is set in every case, including the one with nothing to move.
        EXPECT_TRUE(SettingsStore::standard().value(SettingsKeys::keychainMigrationCompleted));
    }
}

TEST_F(KeychainManagerTest, TheMigrationRunsOncePerInstallation)
{
    store.plant(QStringLiteral("com.parlomint.api.deepl"), kKey, "old");
    // With the flag already set, creation must not touch the store, not even to read.
    SettingsStore::standard().setValue(SettingsKeys::keychainMigrationCompleted, true);
    keychain();
    EXPECT_TRUE(store.calls().isEmpty()) << store.calls().join('\n').toStdString();
    // The earlier item was not moved.
    EXPECT_TRUE(store.item(QStringLiteral("com.parlomint.api.deepl"), kKey));
}

// A locked keyring cannot say whether an earlier item exists: the migration is left for the next creation rather
// than marked done, which would leave the item behind for good.
TEST_F(KeychainManagerTest, AStoreThatCannotAnswerLeavesTheMigrationForLater)
{
    store.plant(QStringLiteral("com.parlomint.api.deepl"), kKey, "old-deepl");
    store.failReads = true;
    // A temporary manager, destroyed at the end of the statement, whose move cannot read the
    // earlier names.
    KeychainManager(store, SettingsStore::standard());
    EXPECT_FALSE(SettingsStore::standard().value(SettingsKeys::keychainMigrationCompleted));
    // Nothing was deleted while the store could not answer.
    EXPECT_EQ(store.item(QStringLiteral("com.parlomint.api.deepl"), kKey), QByteArray("old-deepl"));

    store.failReads = false;
    // A second creation with reads working finishes the move: the key now sits under its current
    // name and the earlier item is gone.
    keychain();
    EXPECT_TRUE(SettingsStore::standard().value(SettingsKeys::keychainMigrationCompleted));
    EXPECT_EQ(keychain().retrieveAPIKey(APIService::deepl), QStringLiteral("old-deepl"));
    EXPECT_FALSE(store.item(QStringLiteral("com.parlomint.api.deepl"), kKey));
}

TEST_F(KeychainManagerTest, AMoveWhoseSaveFailsLeavesTheEarlierItemAndStillSetsTheFlag)
{
    store.plant(QStringLiteral("com.parlomint.device.id"), kDeviceAccount, "DEV");
    // Every write fails, so the move cannot copy anything.
    store.failWrites = true;
    keychain();
    EXPECT_EQ(store.item(QStringLiteral("com.parlomint.device.id"), kDeviceAccount), QByteArray("DEV"));
    EXPECT_FALSE(store.item(kDevice, kDeviceAccount));
    // The flag is set anyway, so a failed copy is not retried on the next creation.
    EXPECT_TRUE(SettingsStore::standard().value(SettingsKeys::keychainMigrationCompleted));
    // The order the services are visited in: both keys, then the identifier.
    const QStringList reads = store.calls().filter(QStringLiteral("read"));
    // Five reads fit both earlier names for each of the two keys and only the first earlier name
    // for the identifier, where the item was found.
    ASSERT_EQ(reads.size(), 5);
    EXPECT_EQ(reads.first(), "read com.parlomint.api.deepl/api-key");
    EXPECT_EQ(reads.last(), "read com.parlomint.device.id/device-id");
}

} // namespace
