/*
 * Runs whole dictations on the test desktop through the shortcut manager that
 * DesktopDictationController builds, with transcription replaced by ImmediateTranscription so
 * every result is the same known text. Each test drives the hot key with xdotool, waits on the
 * manager's recording state, then checks the paste target, the pasteboard, the notifications or
 * the recording files. SetUp points the audio input at the virtual microphone before the
 * controller exists. TearDown destroys the controller first, then releases the shortcut keys so a
 * failed push-to-talk test leaves none held.
 */
#include "support/DesktopDictationController.h"
#include "support/DesktopServices.h"
#include "support/PasteTarget.h"
#include "support/SpeechFixtures.h"
#include "support/TemporaryEnvironment.h"
#include "support/Xdotool.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// A whole dictation on the test desktop: the shortcut pressed through XTest, speech played into the virtual
// microphone, the text delivered into another process's focused field through the clipboard and a synthetic paste.
namespace {

using namespace SpeechFixtures;

// Each wait in these tests gives up after fifteen seconds.
constexpr int kTimeoutMs = 15000;

// Answers every recording with a fixed text as soon as the call returned, remembering which file it was given.
class ImmediateTranscription : public TranscriptionService
{
public:
    // Keeps the local path first, so tests can find the recording even after it has been deleted.
    void transcribe(const QUrl &audioURL, const DictationSettings &, bool, TextCompletion completion) override
    {
        files.append(audioURL.toLocalFile());
        // Queued on the application object, so the completion runs later from the event loop and
        // never inside transcribe itself.
        QMetaObject::invokeMethod(
            qApp, [completion, text = text] { completion(text); }, Qt::QueuedConnection);
    }
    // The paste target sees this text with one trailing space added, as the expectations below
    // show.
    QString text = QStringLiteral("dictated words");
    QStringList files;
};

class DictationEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DesktopServices::requireDisplay());
        ASSERT_TRUE(DesktopServices::requireAudio());
        ASSERT_TRUE(DesktopServices::requireNotificationServer());
        env.setEnv("QUILLVANE_AUDIO_INPUT", DesktopServices::microphoneId());

        // The controller takes a pointer to transcription, which is declared before desktop and so
        // is destroyed after it.
        desktop = std::make_unique<DesktopDictationController>(&transcription);
        manager = desktop->manager.get();
        // Without a registered hot key, none of the synthetic key presses would reach the manager.
        ASSERT_TRUE(manager->isDictationHotKeyRegistered());
    }

    void TearDown() override
    {
        desktop.reset();
        EXPECT_TRUE(Xdotool::run({"keyup", "ctrl", "keyup", "shift", "keyup", "b"}));
    }

    ::testing::AssertionResult waitFor(const std::function<bool()> &condition, const char *what)
    {
        if (QTest::qWaitFor(condition, kTimeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "timed out waiting for " << what;
    }

    TemporaryEnvironment env;
    ImmediateTranscription transcription;
    std::unique_ptr<DesktopDictationController> desktop;
    ShortcutManager *manager = nullptr;
};

TEST_F(DictationEndToEndTest, ShortcutRecordsSpeechAndTheTextIsPastedIntoTheFocusedField)
{
    const QString speech = env.root() + "/speech.wav";
    const QString failure = makeSpeechWav(speech, "Dictation reaches the focused field.");
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    PasteTarget target;
    ASSERT_TRUE(target.start());

    ASSERT_TRUE(Xdotool::run({"key", "ctrl+shift+b"}));
    ASSERT_TRUE(waitFor([&] { return manager->isRecording(); }, "the recording to start"));
    DesktopServices::MicrophonePlayback playback;
    ASSERT_TRUE(playback.start(speech));
    ASSERT_TRUE(playback.waitForFinished());
    QTest::qWait(400); // the capture's own latency
    // The second press of the same shortcut stops the recording and starts transcription.
    ASSERT_TRUE(Xdotool::run({"key", "ctrl+shift+b"}));

    ASSERT_TRUE(target.waitForText());
    EXPECT_EQ(target.texts(), QStringList{"dictated words "});
    EXPECT_FALSE(manager->isRecording());
    EXPECT_FALSE(manager->isProcessing());

    ASSERT_TRUE(DesktopServices::waitForNotifications(1));
    const auto notifications = DesktopServices::recordedNotifications();
    EXPECT_EQ(notifications.last().summary, "Quillvane");
    EXPECT_EQ(notifications.last().body, "Transcribed text pasted!");

    // The recording: in the recordings folder, the right format as an independent reader sees it, and the speech.
    ASSERT_EQ(transcription.files.size(), 1);
    const QString file = transcription.files[0];
    EXPECT_EQ(QFileInfo(file).absolutePath(), manager->audioRecorder().recordingsDirectory());
    // soxi prints one value per option, so each output is compared as text: 16000 Hz sample rate,
    // one channel, 16 bits per sample.
    for (const auto &[option, expected] : {std::pair{"-r", "16000"}, {"-c", "1"}, {"-b", "16"}}) {
        const ToolRun run = runTool("soxi", {option, file});
        ASSERT_TRUE(run.ok) << run.err.toStdString();
        EXPECT_EQ(run.out, expected) << "soxi " << option;
    }
    const std::vector<double> source = wavSamples(speech);
    const std::vector<double> recording = samplesAfterCanonicalHeader(file);
    // Allows for capture latency at either end. For example, a source of 10000 samples needs at
    // least 8000 recorded samples.
    ASSERT_GE(recording.size(), source.size() * 4 / 5);
    EXPECT_GE(bestCorrelation(source, recording), 0.9);
}

TEST_F(DictationEndToEndTest, PushToTalkRecordsWhileHeldAndAutoDeleteRemovesOnlyThatRecording)
{
    manager->setIsPushToTalkEnabled(true);
    manager->setAutoDeleteFiles(true);
    // older.wav is an empty file already in the folder, so the test can show that auto-delete
    // removes only the new recording.
    QDir().mkpath(manager->audioRecorder().recordingsDirectory());
    const QString older = manager->audioRecorder().recordingsDirectory() + "/older.wav";
    QFile(older).open(QIODevice::WriteOnly);

    ASSERT_TRUE(Xdotool::run({"keydown", "ctrl", "keydown", "shift", "keydown", "b"}));
    ASSERT_TRUE(waitFor([&] { return manager->isRecording(); }, "the recording to start"));
    // Still recording after 300 ms of holding shows that push-to-talk lasts while the keys stay
    // down.
    QTest::qWait(300);
    EXPECT_TRUE(manager->isRecording());
    // Releasing only b must end the recording; ctrl and shift are let go afterwards.
    ASSERT_TRUE(Xdotool::run({"keyup", "b"}));
    ASSERT_TRUE(waitFor([&] { return !manager->isRecording(); }, "the release to stop the recording"));
    ASSERT_TRUE(Xdotool::run({"keyup", "shift", "keyup", "ctrl"}));

    ASSERT_EQ(transcription.files.size(), 1);
    ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(transcription.files[0]); }, "the recording's removal"));
    EXPECT_TRUE(QFileInfo::exists(older));
    EXPECT_EQ(desktop->pasteboard.text(), "dictated words ");
}

// A tap quicker than the hot key's way to the controller: over before the release monitors existed.
TEST_F(DictationEndToEndTest, PushToTalkTapReleasedBeforeTheMonitorsStillEndsTheRecording)
{
    manager->setIsPushToTalkEnabled(true);
    QSignalSpy recording(manager, &ShortcutManager::isRecordingChanged);
    // With no delay, the press and the release arrive back to back.
    ASSERT_TRUE(Xdotool::run({"key", "--delay", "0", "ctrl+shift+b"}));
    // Two change signals are expected: the start (true), then the stop.
    ASSERT_TRUE(waitFor([&] { return recording.count() >= 2; }, "the recording to start and stop"));
    EXPECT_TRUE(recording.at(0).at(0).toBool());
    EXPECT_FALSE(manager->isRecording());
    // The release monitors must not be left installed after the recording has ended.
    EXPECT_FALSE(manager->hasPushToTalkMonitors());
    EXPECT_EQ(transcription.files.size(), 1);
}

} // namespace
