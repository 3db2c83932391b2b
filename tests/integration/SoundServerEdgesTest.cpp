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

#include <pulse/stream.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <optional>
#include <tuple>
#include <vector>

#include <dlfcn.h>

// While set, libpulse refuses this process's writes to a stream, as it refuses one of a length that is not a whole
// number of frames (which is how the write is handed on): no sound the server takes as an upload makes it refuse
// one otherwise. The refusal is told on the connection's event thread, as the write was made.
namespace {
std::atomic<bool> g_refuseWrites{false};
std::function<void()> g_onRefusedWrite;
} // namespace

// The executable's own definition: the connection's calls come here.
extern "C" int pa_stream_write(pa_stream *stream, const void *data, size_t bytes, pa_free_cb_t freeData,
                               int64_t offset, pa_seek_mode_t seek)
{
    using Write = int (*)(pa_stream *, const void *, size_t, pa_free_cb_t, int64_t, pa_seek_mode_t);
    static const auto real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "pa_stream_write"));
    if (!g_refuseWrites)
        return real(stream, data, bytes, freeData, offset, seek);
    const int refused = real(stream, data, bytes - 1, freeData, offset, seek);
    if (g_onRefusedWrite)
        g_onRefusedWrite();
    return refused;
}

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

// A short tone, different for each step.
std::shared_ptr<EventSoundPlayer::Sound> tone(const char *name, double step)
{
    auto sound = std::make_shared<EventSoundPlayer::Sound>();
    sound->name = QString::fromLatin1(name);
    sound->sampleRate = 16000;
    sound->channels = 1;
    for (int i = 0; i < 1600; ++i)
        sound->samples.push_back(float(0.3 * std::sin(i * step)));
    return sound;
}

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

// An upload whose write failed ends on the server a round trip later. A sound asked for meanwhile goes up again; the
// end of the failed upload is not taken for the end of the new one, which would let go of it and take the sound for
// stored, so that it is asked for by a name the server does not know.
TEST_P(SoundServerEdgesTest, ASoundSentAgainAfterAFailedUploadIsStored)
{
    const auto tick = tone("tick", 0.2);
    const QByteArray cached = PulseEventSoundPlayer::cacheName(*tick);
    const auto stored = [&] {
        QString samples;
        return DesktopServices::pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("samples")},
                                      &samples, server.environment()) &&
               samples.contains(QString::fromUtf8(cached));
    };
    PulseEventSoundPlayer player(connection);

    // The first write is refused, and the server frozen at once: the end of that upload waits for it.
    std::atomic<bool> refused{false};
    const std::function<void()> freeze = server.freezer();
    g_onRefusedWrite = [&] {
        g_refuseWrites = false;
        freeze();
        refused = true;
    };
    g_refuseWrites = true;
    player.prepare(tick);
    const bool wasRefused = QTest::qWaitFor([&] { return refused.load(); }, kTimeoutMs);
    g_refuseWrites = false;
    ASSERT_TRUE(wasRefused) << "the upload never reached its write";

    player.play(tick, 0.4);
    ASSERT_TRUE(server.thaw());
    EXPECT_TRUE(QTest::qWaitFor(stored, kTimeoutMs)) << "the server never got the sound";
    g_onRefusedWrite = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Servers, SoundServerEdgesTest, ::testing::Values(Kind::PulseAudio, Kind::PipeWire),
                         [](const ::testing::TestParamInfo<Kind> &info) {
                             return SoundServer::name(info.param).toStdString();
                         });

} // namespace
