#include "Platform/linux/SecretServiceStore.h"
#include "Platform/SettingsStore.h"
#include "Services/KeychainManager.h"
#include "support/DesktopServices.h"
#include "support/TemporaryEnvironment.h"
#include "support/Xdotool.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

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

    // Every item of the library's schema, and the other programs' items planted here, so tests do not see each
    // other's (the keyring is the test desktop's own).
    void clear()
    {
        secretTool({"clear", "xdg:schema", "org.qt.keychain"});
        secretTool({"clear", "server", kDeepL});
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

// Items another program stored for the same names, which the library's write would leave beside its own: after a
// save the service holds one item, the key saved.
TEST_F(SecretServiceStoreTest, ASaveLeavesOneItemWhereAnotherProgramStoredOne)
{
    const QStringList others[] = {
        // secret-tool's own schema
        {"user", kKey, "server", kDeepL, "type", "plaintext"},
        // the library's schema, with binary data
        {"xdg:schema", "org.qt.keychain", "user", kKey, "server", kDeepL, "type", "base64"},
        // no type, no schema of the library's
        {"user", kKey, "server", kDeepL},
    };
    KeychainManager keychain(store, SettingsStore::standard());
    for (const QStringList &attributes : others) {
        SCOPED_TRACE(attributes.join(' ').toStdString());
        ASSERT_EQ(secretTool(QStringList{"store", "--label", "other"} + attributes, "other-key").exitCode, 0);
        ASSERT_TRUE(keychain.saveAPIKey(QStringLiteral("saved-key"), APIService::deepl));
        const ToolResult search = secretTool({"search", "--all", "user", kKey, "server", kDeepL});
        EXPECT_EQ(search.output.count("secret = "), 1) << search.output.toStdString();
        EXPECT_TRUE(search.output.contains("secret = saved-key")) << search.output.toStdString();
        EXPECT_EQ(keychain.retrieveAPIKey(APIService::deepl), QStringLiteral("saved-key"));
        clear();
    }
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

// A session bus and a keyring daemon of a test's own, with a known password, for what the shared desktop must not
// suffer: a daemon stopped dead, a keyring locked.
class PrivateSecretService
{
public:
    ~PrivateSecretService()
    {
        stopKeyring();
        m_bus.terminate();
        m_bus.waitForFinished(5000);
    }

    ::testing::AssertionResult start()
    {
        if (!m_home.isValid())
            return ::testing::AssertionFailure() << "no temporary folder";
        QFile config(m_home.path() + "/bus.conf");
        if (!config.open(QIODevice::WriteOnly))
            return ::testing::AssertionFailure() << "cannot write the bus configuration";
        config.write(
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\"><busconfig>"
                           "<type>session</type><listen>unix:path=%1/bus</listen><auth>EXTERNAL</auth>"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                .arg(m_home.path())
                .toUtf8());
        config.close();
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {"--nofork", "--nopidfile", "--print-address=1", "--config-file=" + config.fileName()});
        if (!m_bus.waitForReadyRead(10000))
            return ::testing::AssertionFailure() << "the bus did not start";
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert("DBUS_SESSION_BUS_ADDRESS", m_address);
        m_environment.insert("HOME", m_home.path());
        m_environment.insert("XDG_DATA_HOME", m_home.path() + "/data");
        m_environment.insert("XDG_RUNTIME_DIR", m_home.path());
        return startKeyring();
    }

    // Unlocks the keyring with its password (made with it on the first start).
    ::testing::AssertionResult startKeyring()
    {
        m_keyring = std::make_unique<QProcess>();
        m_keyring->setProcessEnvironment(m_environment);
        m_keyring->start(QStringLiteral("gnome-keyring-daemon"), {"--foreground", "--unlock", "--components=secrets"});
        if (!m_keyring->waitForStarted(5000))
            return ::testing::AssertionFailure() << "gnome-keyring-daemon did not start";
        m_keyring->write("throwaway");
        m_keyring->closeWriteChannel();
        if (!QTest::qWaitFor([&] { return owned(); }, 10000))
            return ::testing::AssertionFailure() << "the keyring did not come on the bus";
        return ::testing::AssertionSuccess();
    }

    void stopKeyring()
    {
        if (!m_keyring)
            return;
        ::kill(pid_t(m_keyring->processId()), SIGCONT);
        m_keyring->terminate();
        m_keyring->waitForFinished(5000);
        // The name goes with the process; the next start must not see the old owner.
        (void)QTest::qWaitFor([&] { return !owned(); }, 5000);
        m_keyring.reset();
    }

    void freezeKeyring() { ::kill(pid_t(m_keyring->processId()), SIGSTOP); }

    bool lockKeyring()
    {
        return call("org.freedesktop.Secret.Service.Lock", "array:objpath:/org/freedesktop/secrets/collection/login");
    }

    // The keychain tool run against this service.
    ToolResult tool(const QStringList &arguments, const QByteArray &input = {}) const
    {
        return run(QStringLiteral(QUILLVANE_KEYCHAIN_TOOL_PATH), arguments, input, m_environment);
    }

    // gcr's unlock prompter (a window on the test desktop), which the keyring asks for a locked keyring's password.
    ::testing::AssertionResult startPrompter(QProcess &prompter) const
    {
        prompter.setProcessEnvironment(m_environment);
        prompter.start(QStringLiteral("/usr/libexec/gcr-prompter"), {});
        if (!prompter.waitForStarted(5000))
            return ::testing::AssertionFailure() << "gcr-prompter did not start";
        if (!QTest::qWaitFor([&] { return owned(QStringLiteral("org.gnome.keyring.SystemPrompter")); }, 10000))
            return ::testing::AssertionFailure() << "the prompter did not come on the bus";
        return ::testing::AssertionSuccess();
    }
    void startTool(QProcess &process, const QStringList &arguments) const
    {
        process.setProcessEnvironment(m_environment);
        process.start(QStringLiteral(QUILLVANE_KEYCHAIN_TOOL_PATH), arguments);
    }

private:
    bool owned(const QString &name = QStringLiteral("org.freedesktop.secrets")) const
    {
        return run(QStringLiteral("dbus-send"),
                   {"--bus=" + m_address, "--print-reply=literal", "--dest=org.freedesktop.DBus",
                    "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name})
            .output.contains("true");
    }
    bool call(const QString &method, const QString &argument) const
    {
        return run(QStringLiteral("dbus-send"),
                   {"--bus=" + m_address, "--print-reply", "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                    method, argument})
                   .exitCode == 0;
    }

    QTemporaryDir m_home;
    QProcess m_bus;
    std::unique_ptr<QProcess> m_keyring;
    QString m_address;
    QProcessEnvironment m_environment;
};

// A secret service that takes requests and never answers (a daemon that is stopped): the call waits the bound and
// reads as a failure, instead of the half a minute the bus would wait.
TEST_F(SecretServiceStoreTest, AServiceThatHangsCostsABoundedWait)
{
    PrivateSecretService service;
    ASSERT_TRUE(service.start());
    service.freezeKeyring();

    QElapsedTimer clock;
    clock.start();
    const ToolResult result = service.tool({"--bound-ms", "500", "read", kDeepL, kKey});
    EXPECT_EQ(result.output.trimmed(), "failed");
    EXPECT_GE(clock.elapsed(), 500);
    EXPECT_LT(clock.elapsed(), 10000);
}

// A locked keyring refuses the write; the key stored before is what the unlocked keyring holds afterwards.
TEST_F(SecretServiceStoreTest, ASaveIntoALockedKeyringFailsAndKeepsTheStoredKey)
{
    PrivateSecretService service;
    ASSERT_TRUE(service.start());
    ASSERT_EQ(service.tool({"write", kDeepL, kKey}, "working-key").output.trimmed(), "true");
    ASSERT_TRUE(service.lockKeyring());

    const ToolResult write = service.tool({"--bound-ms", "3000", "write", kDeepL, kKey}, "new-key");
    EXPECT_EQ(write.exitCode, 0);
    EXPECT_EQ(write.output.trimmed(), "false");
    // Nor is the stored key taken for absent while the keyring stays locked.
    EXPECT_EQ(service.tool({"--bound-ms", "3000", "read", kDeepL, kKey}).output.trimmed(), "failed");

    service.stopKeyring();
    ASSERT_TRUE(service.startKeyring());
    EXPECT_EQ(service.tool({"read", kDeepL, kKey}).output.trimmed(), "done " + QByteArray("working-key").toHex());
}

// The launch with the login keyring locked, as after an automatic login: nothing waits for the keyring on the main
// thread; the person answers the unlock prompt (gcr's own, on the test's bus) a while after the store stopped
// waiting, and the stored key then shows as configured and makes translation usable.
TEST_F(SecretServiceStoreTest, AKeyringUnlockedAfterLaunchShowsItsKey)
{
    ASSERT_TRUE(DesktopServices::requireDisplay());
    PrivateSecretService service;
    ASSERT_TRUE(service.start());
    ASSERT_EQ(service.tool({"write", kDeepL, kKey}, "working-key").output.trimmed(), "true");
    ASSERT_TRUE(service.lockKeyring());
    QProcess prompter;
    ASSERT_TRUE(service.startPrompter(prompter));

    constexpr int kBoundMs = 1500;
    QProcess launch;
    service.startTool(launch, {"--bound-ms", QString::number(kBoundMs), "launch"});
    ASSERT_TRUE(launch.waitForStarted(5000));
    QByteArray log;
    const auto logged = [&](const QByteArray &text) {
        return QTest::qWaitFor(
            [&] {
                log += launch.readAllStandardError();
                return log.contains(text);
            },
            20000);
    };
    // The prompt is up and the store has given up waiting for it.
    ASSERT_TRUE(logged("did not answer a read within " + QByteArray::number(kBoundMs) + " ms")) << log.toStdString();
    QTest::qWait(1000);
    ASSERT_TRUE(Xdotool::run({"search", "--sync", "--onlyvisible", "--pid", QString::number(prompter.processId()), "",
                              "windowfocus", "--sync", "%1"}));
    ASSERT_TRUE(Xdotool::run({"type", "--delay", "20", "throwaway"}));
    ASSERT_TRUE(Xdotool::run({"key", "Return"}));

    ASSERT_TRUE(launch.waitForFinished(30000)) << log.toStdString();
    log += launch.readAllStandardError();
    const QByteArray output = launch.readAllStandardOutput();
    const QList<QByteArray> lines = output.split('\n');
    ASSERT_TRUE(lines.first().startsWith("made in ")) << output.toStdString();
    EXPECT_LT(lines.first().mid(8).split(' ').first().toInt(), kBoundMs) << output.toStdString();
    EXPECT_TRUE(output.contains("\ndeepl configured at ")) << output.toStdString();
    EXPECT_TRUE(output.contains("translation usable")) << output.toStdString();
    // Only the request that waited is said to have run out of time; those behind it say they were not sent.
    EXPECT_EQ(log.count("did not answer"), 1) << log.toStdString();
    EXPECT_FALSE(log.contains("refused")) << log.toStdString();
    prompter.kill();
    prompter.waitForFinished(5000);
}

} // namespace
