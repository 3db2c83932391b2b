#include "support/AppDictation.h"
#include "support/ApplicationProcess.h"
#include "support/DesktopServices.h"
#include "support/SpeechFixtures.h"
#include "support/Xdotool.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

// The application itself on a desktop whose audio devices come and go as on real ones: a headset, whose output and
// microphone leave together, and built-in speakers that stay, made with the audio server's modules. Whatever goes,
// the application's main thread keeps answering, the dictation ends, what was recorded before the loss stays whole,
// and the next dictation records once an input is there again.
namespace {

using namespace SpeechFixtures;
using DesktopServices::AudioModules;

using AppDictation::kTimeoutMs;
// The capture's own line when its input went away, and the cues' when one had no output to play on.
const QString kInputGone = QStringLiteral("is gone");
const QString kCueSkipped = QStringLiteral("was skipped");

class AudioDeviceLossTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_speech = m_home.filePath(QStringLiteral("speech.wav"));
        ASSERT_TRUE(AppDictation::prepareToDictate(m_speech, QStringLiteral("The headset was here for this part.")));
        ASSERT_TRUE(audio.setAsideTheDesktopsOwn());
    }

    void TearDown() override { EXPECT_TRUE(Xdotool::run({"keyup", "ctrl", "keyup", "shift", "keyup", "b"})); }

    // Started once the devices are in place: it reads the default source when it starts.
    void launch()
    {
        app = std::make_unique<ApplicationProcess>(ApplicationProcess::returningUserEnvironment(m_home.path()),
                                                   QProcess::MergedChannels);
        ASSERT_TRUE(app->start());
        ASSERT_TRUE(app->waitUntilReady());
    }

    ::testing::AssertionResult startDictation(QString *recording)
    {
        return AppDictation::startDictation(m_home.path(), recording) << "; printed:\n"
                                                                      << qPrintable(app->lines().join('\n'));
    }

    ::testing::AssertionResult stopDictation()
    {
        return AppDictation::stopDictation([this] { return app->answers(); });
    }

    ::testing::AssertionResult speakInto(const QString &output)
    {
        DesktopServices::MicrophonePlayback playback(output);
        return AppDictation::speak(playback, m_speech);
    }

    // The whole speech is in the recording, under a header whose sizes match the file.
    ::testing::AssertionResult holdsTheSpeech(const QString &recording)
    {
        if (auto whole = AppDictation::isWholeWav(recording); !whole)
            return whole;
        const double correlation = bestCorrelation(wavSamples(m_speech), samplesAfterCanonicalHeader(recording));
        if (correlation < 0.9)
            return ::testing::AssertionFailure() << "the speech correlates " << correlation << " with the recording";
        return ::testing::AssertionSuccess();
    }

    // Plugs the headset in as the default output and input, then dictates through it: the whole speech is recorded.
    ::testing::AssertionResult plugInAndDictate(AudioModules::Headset &headset)
    {
        if (auto added = audio.addHeadset(QStringLiteral("headset"), &headset); !added)
            return added;
        if (auto set = audio.setDefaults(headset.sink, headset.microphone); !set)
            return set;
        QString recording;
        if (auto started = startDictation(&recording); !started)
            return started;
        if (auto spoken = speakInto(headset.sink); !spoken)
            return spoken;
        if (auto stopped = stopDictation(); !stopped)
            return stopped;
        return holdsTheSpeech(recording);
    }

    // Unplugs the headset: its output goes, and its microphone with it.
    ::testing::AssertionResult unplug(const AudioModules::Headset &headset)
    {
        if (auto unloaded = audio.unload(headset.outputModule); !unloaded)
            return unloaded;
        if (!QTest::qWaitFor([&] { return !AudioModules::sources().contains(headset.microphone); }, kTimeoutMs))
            return ::testing::AssertionFailure() << "the headset's microphone stayed";
        return ::testing::AssertionSuccess();
    }

    // Quits the application the usual way; all it printed, standard error included.
    QStringList quitAndReadItsLog()
    {
        app->signal(SIGTERM);
        EXPECT_TRUE(app->waitForExit(0));
        return app->lines();
    }

    QTemporaryDir m_home;
    QString m_speech;
    AudioModules audio;
    std::unique_ptr<ApplicationProcess> app;
};

TEST_F(AudioDeviceLossTest, AHeadsetUnpluggedWhileRecordingEndsTheDictationWithWhatItRecorded)
{
    AudioModules::Headset headset;
    ASSERT_TRUE(audio.addHeadset(QStringLiteral("headset"), &headset));
    int speakers = -1;
    ASSERT_TRUE(audio.addOutput(QStringLiteral("speakers"), &speakers));
    ASSERT_TRUE(audio.setDefaults(headset.sink, headset.microphone));
    ASSERT_NO_FATAL_FAILURE(launch());

    QString recording;
    ASSERT_TRUE(startDictation(&recording));
    ASSERT_TRUE(speakInto(headset.sink));
    ASSERT_TRUE(unplug(headset));
    EXPECT_TRUE(app->answers());
    ASSERT_TRUE(stopDictation());
    EXPECT_TRUE(holdsTheSpeech(recording));

    // Plugged in again, it is the input of the next dictation.
    EXPECT_TRUE(plugInAndDictate(headset));
    EXPECT_EQ(quitAndReadItsLog().filter(kInputGone).size(), 1);
}

TEST_F(AudioDeviceLossTest, TheOnlyOutputUnpluggedWhileACuePlaysLeavesTheApplicationAnswering)
{
    AudioModules::Headset headset;
    ASSERT_TRUE(audio.addHeadset(QStringLiteral("headset"), &headset));
    ASSERT_TRUE(audio.setDefaults(headset.sink, headset.microphone));
    ASSERT_NO_FATAL_FAILURE(launch());
    // The cues are loaded by the first dictation, so the next one starts with its cue.
    QString recording;
    ASSERT_TRUE(startDictation(&recording));
    ASSERT_TRUE(stopDictation());

    ASSERT_TRUE(startDictation(&recording));
    ASSERT_TRUE(unplug(headset));
    EXPECT_TRUE(app->answers());
    // No output and no input at all now: the end cue has nowhere to play.
    ASSERT_TRUE(stopDictation());

    EXPECT_TRUE(plugInAndDictate(headset));
    EXPECT_FALSE(quitAndReadItsLog().filter(kCueSkipped).isEmpty());
}

TEST_F(AudioDeviceLossTest, AnOutputUnpluggedWhileIdleLeavesTheNextDictationWhole)
{
    // Built-in speakers with a microphone of their own; a headset that is only an output.
    int speakers = -1;
    ASSERT_TRUE(audio.addOutput(QStringLiteral("speakers"), &speakers));
    ASSERT_TRUE(audio.addMicrophone(QStringLiteral("builtin_mic"), QStringLiteral("speakers")));
    int headphones = -1;
    ASSERT_TRUE(audio.addOutput(QStringLiteral("headphones"), &headphones));
    ASSERT_TRUE(audio.setDefaults(QStringLiteral("headphones"), QStringLiteral("builtin_mic")));
    ASSERT_NO_FATAL_FAILURE(launch());
    QString recording;
    ASSERT_TRUE(startDictation(&recording));
    ASSERT_TRUE(stopDictation());

    ASSERT_TRUE(audio.unload(headphones));
    ASSERT_TRUE(app->answers());
    ASSERT_TRUE(startDictation(&recording));
    ASSERT_TRUE(speakInto(QStringLiteral("speakers")));
    ASSERT_TRUE(stopDictation());
    EXPECT_TRUE(holdsTheSpeech(recording));
    const QStringList log = quitAndReadItsLog();
    EXPECT_TRUE(log.filter(kCueSkipped).isEmpty()) << qPrintable(log.join('\n'));
}

} // namespace
