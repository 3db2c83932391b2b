#include "Recognition/ModelCatalogue.h"
#include "Recognition/RecognitionEngines.h"
#include "Recognition/TranscriptionManager.h"
#include "Recognition/TranscriptionOutputFilter.h"
#include "Recognition/WhisperCppTranscriber.h"
#include "support/DesktopDictationController.h"
#include "support/DesktopServices.h"
#include "support/FailingParakeetEngine.h"
#include "support/ModelGenerator.h"
#include "support/PasteTarget.h"
#include "support/SpeechFixtures.h"
#include "support/TemporaryEnvironment.h"
#include "support/TestWait.h"
#include "support/Xdotool.h"

#include <QDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

// A real dictation on the test desktop ending in whisper.cpp's text: the shortcut through XTest, speech into the
// virtual microphone, the default engine (Parakeet, not available here) falling back to whisper.cpp with a generated
// small model in the models folder, and the filtered text pasted into another process's focused field.
namespace {

using namespace SpeechFixtures;

constexpr int kTimeoutMs = 120000;

using TestWait::sleepUntil;

TEST(WhisperDictationEndToEndTest, SpokenDictationEndsInWhisperTextInTheFocusedField)
{
    ASSERT_TRUE(DesktopServices::requireDisplay());
    ASSERT_TRUE(DesktopServices::requireAudio());
    TemporaryEnvironment env;
    env.setEnv("QUILLVANE_AUDIO_INPUT", DesktopServices::microphoneId());
    ASSERT_TRUE(QDir().mkpath(ModelCatalogue::directory(ModelEngine::whisperCpp)));
    QString error;
    ASSERT_TRUE(
        ModelGenerator::writeWhisperModel(ModelCatalogue::directory(ModelEngine::whisperCpp) + "/ggml-small.bin",
                                          ModelGenerator::WhisperModelShape::micro(), 1, &error))
        << error.toStdString();

    WhisperCppTranscriber::Options options;
    options.threads = 2;
    // A random-weight model prints nothing under the default decoding (it starts with a timestamp token).
    options.decoding = WhisperDecoding::plain();
    options.notifications = nullptr;
    WhisperCppTranscriber whisper(options);
    FailingParakeetEngine parakeet;
    TranscriptionManagerService transcription{TranscriptionEngines{&whisper, &parakeet, nullptr, nullptr}};

    DesktopDictationController desktop(&transcription);
    ShortcutManager &manager = *desktop.manager;
    ASSERT_EQ(manager.selectedEngine(), TranscriptionEngine::parakeetV3);
    ASSERT_TRUE(manager.isDictationHotKeyRegistered());

    const QString speech = env.root() + "/speech.wav";
    const QString failure = makeSpeechWav(speech, "Hello from the dictation test.");
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    PasteTarget target;
    ASSERT_TRUE(target.start());

    ASSERT_TRUE(Xdotool::run({"key", "ctrl+shift+b"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.isRecording(); }, 10000));
    DesktopServices::MicrophonePlayback playback;
    ASSERT_TRUE(playback.start(speech));
    ASSERT_TRUE(playback.waitForFinished());
    QTest::qWait(400);
    ASSERT_TRUE(Xdotool::run({"key", "ctrl+shift+b"}));
    const QString recording = manager.audioRecorder().audioFileURL().toLocalFile();

    ASSERT_TRUE(sleepUntil([&] { return !target.texts().isEmpty(); }, kTimeoutMs)) << "nothing was pasted";
    EXPECT_EQ(whisper.loadedModelPath(), ModelCatalogue::directory(ModelEngine::whisperCpp) + "/ggml-small.bin");

    // The same recording through the same loaded model gives the text that was pasted, filtered, plus one space.
    std::optional<Result<QString, WhisperCppError>> again;
    whisper.transcribe(QUrl::fromLocalFile(recording), std::nullopt, TranscriptionEngine::whisperCppSmall,
                       [&](Result<QString, WhisperCppError> result) { again = std::move(result); });
    ASSERT_TRUE(sleepUntil([&] { return again.has_value(); }, kTimeoutMs));
    ASSERT_TRUE(again->hasValue());
    const QString expected = TranscriptionOutputFilter::filter(again->value());
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(target.texts().join(QString()), expected + " ");
    EXPECT_EQ(desktop.pasteboard.text(), expected + " ");
    EXPECT_TRUE(Xdotool::run({"keyup", "ctrl", "keyup", "shift", "keyup", "b"}));
}

} // namespace
