#include "Platform/EventSoundPlayer.h"
#include "Platform/linux/AudioInputMicrophoneAccess.h"
#include "Platform/linux/PulseAudioCapture.h"
#include "Platform/linux/PulseConnection.h"
#include "Platform/linux/PulseEventSoundPlayer.h"
#include "support/DesktopServices.h"
#include "support/SoundServer.h"
#include "support/TemporaryEnvironment.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <vector>

// This process's own connection to a sound server the test owns, at the edges of the server's answers: streams
// stopped before it answered them, cues due while it hangs, its inputs while it is away or coming up, on PulseAudio
// and on PipeWire.
namespace {

using Kind = SoundServer::Kind;
using State = PulseConnection::State;
using Status = MicrophoneAccess::Status;

constexpr int kTimeoutMs = 10000;
// A record stream the client ended is gone from the server within this of the server's answer.
constexpr int kStreamGoneMs = 1000;
// Longer than a cue may wait for the server.
constexpr int kHungMs = 1000;

class SoundServerEdgesTest : public ::testing::TestWithParam<Kind>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DesktopServices::requireTestDesktop());
        ASSERT_TRUE(server.start());
        // This process's connection and the programs it runs talk to that server.
        const QProcessEnvironment environment = server.environment();
        for (const char *name : {"PULSE_SERVER", "PULSE_CLIENTCONFIG"})
            env.setEnv(name, environment.value(QString::fromLatin1(name)).toUtf8());
        env.setEnv("QUILLVANE_AUDIO_INPUT", DesktopServices::microphoneId());
        connection = std::make_shared<PulseConnection>(PulseConnection::Options{"Quillvane tests"});
        ASSERT_TRUE(becomes(State::ready));
    }

    ::testing::AssertionResult becomes(State state)
    {
        if (QTest::qWaitFor([&] { return connection->state() == state; }, kTimeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the connection is in state " << int(connection->state()) << ", not "
                                             << int(state) << ", after " << kTimeoutMs << " ms";
    }

    static qint64 thisProcess() { return QCoreApplication::applicationPid(); }

    ::testing::AssertionResult noRecordStreamLeft()
    {
        return DesktopServices::noRecordStreamOf(thisProcess(), kStreamGoneMs, server.environment());
    }

    // Asks, and waits for the answer.
    static std::optional<bool> ask(MicrophoneAccess &access)
    {
        std::optional<bool> answer;
        access.requestAccess([&](bool granted) { answer = granted; });
        std::ignore = QTest::qWaitFor([&] { return answer.has_value(); }, kTimeoutMs);
        return answer;
    }

    // Members go in reverse: the connection before the server.
    SoundServer server{GetParam()};
    TemporaryEnvironment env;
    std::shared_ptr<PulseConnection> connection;
};

// Stopped at once, the server has not answered the stream yet: it is ended as soon as the server answers, rather than
// left recording for nobody until the server goes.
TEST_P(SoundServerEdgesTest, ARecordStreamStoppedBeforeTheServerAnsweredEndsOnTheServer)
{
    // The check sees this process's streams: one that runs is listed.
    {
        const std::unique_ptr<PulseAudioCapture> capture = PulseAudioCapture::forDefaultInput(connection);
        ASSERT_TRUE(capture->start([](std::span<const qint16>) {})) << capture->errorString().toStdString();
        QStringList streams;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return DesktopServices::recordStreamsOf(thisProcess(), &streams, server.environment()) &&
                       !streams.isEmpty();
            },
            kTimeoutMs))
            << "the server never listed the stream of a running capture";
        capture->stop();
        EXPECT_TRUE(noRecordStreamLeft());
    }

    for (const bool whileItHangs : {false, true}) {
        SCOPED_TRACE(whileItHangs ? "started and stopped while the server hangs" : "stopped at once");
        const std::unique_ptr<PulseAudioCapture> capture = PulseAudioCapture::forDefaultInput(connection);
        if (whileItHangs) {
            ASSERT_TRUE(server.freeze());
        }
        ASSERT_TRUE(capture->start([](std::span<const qint16>) {})) << capture->errorString().toStdString();
        capture->stop();
        if (whileItHangs) {
            ASSERT_TRUE(server.thaw());
        }
        EXPECT_TRUE(noRecordStreamLeft());
    }
}

// The first-launch setup's microphone step only asks whether the server has the input: it opens nothing.
TEST_P(SoundServerEdgesTest, TheMicrophoneStepLeavesNothingOpen)
{
    AudioInputMicrophoneAccess access(connection);
    EXPECT_EQ(access.authorizationStatus(), Status::notDetermined);
    EXPECT_EQ(ask(access), true);
    EXPECT_EQ(access.authorizationStatus(), Status::authorized);
    EXPECT_TRUE(noRecordStreamLeft());
}

// A source of a server that went away can't be opened: while it is away the connection lists none, and the
// microphone step, which can't tell whether there is a microphone, asks and hears that there is none to open.
TEST_P(SoundServerEdgesTest, WhileTheServerIsAwayNoInputIsListed)
{
    ASSERT_FALSE(connection->sources().empty());
    ASSERT_TRUE(server.kill());
    ASSERT_TRUE(becomes(State::unreachable));
    EXPECT_TRUE(connection->sources().empty());
    EXPECT_TRUE(connection->defaultSource().isEmpty());

    AudioInputMicrophoneAccess access(connection);
    EXPECT_EQ(access.authorizationStatus(), Status::notDetermined);
    EXPECT_EQ(ask(access), false);
    EXPECT_EQ(access.authorizationStatus(), Status::notDetermined);
}

// The server started again and slow to answer as it comes up (pipewire-pulse behind its systemd socket): what was
// asked for meanwhile is done once it answers, on the connection's own thread.
TEST_P(SoundServerEdgesTest, WhatIsAskedWhileTheConnectionIsBeingMadeIsDoneOnceItIsUp)
{
    ASSERT_TRUE(server.kill());
    ASSERT_TRUE(becomes(State::unreachable));
    ASSERT_TRUE(server.startFrozen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.clientConnections() > 0; }, kTimeoutMs))
        << "the connection did not reach the server again";
    ASSERT_TRUE(becomes(State::connecting));

    std::vector<qint16> heard;
    const std::unique_ptr<PulseAudioCapture> capture = PulseAudioCapture::forDefaultInput(connection);
    ASSERT_TRUE(capture->start([&](std::span<const qint16> samples) {
        heard.insert(heard.end(), samples.begin(), samples.end());
    })) << capture->errorString().toStdString();

    // The microphone step waits for the server's word rather than saying there is no microphone.
    AudioInputMicrophoneAccess access(connection);
    EXPECT_EQ(access.authorizationStatus(), Status::notDetermined);
    std::optional<bool> answer;
    access.requestAccess([&](bool granted) { answer = granted; });
    // One whose asker went first is never answered.
    bool goneAnswered = false;
    {
        AudioInputMicrophoneAccess gone(connection);
        gone.requestAccess([&](bool) { goneAnswered = true; });
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(answer.has_value());

    ASSERT_TRUE(server.thaw());
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value() && !heard.empty(); }, kTimeoutMs))
        << heard.size() << " samples; " << (answer ? "answered" : "no answer") << "; "
        << capture->errorString().toStdString();
    EXPECT_EQ(answer, true);
    EXPECT_EQ(access.authorizationStatus(), Status::authorized);
    EXPECT_FALSE(goneAnswered);
    capture->stop();
    EXPECT_TRUE(noRecordStreamLeft());
}

// A cue that can't start on time is not played late: a server that hangs does not play, once it wakes, every cue
// asked for meanwhile.
TEST_P(SoundServerEdgesTest, ACueDueWhileTheServerHangsIsNotPlayedLate)
{
    const auto tone = [](const char *name, double step) {
        auto sound = std::make_shared<EventSoundPlayer::Sound>();
        sound->name = QString::fromLatin1(name);
        sound->sampleRate = 16000;
        sound->channels = 1;
        for (int i = 0; i < 1600; ++i)
            sound->samples.push_back(float(0.3 * std::sin(i * step)));
        return sound;
    };
    const auto tick = tone("tick", 0.2);
    const auto tock = tone("tock", 0.3);
    PulseEventSoundPlayer player(connection);
    PlaybackWatch watch(server.address());
    ASSERT_TRUE(watch.isWatching());
    // By the sound's name in the server's cache, which each playback carries as its event.
    const auto played = [&](const std::shared_ptr<EventSoundPlayer::Sound> &sound) {
        const QString event = QString::fromUtf8(PulseEventSoundPlayer::cacheName(*sound));
        const QList<PlaybackWatch::Stream> streams = watch.streams();
        return std::count_if(streams.cbegin(), streams.cend(), [&](const PlaybackWatch::Stream &stream) {
            return stream.isOf(thisProcess()) && stream.properties.value(QStringLiteral("event.id")) == event;
        });
    };

    // On time, it plays (once its upload is done: asked for before, it may be skipped on a loaded machine).
    player.prepare(tick);
    player.prepare(tock);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            player.play(tick, 0.4);
            return bool(watch.waitForStreamOf(thisProcess(), 1000));
        },
        kTimeoutMs));
    const qsizetype before = played(tick);

    ASSERT_TRUE(server.freeze());
    for (int i = 0; i < 3; ++i)
        player.play(tick, 0.4);
    QTest::qWait(kHungMs);
    ASSERT_TRUE(server.thaw());

    // One asked for now plays. The server answers in order: it would have played those asked for while it hung
    // before this one.
    player.play(tock, 0.4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return played(tock) > 0; }, kTimeoutMs))
        << "the cue asked for once the server was back did not play";
    EXPECT_EQ(played(tick), before);
}

INSTANTIATE_TEST_SUITE_P(Servers, SoundServerEdgesTest, ::testing::Values(Kind::PulseAudio, Kind::PipeWire),
                         [](const ::testing::TestParamInfo<Kind> &info) {
                             return SoundServer::name(info.param).toStdString();
                         });

} // namespace
