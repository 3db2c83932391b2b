#include "Platform/SettingsStore.h"
#include "support/TemporaryEnvironment.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Typed reads must survive a round trip through the file, where INI keeps only text and data.
TEST(SettingsStoreTest, TypedReadsAfterReopening)
{
    TemporaryEnvironment env;
    {
        auto &store = SettingsStore::standard();
        store.setValue("text", QStringLiteral("héllo"));
        store.setValue("data", QByteArray("\x00\x01json", 6));
        store.setValue("flag", true);
        store.setValue("number", 2.5);
        store.setValue("atText", QStringLiteral("@ByteArray(x)"));
    }
    SettingsStore::resetStandard();
    const auto &store = SettingsStore::standard();
    EXPECT_EQ(store.fileName(), env.configHome() + "/com.fernwickhollow.parlomint.conf");

    EXPECT_EQ(store.string("text"), QStringLiteral("héllo"));
    EXPECT_FALSE(store.data("text"));
    EXPECT_EQ(store.data("data"), QByteArray("\x00\x01json", 6));
    EXPECT_FALSE(store.string("data"));
    EXPECT_EQ(store.string("atText"), QStringLiteral("@ByteArray(x)"));
    EXPECT_TRUE(store.boolValue("flag"));
    EXPECT_DOUBLE_EQ(store.doubleValue("number"), 2.5);
    EXPECT_EQ(store.integer("number"), 2);

    EXPECT_FALSE(store.boolValue("absent"));
    EXPECT_FALSE(store.boolValue("text"));
    EXPECT_FALSE(store.boolValue("data"));
    EXPECT_DOUBLE_EQ(store.doubleValue("text"), 0.0);
    EXPECT_FALSE(store.string("absent"));
}

TEST(SettingsStoreTest, ChangesAreSignalled)
{
    TemporaryEnvironment env;
    auto &store = SettingsStore::standard();
    QSignalSpy spy(&store, &SettingsStore::valueChanged);
    store.setValue("a", 1);
    store.remove("a");
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toString(), "a");
    EXPECT_FALSE(store.contains("a"));
}

} // namespace
