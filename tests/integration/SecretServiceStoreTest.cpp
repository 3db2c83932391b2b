#include "Platform/linux/SecretServiceStore.h"
#include "Platform/SettingsStore.h"
#include "Services/KeychainManager.h"
#include "support/DesktopServices.h"
#include "support/TemporaryEnvironment.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

// The keychain on the test desktop's real secret service (gnome-keyring through QtKeychain and libsecret), read back
// with secret-tool as any other client of the service would see it.
namespace {

using namespace std::chrono_literals;

// QtKeychain's item attributes: the account is "user", the service name "server".
QStringList attributes(const QString &service, const QString &account)
{
    return {QStringLiteral("user"), account, QStringLiteral("server"), service};
}

struct ToolResult
{
    int exitCode = -1;
    QByteArray output;
};

ToolResult run(const QString &program, const QStringList &arguments, const QByteArray &input = {},
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return {};
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput()};
}

ToolResult secretTool(const QStringList &arguments, const QByteArray &input = {})
{
    return run(QStringLiteral("secret-tool"), arguments, input);
}

// The secret as secret-tool reads it; nothing when it finds none.
std::optional<QByteArray> lookUp(const QString &service, const QString &account)
{
    const ToolResult result = secretTool(QStringList{"lookup"} + attributes(service, account));
    if (result.exitCode != 0)
        return std::nullopt;
    return result.output;
}

// An item as an older version, or another program, would have left it: QtKeychain's attributes, text type.
bool plant(const QString &service, const QString &account, const QByteArray &secret)
{
    return secretTool(QStringList{"store", "--label", service, "xdg:schema", "org.qt.keychain", "type", "plaintext"} +
                          attributes(service, account),
                      secret)
               .exitCode == 0;
}

const QString kDeepL = QStringLiteral("com.quillvane.api.deepl");
const QString kAnthropic = QStringLiteral("com.quillvane.api.anthropic");
const QString kKey = QStringLiteral("api-key");

class SecretServiceStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DesktopServices::requireSecretService());
        clear();
    }
    void TearDown() override { clear(); }

    // Every item this test may have left, so tests do not see each other's.
    void clear()
    {
        QStringList services = {kDeepL, kAnthropic, QStringLiteral("com.quillvane.device.id")};
        for (const APIService service : APIService::allCases())
            services += KeychainManager::legacyServices(service);
        services += KeychainManager::legacyDeviceIdServices();
        for (const QString &service : services) {
            for (const QString &account : {kKey, QStringLiteral("device-id")})
                secretTool(QStringList{"clear"} + attributes(service, account));
        }
    }

    TemporaryEnvironment env;
    SecretServiceStore store;
};

TEST_F(SecretServiceStoreTest, KeysAreSavedReplacedReadAndDeletedInTheDesktopKeyring)
{
    KeychainManager keychain(store, SettingsStore::standard());
    EXPECT_EQ(keychain.retrieveAPIKey(APIService::deepl), std::nullopt);
    EXPECT_TRUE(keychain.deleteAPIKey(APIService::deepl));

    ASSERT_TRUE(keychain.saveAPIKey(QStringLiteral("first-key:fx"), APIService::deepl));
    ASSERT_TRUE(keychain.saveAPIKey(QStringLiteral("second-kéy:fx"), APIService::deepl));
    EXPECT_EQ(keychain.retrieveAPIKey(APIService::deepl), QStringLiteral("second-kéy:fx"));
    // One item, holding the key's UTF-8 bytes, for any client of the service.
    EXPECT_EQ(lookUp(kDeepL, kKey), QByteArray("second-k\xc3\xa9y:fx"));
    const ToolResult search = secretTool(QStringList{"search", "--all"} + attributes(kDeepL, kKey));
    EXPECT_EQ(search.output.count("secret = "), 1) << search.output.toStdString();

    EXPECT_TRUE(keychain.deleteAPIKey(APIService::deepl));
    EXPECT_EQ(keychain.retrieveAPIKey(APIService::deepl), std::nullopt);
    EXPECT_EQ(lookUp(kDeepL, kKey), std::nullopt);
    EXPECT_TRUE(keychain.deleteAPIKey(APIService::deepl));

    ASSERT_TRUE(keychain.saveDeviceId(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")));
    EXPECT_EQ(keychain.retrieveDeviceId(), QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    EXPECT_EQ(lookUp(QStringLiteral("com.quillvane.device.id"), QStringLiteral("device-id")),
              QByteArray("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
}

TEST_F(SecretServiceStoreTest, AnEmptyKeyIsAKeyAndBytesThatAreNotTextAreNone)
{
    KeychainManager keychain(store, SettingsStore::standard());
    ASSERT_TRUE(keychain.saveAPIKey(QString(), APIService::anthropic));
    EXPECT_EQ(keychain.retrieveAPIKey(APIService::anthropic), QString(""));

    ASSERT_TRUE(plant(kDeepL, kKey, QByteArray("\xff\xfe\x80 not text")));
    EXPECT_EQ(store.read(kDeepL, kKey).outcome, SecretStore::Outcome::done);
    EXPECT_EQ(keychain.retrieveAPIKey(APIService::deepl), std::nullopt);
}

TEST_F(SecretServiceStoreTest, ItemsOfOlderVersionsMoveOnce)
{
    ASSERT_TRUE(plant(QStringLiteral("com.parlomint.api.deepl"), kKey, "parlomint-deepl"));
    ASSERT_TRUE(plant(QStringLiteral("com.parlomint.api.anthropic"), kKey, "parlomint-anthropic"));
    ASSERT_TRUE(plant(QStringLiteral("com.brambleshore.api.anthropic"), kKey, "brambleshore-anthropic"));
    ASSERT_TRUE(plant(QStringLiteral("com.brambleshore.device.id"), QStringLiteral("device-id"), "DEVICE"));
    ASSERT_TRUE(plant(kDeepL, kKey, "current-deepl"));

    KeychainManager keychain(store, SettingsStore::standard());
    EXPECT_EQ(lookUp(kDeepL, kKey), QByteArray("parlomint-deepl"));
    EXPECT_EQ(lookUp(QStringLiteral("com.parlomint.api.deepl"), kKey), std::nullopt);
    EXPECT_EQ(lookUp(kAnthropic, kKey), QByteArray("parlomint-anthropic"));
    EXPECT_EQ(lookUp(QStringLiteral("com.parlomint.api.anthropic"), kKey), std::nullopt);
    EXPECT_EQ(lookUp(QStringLiteral("com.brambleshore.api.anthropic"), kKey), QByteArray("brambleshore-anthropic"));
    EXPECT_EQ(lookUp(QStringLiteral("com.quillvane.device.id"), QStringLiteral("device-id")), QByteArray("DEVICE"));
    EXPECT_EQ(lookUp(QStringLiteral("com.brambleshore.device.id"), QStringLiteral("device-id")), std::nullopt);
    EXPECT_TRUE(SettingsStore::standard().value(SettingsKeys::keychainMigrationCompleted));

    // Later creations leave what is there alone.
    ASSERT_TRUE(plant(QStringLiteral("com.parlomint.api.deepl"), kKey, "planted later"));
    KeychainManager again(store, SettingsStore::standard());
    EXPECT_EQ(lookUp(kDeepL, kKey), QByteArray("parlomint-deepl"));
    EXPECT_EQ(lookUp(QStringLiteral("com.parlomint.api.deepl"), kKey), QByteArray("planted later"));
}

// Another process whose session bus has no secret service: its save fails at once and costs nothing that was
// stored.
TEST_F(SecretServiceStoreTest, ASaveTheServiceCannotTakeFailsAndKeepsTheStoredKey)
{
    KeychainManager keychain(store, SettingsStore::standard());
    ASSERT_TRUE(keychain.saveAPIKey(QStringLiteral("working-key"), APIService::deepl));

    QTemporaryDir nowhere;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + nowhere.path() + "/no-bus");
    QElapsedTimer clock;
    clock.start();
    const ToolResult result =
        run(QStringLiteral(QUILLVANE_KEYCHAIN_TOOL_PATH), {"write", kDeepL, kKey}, "new-key", environment);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output.trimmed(), "false");
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(keychain.retrieveAPIKey(APIService::deepl), QStringLiteral("working-key"));
}

// A secret service that takes requests and never answers (a daemon that is stopped): the call waits the bound and
// reads as a failure, instead of the half a minute the bus would wait.
TEST_F(SecretServiceStoreTest, AServiceThatHangsCostsABoundedWait)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString config = home.path() + "/bus.conf";
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\"><busconfig>"
                              "<type>session</type><listen>unix:path=%1/bus</listen><auth>EXTERNAL</auth>"
                              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                              "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                              "</policy></busconfig>")
                   .arg(home.path())
                   .toUtf8());
    file.close();
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"),
              {"--nofork", "--nopidfile", "--print-address=1", "--config-file=" + config});
    ASSERT_TRUE(bus.waitForReadyRead(10000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
    environment.insert("HOME", home.path());
    environment.insert("XDG_DATA_HOME", home.path() + "/data");
    environment.insert("XDG_RUNTIME_DIR", home.path());
    QProcess keyring;
    keyring.setProcessEnvironment(environment);
    keyring.start(QStringLiteral("gnome-keyring-daemon"), {"--foreground", "--unlock", "--components=secrets"});
    ASSERT_TRUE(keyring.waitForStarted(5000));
    keyring.write("throwaway");
    keyring.closeWriteChannel();
    const auto served = [&] {
        return run(QStringLiteral("dbus-send"),
                   {"--bus=" + address, "--print-reply=literal", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                    "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"})
            .output.contains("true");
    };
    ASSERT_TRUE(QTest::qWaitFor(served, 10000));
    ::kill(pid_t(keyring.processId()), SIGSTOP);

    QElapsedTimer clock;
    clock.start();
    const ToolResult result =
        run(QStringLiteral(QUILLVANE_KEYCHAIN_TOOL_PATH), {"--bound-ms", "500", "read", kDeepL, kKey}, {}, environment);
    EXPECT_EQ(result.output.trimmed(), "failed");
    EXPECT_GE(clock.elapsed(), 500);
    EXPECT_LT(clock.elapsed(), 10000);

    ::kill(pid_t(keyring.processId()), SIGCONT);
    keyring.terminate();
    keyring.waitForFinished(5000);
    bus.terminate();
    bus.waitForFinished(5000);
}

} // namespace
