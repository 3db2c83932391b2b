#include "support/DesktopServices.h"
#include "support/SoundServer.h"
#include "support/WavWriter.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <qt6keychain/keychain.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

// Proves the test desktop that scripts/test-desktop.sh starts gives the application every desktop service it uses,
// for real: each test goes through the same client library the application uses.
namespace {

using namespace DesktopServices;

const QString NotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString NotificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// Sends a notification straight over D-Bus, as the application's notifier does.
QDBusMessage notify(const QString &summary, const QString &body, uint replacesId = 0, const QStringList &actions = {},
                    const QVariantMap &hints = {}, int timeout = 4000)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(NotificationsService, NotificationsPath, NotificationsService, "Notify");
    call << QStringLiteral("Quillvane") << replacesId << QStringLiteral("quillvane") << summary << body << actions
         << hints << timeout;
    return QDBusConnection::sessionBus().call(call);
}

uint notificationId(const QDBusMessage &reply)
{
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toUInt() : 0;
}

// Qt serves its tray item from this very thread, so a blocking call to it would wait for itself: the reply is
// awaited with the event loop spinning.
QVariant trayItemProperty(const QString &item, const QString &name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(item.section(QLatin1Char('/'), 0, 0),
                                                      QLatin1Char('/') + item.section(QLatin1Char('/'), 1),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), "Get");
    get << QStringLiteral("org.kde.StatusNotifierItem") << name;
    const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(get, 5000);
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 6000))
        return {};
    const QDBusPendingReply<QDBusVariant> reply = pending;
    return reply.isValid() ? reply.value().variant() : QVariant();
}

constexpr int kRate = 16000;
constexpr double kTone = 440.0;
constexpr double kToneRms = 0.5 / std::numbers::sqrt2; // at half scale

// Samples (16-bit values) that hold most of a 2 s tone played at half scale. Asserts on content, not length: a
// cold stream delivers its first samples late and a stop drops the last. The 100 ms blocks loud enough to be sound
// must mostly be the tone at about its level; blocks where it starts or stops, or where a busy machine made the player
// skip, are not.
::testing::AssertionResult holdsTheTone(const std::vector<double> &recorded)
{
    std::vector<double> samples(recorded.size());
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = recorded[i] / 32768.0;
    constexpr size_t block = kRate / 10;
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * kTone / kRate);
    int loudBlocks = 0;
    int toneBlocks = 0;
    for (size_t start = 0; start + block <= samples.size(); start += block) {
        double s1 = 0, s2 = 0, energy = 0;
        for (size_t i = start; i < start + block; ++i) {
            const double s0 = samples[i] + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
            energy += samples[i] * samples[i];
        }
        const double rms = std::sqrt(energy / block);
        if (rms < 0.05)
            continue;
        ++loudBlocks;
        // Goertzel: the share of the block's energy at the tone's frequency.
        const double toneShare = (s1 * s1 + s2 * s2 - coefficient * s1 * s2) * 2 / block / energy;
        // PipeWire's channel mixing makes a mono tone through a stereo speaker 3 dB louder than PulseAudio's does.
        if (toneShare > 0.9 && rms > kToneRms / 1.6 && rms < kToneRms * 1.6)
            ++toneBlocks;
    }
    if (toneBlocks < 10)
        return ::testing::AssertionFailure()
               << "heard " << toneBlocks * 100 << " ms of a 2 s tone in " << samples.size() << " recorded samples";
    if (toneBlocks < 0.7 * loudBlocks)
        return ::testing::AssertionFailure()
               << loudBlocks - toneBlocks << " of " << loudBlocks << " loud blocks are not the tone";
    return ::testing::AssertionSuccess();
}

// Runs a QtKeychain job to its end with the event loop spinning, as the application does.
template <typename Job> bool runJob(Job &job)
{
    job.setAutoDelete(false);
    QSignalSpy finished(&job, &QKeychain::Job::finished);
    job.start();
    return finished.wait(10000);
}

} // namespace

TEST(TestDesktopTest, RunsQtOnItsOwnXDisplay)
{
    ASSERT_TRUE(requireDisplay());
    // The private X server's screen, not whatever display the developer has.
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    EXPECT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1280, 800));
    EXPECT_EQ(QGuiApplication::primaryScreen()->depth(), 24);
}

TEST(TestDesktopTest, RecordsNotificationsSentOverTheBus)
{
    ASSERT_TRUE(requireNotificationServer());
    const qsizetype before = recordedNotifications().size();

    const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(uchar(2))},
                            {QStringLiteral("desktop-entry"), QStringLiteral("quillvane")}};
    const QDBusMessage first = notify(QStringLiteral("Dictation failed"), QStringLiteral("Mikrofon – nicht gefunden"),
                                      0, {QStringLiteral("retry"), QStringLiteral("Try again")}, hints, 8000);
    ASSERT_EQ(first.type(), QDBusMessage::ReplyMessage) << qPrintable(first.errorMessage());
    const uint firstId = notificationId(first);
    const uint secondId = notificationId(notify(QStringLiteral("Second"), QString()));
    EXPECT_GT(firstId, 0u);
    EXPECT_GT(secondId, firstId);
    // A replacement keeps the id it replaces.
    EXPECT_EQ(notificationId(notify(QStringLiteral("Second, updated"), QString(), secondId)), secondId);

    ASSERT_TRUE(waitForNotifications(before + 3));
    const QList<RecordedNotification> recorded = recordedNotifications().mid(before);
    ASSERT_EQ(recorded.size(), 3);
    const RecordedNotification &n = recorded[0];
    EXPECT_EQ(n.id, firstId);
    EXPECT_EQ(n.senderPid, QCoreApplication::applicationPid());
    EXPECT_EQ(n.appName, QStringLiteral("Quillvane"));
    EXPECT_EQ(n.summary, QStringLiteral("Dictation failed"));
    EXPECT_EQ(n.body, QStringLiteral("Mikrofon – nicht gefunden"));
    EXPECT_EQ(n.actions, (QStringList{QStringLiteral("retry"), QStringLiteral("Try again")}));
    EXPECT_EQ(n.hints.keys(), (QStringList{QStringLiteral("desktop-entry"), QStringLiteral("urgency")}));
    EXPECT_EQ(n.hints.value(QStringLiteral("urgency")).toInt(), 2);
    EXPECT_EQ(n.timeout, 8000);
    EXPECT_EQ(recorded[2].replacesId, secondId);
    EXPECT_EQ(recorded[2].summary, QStringLiteral("Second, updated"));
}

TEST(TestDesktopTest, NotificationDaemonReportsUserActionsAndCloses)
{
    ASSERT_TRUE(requireNotificationServer());
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusInterface daemon(NotificationsService, NotificationsPath, NotificationsService, bus);
    ASSERT_TRUE(daemon.isValid()) << qPrintable(daemon.lastError().message());
    QSignalSpy invoked(&daemon, SIGNAL(ActionInvoked(uint, QString)));
    QSignalSpy closed(&daemon, SIGNAL(NotificationClosed(uint, uint)));

    const QDBusReply<QStringList> capabilities = daemon.call(QStringLiteral("GetCapabilities"));
    EXPECT_TRUE(capabilities.value().contains(QStringLiteral("actions")));

    const uint clicked = notificationId(
        notify(QStringLiteral("Model ready"), QString(), 0, {QStringLiteral("open"), QStringLiteral("Open settings")}));
    ASSERT_TRUE(invokeNotificationAction(clicked, QStringLiteral("open")));
    ASSERT_TRUE(invoked.wait(5000) || invoked.size() > 0);
    EXPECT_EQ(invoked.first().value(0).toUInt(), clicked);
    EXPECT_EQ(invoked.first().value(1).toString(), QStringLiteral("open"));

    const uint closedByCall = notificationId(notify(QStringLiteral("Recording"), QString()));
    const QDBusMessage close = daemon.call(QStringLiteral("CloseNotification"), closedByCall);
    EXPECT_EQ(close.type(), QDBusMessage::ReplyMessage) << qPrintable(close.errorMessage());
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed.size() >= 2; }, 5000));
    EXPECT_EQ(closed[0], (QVariantList{clicked, 2u}));      // dismissed by the user
    EXPECT_EQ(closed[1], (QVariantList{closedByCall, 3u})); // closed by CloseNotification

    // Closing one that is no longer open is an error, as the notification protocol asks.
    EXPECT_EQ(daemon.call(QStringLiteral("CloseNotification"), closedByCall).type(), QDBusMessage::ErrorMessage);
}

TEST(TestDesktopTest, TrayIconRegistersWithTheTrayAndLeavesIt)
{
    ASSERT_TRUE(requireTrayHost());
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkCyan);
    QSystemTrayIcon icon{QIcon(pixmap)};
    icon.setToolTip(QStringLiteral("Quillvane test"));

    // Our item is the one whose service is owned by this process.
    const auto ownItem = [] {
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        for (const QString &item : registeredTrayItems()) {
            const QString service = item.section(QLatin1Char('/'), 0, 0);
            if (bus->servicePid(service).value() == uint(QCoreApplication::applicationPid()))
                return item;
        }
        return QString();
    };
    ASSERT_TRUE(ownItem().isEmpty());
    icon.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ownItem().isEmpty(); }, 5000))
        << "items: " << qPrintable(registeredTrayItems().join(' '));

    const QString item = ownItem();
    // What a tray shows for the item, read over the bus as a tray would.
    EXPECT_EQ(trayItemProperty(item, QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    EXPECT_EQ(trayItemProperty(item, QStringLiteral("Id")).toString(), QCoreApplication::applicationName());
    EXPECT_EQ(trayItemProperty(item, QStringLiteral("Category")).toString(), QStringLiteral("ApplicationStatus"));

    icon.hide();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ownItem().isEmpty(); }, 5000));
}

TEST(TestDesktopTest, KeychainStoresAndReadsBackASecret)
{
    ASSERT_TRUE(requireSecretService());
    const QString service = QStringLiteral("QuillvaneTestDesktop");
    const QString key = QStringLiteral("api-key");
    const QString secret = QStringLiteral("sk-test-%1-ünïcode").arg(QCoreApplication::applicationPid());

    QKeychain::WritePasswordJob write(service);
    write.setKey(key);
    write.setTextData(secret);
    ASSERT_TRUE(runJob(write)) << "writing did not finish";
    ASSERT_EQ(write.error(), QKeychain::NoError) << qPrintable(write.errorString());

    QKeychain::ReadPasswordJob read(service);
    read.setKey(key);
    ASSERT_TRUE(runJob(read)) << "reading did not finish";
    ASSERT_EQ(read.error(), QKeychain::NoError) << qPrintable(read.errorString());
    EXPECT_EQ(read.textData(), secret);

    QKeychain::DeletePasswordJob remove(service);
    remove.setKey(key);
    ASSERT_TRUE(runJob(remove)) << "deleting did not finish";
    EXPECT_EQ(remove.error(), QKeychain::NoError) << qPrintable(remove.errorString());

    QKeychain::ReadPasswordJob readAgain(service);
    readAgain.setKey(key);
    ASSERT_TRUE(runJob(readAgain));
    EXPECT_EQ(readAgain.error(), QKeychain::EntryNotFound);
}

TEST(TestDesktopTest, MicrophoneHearsWhatIsPlayedIntoTheSpeaker)
{
    ASSERT_TRUE(requireAudio());
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("tone.wav"));
    QString error;
    ASSERT_TRUE(WavWriter::write(wav, TestAudio::sine(2.0, kTone, 0.5f, kRate), kRate, 1, &error)) << qPrintable(error);

    MicrophoneRecording recording;
    ASSERT_TRUE(recording.start());
    MicrophonePlayback playback;
    ASSERT_TRUE(playback.start(wav));
    ASSERT_TRUE(playback.waitForFinished(15000));
    QTest::qWait(500); // the last ~100 ms are still on their way
    std::vector<double> samples;
    ASSERT_TRUE(recording.stop(&samples));
    EXPECT_TRUE(holdsTheTone(samples));
}

// A sound server of the test's own, as the tests of a server that crashes or hangs use it: it starts with the test
// desktop's devices, carries what the speaker plays to the microphone, and does so again after a crash and a
// restart on the same socket; frozen, it is not up until it is thawed.
class SoundServerTest : public ::testing::TestWithParam<SoundServer::Kind>
{
};

TEST_P(SoundServerTest, StartsCrashesComesBackAndFreezesWithTheDesktopsDevices)
{
    ASSERT_TRUE(requireTestDesktop());
    SoundServer server(GetParam());
    const QProcessEnvironment clients = server.environment();
    EXPECT_FALSE(server.isUp());
    EXPECT_FALSE(requireAudio(clients));

    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("tone.wav"));
    QString error;
    ASSERT_TRUE(WavWriter::write(wav, TestAudio::sine(2.0, kTone, 0.5f, kRate), kRate, 1, &error)) << qPrintable(error);
    const auto microphoneHearsTheTone = [&]() -> ::testing::AssertionResult {
        if (auto audio = requireAudio(clients); !audio)
            return audio;
        MicrophoneRecording recording({}, clients);
        if (auto started = recording.start(); !started)
            return started;
        MicrophonePlayback playback({}, clients);
        if (auto started = playback.start(wav); !started)
            return started;
        if (auto finished = playback.waitForFinished(15000); !finished)
            return finished;
        QTest::qWait(500);
        std::vector<double> samples;
        if (auto stopped = recording.stop(&samples); !stopped)
            return stopped;
        return holdsTheTone(samples);
    };

    ASSERT_TRUE(server.start());
    EXPECT_TRUE(server.isUp());
    const qint64 first = server.processId();
    EXPECT_TRUE(microphoneHearsTheTone());
    // The test desktop's own server is another one, and stays as it was.
    EXPECT_NE(server.address(), qEnvironmentVariable("PULSE_SERVER"));

    // The clients' server is killed as by a crash and comes back on the same address with the same devices.
    PlaybackWatch watch(server.address());
    ASSERT_TRUE(watch.isWatching());
    ASSERT_TRUE(server.kill());
    EXPECT_FALSE(server.isUp());
    EXPECT_FALSE(requireAudio(clients));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !watch.isWatching(); }, 5000)) << "the watch outlived its server";
    ASSERT_TRUE(server.start());
    EXPECT_NE(server.processId(), first);
    EXPECT_TRUE(microphoneHearsTheTone());

    // Frozen, it takes connections it never answers; thawed, it answers them.
    ASSERT_TRUE(server.freeze());
    EXPECT_FALSE(server.isUp());
    QProcess info;
    info.setProcessEnvironment(clients);
    info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
    EXPECT_FALSE(info.waitForFinished(1000)) << "a frozen server answered";
    ASSERT_TRUE(server.thaw());
    EXPECT_TRUE(server.isUp());
    EXPECT_TRUE(info.waitForFinished(5000));
    EXPECT_EQ(info.exitCode(), 0);

    // A playback of this process is seen with its owner's id.
    PlaybackWatch again(server.address());
    ASSERT_TRUE(again.isWatching());
    MicrophonePlayback playback({}, clients);
    ASSERT_TRUE(playback.start(wav));
    EXPECT_TRUE(again.waitForStreamOf(playback.processId(), 5000));
}

INSTANTIATE_TEST_SUITE_P(Servers, SoundServerTest,
                         ::testing::Values(SoundServer::Kind::PulseAudio, SoundServer::Kind::PipeWire),
                         [](const ::testing::TestParamInfo<SoundServer::Kind> &info) {
                             return SoundServer::name(info.param).toStdString();
                         });
