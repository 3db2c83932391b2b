#include "support/AppDictation.h"
#include "support/ApplicationProcess.h"
#include "support/DesktopServices.h"
#include "support/SoundServer.h"
#include "support/SpeechFixtures.h"
#include "support/TestArtifacts.h"
#include "support/Xdotool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <tuple>

// The application itself on a sound server that goes away and comes back under it, as PulseAudio or PipeWire's
// PulseAudio server does on a real desktop when it crashes, is upgraded or is restarted by the user: killed and
// started again on the same socket with the same devices, absent when the application starts, hung, or slow to answer
// as it comes up. Whatever it does, the application's main thread keeps answering, the application keeps running,
// every recording is a whole WAV file with what was played into the microphone, no record stream of it is left on
// the server once a dictation has stopped, the next dictation records and plays its cue once the server is back, and
// the application quits as usual.
namespace {

using namespace SpeechFixtures;
using Kind = SoundServer::Kind;

using AppDictation::headsUpShown;
using AppDictation::isWholeWav;
using AppDictation::kTimeoutMs;
using AppDictation::press;
// A cue that shows up later than this is taken as not played: far longer than one takes, even on a busy machine.
constexpr int kCueTimeoutMs = 3000;
// While the server hangs, the main thread still answers within this.
constexpr int kAnswerWhileFrozenMs = 100;
constexpr int kFrozenForMs = 3000;
constexpr int kExitMs = 1000;
// A record stream the application ended is gone from the server within this of the server's answer.
constexpr int kStreamGoneMs = 1000;
// PipeWire's stand-in microphone after pipewire-pulse was frozen: see dictate().
constexpr int kLoopbackSettlesMs = 1000;
// libpulse gives up on a request after 30 s.
constexpr int kLongerThanLibpulseWaitsMs = 35000;

class SoundServerRestartTest : public ::testing::TestWithParam<Kind>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DesktopServices::requireDisplay());
        ASSERT_TRUE(DesktopServices::requireTrayHost());
        ASSERT_TRUE(m_home.isValid());
        ASSERT_FALSE(ApplicationProcess::busNameHasOwner()) << "another Quillvane runs on the test bus";
        const QString spoken = m_home.filePath(QStringLiteral("spoken.wav"));
        const QString failure = makeSpeechWav(spoken, QStringLiteral("The sound server came back for this part."));
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        // At half scale at most: PipeWire hands a mono signal played on the stereo speaker back 3 dB louder, which
        // would clip espeak's loudest peaks.
        m_speech = m_home.filePath(QStringLiteral("speech.wav"));
        const ToolRun quieter = runTool(QStringLiteral("sox"), {spoken, m_speech, "gain", "-n", "-6"});
        ASSERT_TRUE(quieter.ok) << qPrintable(quieter.err);
        server = std::make_unique<SoundServer>(GetParam());
    }

    void TearDown() override { EXPECT_TRUE(Xdotool::run({"keyup", "ctrl", "keyup", "shift", "keyup", "b"})); }

    void launch()
    {
        QProcessEnvironment environment =
            server->environment(ApplicationProcess::returningUserEnvironment(m_home.path()));
        // No speech model is at hand: the dictations end without a text, and their downloads stay on this machine
        // (nothing listens there).
        environment.insert(QStringLiteral("QUILLVANE_MODEL_HOST_URL"), QStringLiteral("http://127.0.0.1:9"));
        app = std::make_unique<ApplicationProcess>(environment, QProcess::MergedChannels);
        ASSERT_TRUE(app->start());
        ASSERT_TRUE(app->waitUntilReady());
    }

    // On the server, started first; the first dictation records and loads the cues, so it plays no start cue.
    void launchOnAServerAndDictate()
    {
        ASSERT_TRUE(server->start());
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_NO_FATAL_FAILURE(dictate(false));
    }

    QString printed() { return app->lines().join('\n'); }

    // Still running, and its main thread answers within the time.
    ::testing::AssertionResult serves(int timeoutMs = 1000)
    {
        if (auto answered = app->answers(timeoutMs); !answered)
            return answered << "; it printed:\n" << qPrintable(printed());
        return ::testing::AssertionSuccess();
    }

    QStringList recordings() const { return AppDictation::recordings(m_home.path()); }

    ::testing::AssertionResult recordingStarted(qsizetype before, QString *recording)
    {
        return AppDictation::recordingStarted(m_home.path(), before, recording) << "; printed:\n"
                                                                                << qPrintable(printed());
    }

    ::testing::AssertionResult startDictation(QString *recording)
    {
        return AppDictation::startDictation(m_home.path(), recording) << "; printed:\n" << qPrintable(printed());
    }

    // Stops the dictation; while the server is up, it lists no record stream of the application soon after.
    ::testing::AssertionResult stopDictation()
    {
        if (auto stopped = AppDictation::stopDictation([this] { return serves(); }); !stopped)
            return stopped << "; printed:\n" << qPrintable(printed());
        return noRecordStreamLeft();
    }

    ::testing::AssertionResult noRecordStreamLeft()
    {
        if (!server->isUp())
            return ::testing::AssertionSuccess();
        return DesktopServices::noRecordStreamOf(app->processId(), kStreamGoneMs, server->environment())
               << "; printed:\n"
               << qPrintable(printed());
    }

    // The microphone's silence makes the recording grow once its stream delivers. By the time it holds a second,
    // the start cue, which sounds as the recording starts or not at all (its sound is taken within 0.3 s or skipped,
    // and lasts 0.2 s), has been heard: what is played next does not meet it.
    ::testing::AssertionResult recordingGrows(const QString &recording)
    {
        if (QTest::qWaitFor([&] { return QFileInfo(recording).size() > 44 + 32000; }, kTimeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the recording does not grow; printed:\n" << qPrintable(printed());
    }

    ::testing::AssertionResult speak()
    {
        DesktopServices::MicrophonePlayback playback({}, server->environment());
        return AppDictation::speak(playback, m_speech);
    }

    // The whole speech is in the recording, under a header whose sizes match the file.
    ::testing::AssertionResult holdsTheSpeech(const QString &recording)
    {
        if (auto whole = isWholeWav(recording); !whole)
            return whole;
        // Piece by piece: PipeWire on a loaded machine drops or repeats a few milliseconds upstream of every client.
        const std::vector<double> speech = wavSamples(m_speech);
        const std::vector<double> recorded = samplesAfterCanonicalHeader(recording);
        const double coverage = speechCoverage(speech, recorded);
        if (coverage >= 0.9)
            return ::testing::AssertionSuccess();
        const double correlation = bestCorrelation(speech, recorded);
        // Kept for a listen.
        const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
        const QString kept = QDir(TestArtifacts::directory())
                                 .filePath(QStringLiteral("%1.%2-%3.wav")
                                               .arg(QString::fromUtf8(test->test_suite_name()),
                                                    QString::fromUtf8(test->name()), QFileInfo(recording).baseName())
                                               .replace(QLatin1Char('/'), QLatin1Char('_')));
        QDir().mkpath(TestArtifacts::directory());
        QFile::copy(recording, kept);
        return ::testing::AssertionFailure()
               << "the recording holds " << coverage * 100 << " % of the speech (correlation " << correlation
               << "), kept as " << qPrintable(kept);
    }

    // A dictation with the speech: its cue plays once it records, and its recording holds the speech. The server
    // may answer nothing from just before the press for a while, as PulseAudio does while it wakes an input that
    // slept (a USB, webcam or Bluetooth microphone takes from a few hundred ms to a second).
    void dictate(bool withCue, std::chrono::milliseconds wakingFor = std::chrono::milliseconds(0))
    {
        PlaybackWatch watch(server->address());
        ASSERT_TRUE(watch.isWatching());
        const qsizetype before = recordings().size();
        if (wakingFor.count() > 0) {
            ASSERT_TRUE(server->freeze());
        }
        ASSERT_TRUE(press());
        if (wakingFor.count() > 0) {
            QTest::qWait(int(wakingFor.count()));
            ASSERT_TRUE(server->thaw());
        }
        if (withCue) {
            EXPECT_TRUE(watch.waitForStreamOf(app->processId(), kCueTimeoutMs)) << qPrintable(printed());
        }
        QString recording;
        ASSERT_TRUE(recordingStarted(before, &recording));
        // The microphone hears the cue too: the speech comes after it.
        EXPECT_TRUE(watch.waitUntilStreamsOfEnd(app->processId(), kTimeoutMs));
        // pipewire-pulse hosts the test desktop's stand-in microphone (a loopback of its speaker): for a moment after
        // it was thawed, that loses or garbles what passes (on a loaded machine, recordings lacked up to a second or
        // held pieces of the speech that no longer matched it). A real microphone lives in the PipeWire daemon,
        // which a hang of pipewire-pulse does not touch.
        if (wakingFor.count() > 0 && server->kind() == Kind::PipeWire)
            QTest::qWait(kLoopbackSettlesMs);
        ASSERT_TRUE(speak());
        ASSERT_TRUE(stopDictation());
        EXPECT_TRUE(holdsTheSpeech(recording)) << qPrintable(printed());
    }

    // The start cues of the application the watch saw, by the sound's name.
    int startCues(const PlaybackWatch &watch) const
    {
        const QList<PlaybackWatch::Stream> streams = watch.streams();
        return int(std::count_if(streams.cbegin(), streams.cend(), [&](const PlaybackWatch::Stream &stream) {
            return stream.isOf(app->processId()) &&
                   stream.properties.value(QStringLiteral("media.name")) == QStringLiteral("Morse.wav");
        }));
    }

    // The application connects to the server by itself once it is back, without a dictation asking it to.
    ::testing::AssertionResult reconnects()
    {
        const QString owner = QStringLiteral("application.process.id = \"%1\"").arg(app->processId());
        QString clients;
        if (QTest::qWaitFor(
                [&] {
                    return DesktopServices::pactl({QStringLiteral("list"), QStringLiteral("clients")}, &clients,
                                                  server->environment()) &&
                           clients.contains(owner);
                },
                kTimeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the application did not connect to the server again within " << kTimeoutMs << " ms; printed:\n"
               << qPrintable(printed());
    }

    // SIGTERM quits it at once, with status 0; every recording it made is whole.
    void quit()
    {
        ASSERT_TRUE(app->isRunning()) << qPrintable(printed());
        QElapsedTimer clock;
        clock.start();
        app->signal(SIGTERM);
        EXPECT_TRUE(app->waitForExit(0, kExitMs)) << clock.elapsed() << " ms after SIGTERM; printed:\n"
                                                  << qPrintable(printed());
        for (const QString &recording : recordings())
            EXPECT_TRUE(isWholeWav(recording));
    }

    // Killed while the first dictation records the speech; started again before the stop is pressed or after.
    void killMidRecording(bool backBeforeTheStop)
    {
        ASSERT_TRUE(server->start());
        ASSERT_NO_FATAL_FAILURE(launch());

        QString recording;
        ASSERT_TRUE(startDictation(&recording));
        ASSERT_TRUE(speak());
        ASSERT_TRUE(server->kill());
        EXPECT_TRUE(serves());
        if (backBeforeTheStop) {
            ASSERT_TRUE(server->start());
        }
        EXPECT_TRUE(stopDictation());
        // What was played before the server went is kept, whatever became of the application.
        EXPECT_TRUE(holdsTheSpeech(recording));
        ASSERT_TRUE(app->isRunning());
        if (!backBeforeTheStop) {
            ASSERT_TRUE(server->start());
        }

        // The first dictation loaded the cues, so this one plays its start cue.
        EXPECT_TRUE(reconnects());
        ASSERT_NO_FATAL_FAILURE(dictate(true));
        ASSERT_NO_FATAL_FAILURE(quit());
    }

    QTemporaryDir m_home;
    QString m_speech;
    std::unique_ptr<SoundServer> server;
    std::unique_ptr<ApplicationProcess> app;
};

TEST_P(SoundServerRestartTest, RestartedBetweenTwoDictationsTheNextOneRecordsWithItsCue)
{
    ASSERT_TRUE(server->start());
    ASSERT_NO_FATAL_FAILURE(launch());
    // It records, and loads the cues: the first dictation plays no start cue.
    ASSERT_NO_FATAL_FAILURE(dictate(false));

    ASSERT_TRUE(server->kill());
    EXPECT_TRUE(serves());
    ASSERT_TRUE(server->start());
    EXPECT_TRUE(reconnects());
    EXPECT_TRUE(serves());
    ASSERT_NO_FATAL_FAILURE(dictate(true));
    ASSERT_NO_FATAL_FAILURE(quit());
}

TEST_P(SoundServerRestartTest, KilledMidRecordingAndBackBeforeTheStopKeepsWhatWasRecorded)
{
    killMidRecording(true);
}

TEST_P(SoundServerRestartTest, KilledMidRecordingAndStillAwayAtTheStopKeepsWhatWasRecorded)
{
    killMidRecording(false);
}

TEST_P(SoundServerRestartTest, AbsentAtLaunchAndStartedLaterTheNextDictationsRecord)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    EXPECT_TRUE(serves());
    ASSERT_TRUE(server->start());
    EXPECT_TRUE(reconnects());
    ASSERT_NO_FATAL_FAILURE(dictate(false));
    // The first dictation loaded the cues.
    ASSERT_NO_FATAL_FAILURE(dictate(true));
    ASSERT_NO_FATAL_FAILURE(quit());
}

TEST_P(SoundServerRestartTest, FrozenAtThePressTheMainThreadKeepsAnswering)
{
    ASSERT_NO_FATAL_FAILURE(launchOnAServerAndDictate());

    // A press while the server hangs: nothing on the main thread waits for it.
    const qsizetype before = recordings().size();
    PlaybackWatch watch(server->address());
    ASSERT_TRUE(watch.isWatching());
    ASSERT_TRUE(server->freeze());
    ASSERT_TRUE(press());
    // Asked again and again while the server hangs, from the press on.
    QElapsedTimer frozen;
    frozen.start();
    QStringList late;
    std::string firstFailure;
    while (frozen.elapsed() < kFrozenForMs) {
        const qint64 asked = frozen.elapsed();
        if (auto answered = app->answers(kAnswerWhileFrozenMs); !answered) {
            late << QString::number(asked);
            if (firstFailure.empty())
                firstFailure = answered.message();
        }
        QTest::qWait(200);
    }
    ASSERT_TRUE(server->thaw());
    EXPECT_TRUE(serves());
    EXPECT_TRUE(late.isEmpty()) << "asked at " << qPrintable(late.join(", ")) << " ms after the press while the "
                                << "server was frozen: " << firstFailure;

    // The press may have started a dictation, or given up on the server: either settles once it is back. A
    // dictation that runs is recording once its file grows (by the microphone's silence); it is stopped.
    const auto grown = [&] {
        const QStringList files = recordings();
        return files.size() > before && QFileInfo(files.constLast()).size() > 44 + 16000;
    };
    std::ignore = QTest::qWaitFor([&] { return !headsUpShown() || grown(); }, kTimeoutMs);
    if (headsUpShown()) {
        ASSERT_TRUE(stopDictation());
    }
    EXPECT_TRUE(serves());
    // The start cue would have come over 2 s after the press: it never sounds.
    EXPECT_EQ(startCues(watch), 0) << qPrintable(printed());

    ASSERT_NO_FATAL_FAILURE(dictate(true));
    ASSERT_NO_FATAL_FAILURE(quit());
}

// PulseAudio wakes an input that nothing recorded from (module-suspend-on-idle) inside the next record stream's
// creation, and answers nothing else meanwhile: the start cue, which says the recording hears you, waits for it
// rather than being given up on.
TEST_P(SoundServerRestartTest, AMicrophoneSlowToWakeStillGetsItsStartCue)
{
    ASSERT_NO_FATAL_FAILURE(launchOnAServerAndDictate());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NO_FATAL_FAILURE(dictate(true, std::chrono::milliseconds(600)));
    }
    ASSERT_NO_FATAL_FAILURE(quit());
}

// libpulse gives up on a request after 30 s and keeps the connection, but a server that comes back still carries it
// out: a record stream made then belongs to no one and records, the microphone open, until the application quits.
// The connection is made again instead, which ends it there.
TEST_P(SoundServerRestartTest, HungLongerThanLibpulseWaitsLeavesNoRecordStream)
{
    ASSERT_NO_FATAL_FAILURE(launchOnAServerAndDictate());

    ASSERT_TRUE(server->freeze());
    QElapsedTimer hung;
    hung.start();
    // A dictation started and stopped in it, and one still running as it ends.
    QString recording;
    ASSERT_TRUE(startDictation(&recording));
    ASSERT_TRUE(stopDictation());
    ASSERT_TRUE(startDictation(&recording));
    while (hung.elapsed() < kLongerThanLibpulseWaitsMs) {
        EXPECT_TRUE(serves());
        QTest::qWait(1000);
    }
    ASSERT_TRUE(server->thaw());
    // Long enough for the server to have carried out what it held.
    QTest::qWait(kStreamGoneMs);
    EXPECT_TRUE(DesktopServices::noRecordStreamOf(app->processId(), 0, server->environment())) << qPrintable(printed());
    EXPECT_TRUE(serves());
    ASSERT_TRUE(stopDictation());
    EXPECT_TRUE(isWholeWav(recording));

    EXPECT_TRUE(reconnects());
    ASSERT_NO_FATAL_FAILURE(dictate(true));
    ASSERT_NO_FATAL_FAILURE(quit());
}

// A dictation started and stopped while the server hangs: the record stream the server had not answered yet is
// ended as soon as it does, rather than left recording for nobody.
TEST_P(SoundServerRestartTest, StartedAndStoppedWhileTheServerHangsLeavesNoRecordStream)
{
    ASSERT_NO_FATAL_FAILURE(launchOnAServerAndDictate());

    ASSERT_TRUE(server->freeze());
    QString recording;
    ASSERT_TRUE(startDictation(&recording));
    ASSERT_TRUE(stopDictation());
    ASSERT_TRUE(server->thaw());
    EXPECT_TRUE(noRecordStreamLeft());
    EXPECT_TRUE(isWholeWav(recording));

    ASSERT_NO_FATAL_FAILURE(dictate(true));
    ASSERT_NO_FATAL_FAILURE(quit());
}

// A press while the connection is being made again: the server restarted and slow to answer as it comes up, as
// pipewire-pulse behind its systemd socket is. The dictation waits for it and records once it answers.
TEST_P(SoundServerRestartTest, APressWhileTheConnectionIsBeingMadeRecords)
{
    ASSERT_NO_FATAL_FAILURE(launchOnAServerAndDictate());

    ASSERT_TRUE(server->kill());
    ASSERT_TRUE(server->startFrozen());
    // The application connects again by itself, and waits for the answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->clientConnections() > 0; }, kTimeoutMs))
        << "the application did not connect to the server again; printed:\n"
        << qPrintable(printed());
    QString recording;
    ASSERT_TRUE(startDictation(&recording));
    ASSERT_TRUE(server->thaw());
    EXPECT_TRUE(serves());
    ASSERT_TRUE(recordingGrows(recording));
    ASSERT_TRUE(speak());
    ASSERT_TRUE(stopDictation());
    EXPECT_TRUE(holdsTheSpeech(recording));

    ASSERT_NO_FATAL_FAILURE(dictate(true));
    ASSERT_NO_FATAL_FAILURE(quit());
}

// Quit in the middle of a dictation while the server hangs, or after it went: nothing waits for it, and the
// recording is finished as the application goes.
TEST_P(SoundServerRestartTest, QuitsAtOnceWhileTheServerHangs)
{
    ASSERT_NO_FATAL_FAILURE(launchOnAServerAndDictate());
    QString recording;
    ASSERT_TRUE(startDictation(&recording));
    ASSERT_TRUE(server->freeze());
    ASSERT_NO_FATAL_FAILURE(quit());
    ASSERT_TRUE(server->thaw());
}

TEST_P(SoundServerRestartTest, QuitsAtOnceOnceTheServerIsGone)
{
    ASSERT_NO_FATAL_FAILURE(launchOnAServerAndDictate());
    QString recording;
    ASSERT_TRUE(startDictation(&recording));
    ASSERT_TRUE(server->kill());
    EXPECT_TRUE(serves());
    ASSERT_NO_FATAL_FAILURE(quit());
}

INSTANTIATE_TEST_SUITE_P(Servers, SoundServerRestartTest, ::testing::Values(Kind::PulseAudio, Kind::PipeWire),
                         [](const ::testing::TestParamInfo<Kind> &info) {
                             return SoundServer::name(info.param).toStdString();
                         });

} // namespace
