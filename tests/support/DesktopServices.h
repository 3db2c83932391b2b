#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class QProcess;

// What ui and integration tests need from the private test desktop that scripts/test-desktop.sh runs them in.
// A test that uses a desktop service starts with ASSERT_TRUE(DesktopServices::requireX()): when the service is
// missing the test fails, it never skips, and the message says what is wrong. Each check first makes sure the test
// runs inside the test desktop, so tests never reach the developer's own display, keyring or notifications.
namespace DesktopServices {

// This process runs inside the test desktop.
::testing::AssertionResult requireTestDesktop();
// An X11 display is reachable and Qt runs on it with the xcb platform.
::testing::AssertionResult requireDisplay();
// The private session bus is connected.
::testing::AssertionResult requireSessionBus();
// org.freedesktop.secrets is served and its default keyring is unlocked (a locked one would prompt and hang).
::testing::AssertionResult requireSecretService();
// The audio server has the virtual microphone and the speaker it listens to.
//
// This and the audio helpers below talk to the test desktop's audio server, or to the one whose environment they are
// given (SoundServer::environment(): a server the test owns); an empty environment is this process's own.
::testing::AssertionResult requireAudio(const QProcessEnvironment &server = {});
// The test desktop's recording notification daemon owns org.freedesktop.Notifications.
::testing::AssertionResult requireNotificationServer();
// A StatusNotifierWatcher with a host is on the bus and QSystemTrayIcon reports a tray.
::testing::AssertionResult requireTrayHost();

// Device names in the audio server: the speaker (a null sink) and the microphone recording what it plays.
QString speakerName();
QByteArray microphoneId();

// pactl's answer (its output in *output), or a failure naming the command.
::testing::AssertionResult pactl(const QStringList &arguments, QString *output = nullptr,
                                 const QProcessEnvironment &server = {});

// The record streams (source outputs) the server lists of a process, by their property application.process.id
// (libpulse sets it for every stream of a process), each as pactl describes it; with a failure when pactl fails.
::testing::AssertionResult recordStreamsOf(qint64 processId, QStringList *streams,
                                           const QProcessEnvironment &server = {});
// The server lists no record stream of the process within the time, which is long enough for a stream a client
// ended to go; the failure describes those left.
::testing::AssertionResult noRecordStreamOf(qint64 processId, int timeoutMs = 1000,
                                            const QProcessEnvironment &server = {});

// One Notify call as the test desktop's notification daemon received it.
struct RecordedNotification
{
    uint id = 0;
    qint64 senderPid = -1; // process that sent it; -1 if the bus could not tell
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions; // key, label, key, label, ...
    QVariantMap hints;   // every hint's key; values for scalar hints (urgency, category, ...), null for the others
    int timeout = -1;    // expire_timeout in ms; -1 is the daemon's default, 0 never
};

inline constexpr qint64 ThisProcess = 0;
inline constexpr qint64 AnySender = -1;

// Notifications received so far, oldest first, from the given process (this one by default, or AnySender).
QList<RecordedNotification> recordedNotifications(qint64 senderPid = ThisProcess);
// Spins the event loop until at least count notifications from the sender were recorded.
::testing::AssertionResult waitForNotifications(qsizetype count, int timeoutMs = 5000, qint64 senderPid = ThisProcess);
// Acts as the user on an open notification: clicks one of its actions (the daemon then emits ActionInvoked and
// NotificationClosed with reason 2), or dismisses it (NotificationClosed, reason 2).
::testing::AssertionResult invokeNotificationAction(uint id, const QString &actionKey);
::testing::AssertionResult dismissNotification(uint id);

// Items registered with the tray, as "service/object-path".
QStringList registeredTrayItems();

// Plays a WAV file into the speaker, so that it is heard by the virtual microphone, without blocking the test; or into
// another output of the audio server, heard by the inputs made from its monitor.
class MicrophonePlayback
{
public:
    explicit MicrophonePlayback(QString sink = {}, QProcessEnvironment server = {});
    ~MicrophonePlayback(); // stops a playback still running

    MicrophonePlayback(const MicrophonePlayback &) = delete;
    MicrophonePlayback &operator=(const MicrophonePlayback &) = delete;

    // Fails if the file is missing or the player cannot start. One playback at a time per object.
    ::testing::AssertionResult start(const QString &wavPath);
    bool isPlaying() const;
    // The player's process id, which its stream carries in the server; -1 when it does not play.
    qint64 processId() const;
    // Spins the event loop (audio capture in this thread keeps running) until the player exits; fails on timeout
    // (the playback is then stopped) or if the player reported an error.
    ::testing::AssertionResult waitForFinished(int timeoutMs = 30000);
    void stop();

private:
    QString m_sink;
    QProcessEnvironment m_server;
    std::unique_ptr<QProcess> m_process;
    QString m_path;
};

// Records what an input of the audio server hears (the virtual microphone by default), as 16 kHz mono 16-bit
// samples, without blocking the test.
class MicrophoneRecording
{
public:
    explicit MicrophoneRecording(QString source = {}, QProcessEnvironment server = {});
    ~MicrophoneRecording(); // stops a recording still running

    MicrophoneRecording(const MicrophoneRecording &) = delete;
    MicrophoneRecording &operator=(const MicrophoneRecording &) = delete;

    // Returns once the first audio came in, so that what is played from then on is heard.
    ::testing::AssertionResult start();
    // The samples heard until now (the values of 16-bit samples), the last ~100 ms on their way excepted.
    ::testing::AssertionResult stop(std::vector<double> *samples);

private:
    QString m_source;
    QProcessEnvironment m_server;
    std::unique_ptr<QProcess> m_process;
};

// Audio devices that come and go, made with the audio server's modules. Every module loaded here is unloaded when
// this object goes; the test desktop's own speaker and microphone, when set aside, come back then, with their names
// and as the defaults.
class AudioModules
{
public:
    explicit AudioModules(QProcessEnvironment server = {});
    ~AudioModules();

    AudioModules(const AudioModules &) = delete;
    AudioModules &operator=(const AudioModules &) = delete;

    // A headset: an output (a null sink) and a microphone hearing that output's monitor. Unloading the output's
    // module takes the microphone with it, as unplugging a headset does.
    struct Headset
    {
        QString sink;
        QString microphone;
        int outputModule = -1;
    };
    ::testing::AssertionResult addHeadset(const QString &name, Headset *headset);
    // An output alone; the module's index in *module.
    ::testing::AssertionResult addOutput(const QString &name, int *module);
    // A microphone hearing an existing output's monitor.
    ::testing::AssertionResult addMicrophone(const QString &name, const QString &output);
    ::testing::AssertionResult unload(int module);
    ::testing::AssertionResult setDefaults(const QString &sink, const QString &source);
    // Unloads the test desktop's speaker and its microphone.
    ::testing::AssertionResult setAsideTheDesktopsOwn();

    // The names of the server's sources (monitors included).
    static QStringList sources(const QProcessEnvironment &server = {});

private:
    ::testing::AssertionResult load(const QStringList &arguments, int *module);

    QProcessEnvironment m_server;
    QList<int> m_loaded;
    bool m_setAside = false;
};

} // namespace DesktopServices
