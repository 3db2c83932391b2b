#include "Platform/linux/SecretServiceStore.h"
#include "Platform/SettingsStore.h"
#include "Services/KeychainManager.h"
#include "support/DesktopServices.h"
#include "support/LoopbackHttpPeer.h"
#include "support/PasteTarget.h"
#include "support/TemporaryEnvironment.h"
#include "support/Xdotool.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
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
        const ::testing::AssertionResult bus = startBus();
        return bus ? startKeyring() : bus;
    }

    // The bus alone.
    ::testing::AssertionResult startBus()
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
        return ::testing::AssertionSuccess();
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

    // The login keyring, with what it holds, becomes another keyring of the same password (locked from then on), and
    // a new, empty login keyring takes its place.
    ::testing::AssertionResult renameLoginKeyring(const QString &name)
    {
        stopKeyring();
        const QString keyrings = m_home.path() + "/data/keyrings/";
        if (!QFile::rename(keyrings + "login.keyring", keyrings + name + ".keyring"))
            return ::testing::AssertionFailure() << "cannot rename the login keyring's file";
        return startKeyring();
    }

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
    void startTool(QProcess &process, const QStringList &arguments,
                   const QList<std::pair<QString, QString>> &variables = {}) const
    {
        QProcessEnvironment environment = m_environment;
        for (const auto &[name, value] : variables)
            environment.insert(name, value);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUILLVANE_KEYCHAIN_TOOL_PATH), arguments);
    }
    // Another program on this service (secret-tool), which the keyring asks to unlock it as well.
    void startOtherClient(QProcess &process, const QStringList &arguments) const
    {
        process.setProcessEnvironment(m_environment);
        process.start(QStringLiteral("secret-tool"), arguments);
    }
    QString address() const { return m_address; }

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
    // Nor is the stored key taken for absent while the keyring stays locked: the read says why it has none.
    EXPECT_EQ(service.tool({"--bound-ms", "3000", "read", kDeepL, kKey}).output.trimmed(), "locked");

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

// What a process printed on its standard output so far, read as it comes.
class Printed
{
public:
    explicit Printed(QProcess &process)
        : m_process(process)
    {
    }
    // Waits for a line that starts with the text; the rest of that line.
    std::optional<QByteArray> waitFor(const QByteArray &start, int timeoutMs = 20000)
    {
        std::optional<QByteArray> found;
        (void)QTest::qWaitFor(
            [&] {
                m_output += m_process.readAllStandardOutput();
                for (const QByteArray &line : m_output.split('\n')) {
                    if (line.startsWith(start))
                        found = line.mid(start.size());
                }
                return found.has_value() || m_process.state() == QProcess::NotRunning;
            },
            timeoutMs);
        return found;
    }
    QByteArray all()
    {
        m_output += m_process.readAllStandardOutput();
        return m_output;
    }

private:
    QProcess &m_process;
    QByteArray m_output;
};

// Waits for a process to end, running the event loop (a process that ended already counts).
bool ended(QProcess &process)
{
    return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000);
}

// The prompter's own windows that are on screen: an unlock prompt (a search by process alone finds the root too).
QStringList promptWindows(const QProcess &prompter)
{
    return {"search", "--onlyvisible", "--pid", QString::number(prompter.processId()), "--class", "gcr-prompter"};
}

bool promptShown(const QProcess &prompter)
{
    return run(QStringLiteral("xdotool"), promptWindows(prompter)).exitCode == 0;
}

// Answers the prompter's window once it shows: the password typed, or the prompt dismissed.
::testing::AssertionResult answerPrompt(const QProcess &prompter, const QString &password)
{
    QStringList focus = promptWindows(prompter);
    focus.insert(1, "--sync");
    if (::testing::AssertionResult shown = Xdotool::run(focus + QStringList{"windowfocus", "--sync", "%1"}); !shown)
        return shown;
    if (password.isEmpty())
        return Xdotool::run({"key", "Escape"});
    if (::testing::AssertionResult typed = Xdotool::run({"type", "--delay", "20", password}); !typed)
        return typed;
    return Xdotool::run({"key", "Return"});
}

const QString kDictated = QStringLiteral("Bonjour à tous, je vous écris pour confirmer notre rendez-vous de demain "
                                         "matin au bureau.");

// A dictation after the login keyring was locked (as by a screen lock), the keys stored, gcr's prompter there to
// ask for the unlock and the field the person types in focused: the text reaches the field as it was spoken (the
// rewrite, or the translation, left out and said so), the main thread never stops answering, and no unlock prompt
// comes up to take the keyboard.
TEST_F(SecretServiceStoreTest, ADictationNeitherWaitsForNorBringsUpTheUnlockPrompt)
{
    ASSERT_TRUE(DesktopServices::requireDisplay());
    LoopbackHttpPeer anthropic;
    LoopbackHttpPeer deepL;
    ASSERT_TRUE(anthropic.isListening());
    ASSERT_TRUE(deepL.isListening());
    anthropic.setRoute(
        "POST", "/v1/messages",
        LoopbackHttpPeer::Response::json(200, R"({"content": [{"type": "text", "text": "Dear team"}]})"));
    deepL.setRoute("POST", "/v2/translate",
                   LoopbackHttpPeer::Response::json(
                       200, R"({"translations": [{"detected_source_language": "FR", "text": "Hello"}]})"));
    const struct
    {
        const char *mode;
        const char *leftOut;
    } cases[] = {{"rewrite", "Not rewritten: your keyring is locked."},
                 {"translate", "Not translated: your keyring is locked."}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        PrivateSecretService service;
        ASSERT_TRUE(service.start());
        ASSERT_EQ(service.tool({"write", kDeepL, kKey}, "deepl-key:fx").output.trimmed(), "true");
        ASSERT_EQ(service.tool({"write", kAnthropic, kKey}, "sk-ant-key").output.trimmed(), "true");
        QProcess dictation;
        service.startTool(dictation, {"dictate", c.mode, kDictated},
                          {{"QUILLVANE_ANTHROPIC_URL", anthropic.baseUrl().toString()},
                           {"QUILLVANE_DEEPL_URL", deepL.baseUrl().toString()}});
        ASSERT_TRUE(dictation.waitForStarted(5000));
        Printed printed(dictation);
        ASSERT_TRUE(printed.waitFor("ready")) << printed.all().toStdString();

        ASSERT_TRUE(service.lockKeyring());
        QProcess prompter;
        ASSERT_TRUE(service.startPrompter(prompter));
        PasteTarget target;
        ASSERT_TRUE(target.start());
        dictation.write("go\n");
        ASSERT_TRUE(target.waitForText(15000)) << printed.all().toStdString();
        EXPECT_EQ(target.texts().last(), kDictated + " ");
        const std::optional<QByteArray> stall = printed.waitFor("longest stall ");
        ASSERT_TRUE(stall) << printed.all().toStdString();
        EXPECT_LT(stall->split(' ').first().toInt(), 2000) << printed.all().toStdString();
        const std::optional<QByteArray> notified = printed.waitFor("notified ");
        ASSERT_TRUE(notified);
        EXPECT_TRUE(notified->startsWith("Transcribed text pasted! | ")) << notified->toStdString();
        EXPECT_TRUE(notified->contains(c.leftOut)) << notified->toStdString();
        EXPECT_FALSE(promptShown(prompter));
        EXPECT_EQ(anthropic.requestCount() + deepL.requestCount(), 0);

        dictation.closeWriteChannel();
        EXPECT_TRUE(ended(dictation));
        prompter.kill();
        prompter.waitForFinished(5000);
    }
}

// The launch with the login keyring locked, the person dismissing its unlock prompt: the DeepL key shows as kept
// by a locked keyring (not as missing), the launch brings up no second prompt (to write a relay identifier over the
// stored one), and when the person unlocks the keyring later in another program, the key shows by itself.
TEST_F(SecretServiceStoreTest, ADismissedUnlockShowsTheKeyringLockedUntilItIsUnlockedElsewhere)
{
    ASSERT_TRUE(DesktopServices::requireDisplay());
    PrivateSecretService service;
    ASSERT_TRUE(service.start());
    ASSERT_EQ(service.tool({"write", kDeepL, kKey}, "working-key").output.trimmed(), "true");
    const QString kDevice = QStringLiteral("com.quillvane.device.id");
    ASSERT_EQ(service.tool({"write", kDevice, "device-id"}, "STORED-DEVICE").output.trimmed(), "true");
    ASSERT_TRUE(service.lockKeyring());
    QProcess prompter;
    ASSERT_TRUE(service.startPrompter(prompter));

    QProcess launch;
    service.startTool(launch, {"launch"});
    ASSERT_TRUE(launch.waitForStarted(5000));
    Printed printed(launch);
    ASSERT_TRUE(answerPrompt(prompter, QString()));
    ASSERT_TRUE(printed.waitFor("deepl keyringLocked")) << printed.all().toStdString();
    QTest::qWait(1000);
    EXPECT_FALSE(promptShown(prompter));
    EXPECT_FALSE(printed.all().contains("deepl notConfigured")) << printed.all().toStdString();
    EXPECT_FALSE(printed.all().contains("translation usable"));

    QProcess other;
    service.startOtherClient(other, {"lookup", "user", "device-id", "server", kDevice});
    ASSERT_TRUE(answerPrompt(prompter, QStringLiteral("throwaway")));
    ASSERT_TRUE(printed.waitFor("deepl configured")) << printed.all().toStdString();
    EXPECT_TRUE(ended(launch));
    EXPECT_TRUE(ended(other));
    EXPECT_EQ(other.readAllStandardOutput(), "STORED-DEVICE");
    prompter.kill();
    prompter.waitForFinished(5000);
}

// Two keyrings locked at launch, the person dismissing both unlock prompts: one holds the DeepL key, the other an
// earlier version's key. When the first is unlocked in another program, the DeepL key shows, and what that unlock
// starts in the application (moving the earlier key) brings up no prompt for the keyring still locked.
TEST_F(SecretServiceStoreTest, UnlockingOneKeyringBringsUpNoPromptForAnother)
{
    ASSERT_TRUE(DesktopServices::requireDisplay());
    PrivateSecretService service;
    ASSERT_TRUE(service.start());
    ASSERT_EQ(service.tool({"write", kDeepL, kKey}, "working-key").output.trimmed(), "true");
    ASSERT_TRUE(service.renameLoginKeyring(QStringLiteral("other")));
    const QString kEarlier = QStringLiteral("com.parlomint.api.anthropic");
    ASSERT_EQ(service.tool({"write", kEarlier, kKey}, "earlier-key").output.trimmed(), "true");
    ASSERT_TRUE(service.lockKeyring());
    QProcess prompter;
    ASSERT_TRUE(service.startPrompter(prompter));

    QProcess launch;
    service.startTool(launch, {"--bound-ms", "3000", "launch"});
    ASSERT_TRUE(launch.waitForStarted(5000));
    Printed printed(launch);
    // The launch asks for each keyring once (the earlier key's, then the DeepL key's).
    for (int prompt = 0; prompt < 2; ++prompt) {
        ASSERT_TRUE(answerPrompt(prompter, QString())) << prompt;
        (void)QTest::qWaitFor([&] { return !promptShown(prompter); }, 3000);
    }
    ASSERT_TRUE(printed.waitFor("deepl keyringLocked")) << printed.all().toStdString();

    QProcess other;
    service.startOtherClient(other, {"lookup", "user", kKey, "server", kDeepL});
    ASSERT_TRUE(answerPrompt(prompter, QStringLiteral("throwaway")));
    // An unlock prompt that came up meanwhile would also hold up the reads that show the key.
    ASSERT_TRUE(printed.waitFor("deepl configured"))
        << (promptShown(prompter) ? "an unlock prompt is up\n" : "") << printed.all().toStdString();
    QTest::qWait(1000);
    EXPECT_FALSE(promptShown(prompter));
    EXPECT_TRUE(ended(launch));
    EXPECT_TRUE(ended(other));
    // The earlier key stays where it is, in the keyring still locked.
    EXPECT_EQ(service.tool({"access", kEarlier, kKey}).output.trimmed(), "locked");
    prompter.kill();
    prompter.waitForFinished(5000);
}

// KWallet's network wallet, as its daemon answers on the bus: open or not, and whether anyone asked to open it.
class FakeWallet : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.KWallet")

public:
    bool opened = false;
    int openRequests = 0;

public slots:
    QString networkWallet() { return QStringLiteral("kdewallet"); }
    bool isOpen(const QString &wallet) { return opened && wallet == networkWallet(); }
    int open(const QString &, qlonglong, const QString &)
    {
        ++openRequests;
        return -1;
    }
};

// On a Plasma 5 session whose kwalletd5 runs, the library asks KWallet, not the secret service: a closed wallet
// reads as locked, asked without opening it (which brings up KWallet's own password prompt).
TEST_F(SecretServiceStoreTest, AClosedWalletReadsAsLockedWithoutBeingOpened)
{
    PrivateSecretService service;
    ASSERT_TRUE(service.startBus());
    QDBusConnection bus = QDBusConnection::connectToBus(service.address(), QStringLiteral("wallet"));
    FakeWallet wallet;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/modules/kwalletd5"), &wallet, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.kde.kwalletd5")));
    const QList<std::pair<QString, QString>> plasma{{"XDG_CURRENT_DESKTOP", "KDE"}, {"KDE_SESSION_VERSION", "5"}};
    for (const bool opened : {false, true}) {
        wallet.opened = opened;
        QProcess access;
        service.startTool(access, {"access", kDeepL, kKey}, plasma);
        // The test's event loop runs meanwhile: it answers for the wallet.
        ASSERT_TRUE(ended(access));
        EXPECT_EQ(access.readAllStandardOutput().trimmed(), opened ? "open" : "locked");
    }
    EXPECT_EQ(wallet.openRequests, 0);
    bus.unregisterService(QStringLiteral("org.kde.kwalletd5"));
    QDBusConnection::disconnectFromBus(QStringLiteral("wallet"));
}

} // namespace

#include "SecretServiceStoreTest.moc"
