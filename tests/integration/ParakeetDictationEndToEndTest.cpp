#include "Platform/SettingsStore.h"
#include "Recognition/LibraryParakeetBackend.h"
#include "Recognition/ModelCatalogue.h"
#include "Recognition/ParakeetTranscriber.h"
#include "Recognition/TranscriptionManager.h"
#include "Recognition/TranscriptionOutputFilter.h"
#include "Recognition/WhisperCppTranscriber.h"
#include "support/DesktopDictationController.h"
#include "support/DesktopServices.h"
#include "support/ModelGenerator.h"
#include "support/PasteTarget.h"
#include "support/SpeechFixtures.h"
#include "support/TemporaryEnvironment.h"
#include "support/TestWait.h"
#include "support/Xdotool.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

// A real dictation on the test desktop with the default engine: the shortcut through XTest, speech into the virtual
// microphone, the Parakeet wrapper on whisper.cpp with a generated model in the models folder, and the filtered text
// pasted into another process's focused field. Without the Parakeet model, and with the model host unreachable, the
// dictation falls back to whisper.cpp and still pastes.
namespace {

using namespace SpeechFixtures;
using TestWait::sleepUntil;

constexpr int kTimeoutMs = 120000;

class ParakeetDictationEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DesktopServices::requireDisplay());
        ASSERT_TRUE(DesktopServices::requireAudio());
        m_env.setEnv("QUILLVANE_AUDIO_INPUT", DesktopServices::microphoneId());
        QString error;
        ASSERT_TRUE(QDir().mkpath(ModelCatalogue::directory(ModelEngine::whisperCpp)));
        ASSERT_TRUE(
            ModelGenerator::writeWhisperModel(ModelCatalogue::directory(ModelEngine::whisperCpp) + "/ggml-small.bin",
                                              ModelGenerator::WhisperModelShape::micro(), 1, &error))
            << error.toStdString();

        WhisperCppTranscriber::Options whisperOptions;
        whisperOptions.threads = 2;
        // A random-weight model prints nothing under the default decoding (it starts with a timestamp token).
        whisperOptions.decoding = WhisperDecoding::plain();
        whisperOptions.notifications = nullptr;
        m_whisper = std::make_unique<WhisperCppTranscriber>(whisperOptions);

        LibraryParakeetBackend::Options parakeetOptions;
        // Nothing listens there: a model that is not on disk cannot be fetched.
        parakeetOptions.modelHost = QUrl(QStringLiteral("http://127.0.0.1:9"));
        parakeetOptions.recognizerThreads = 2;
        parakeetOptions.detectorThreads = 1;
        m_parakeet = std::make_unique<ParakeetTranscriber>(std::make_unique<LibraryParakeetBackend>(parakeetOptions),
                                                           SettingsStore::standard(), ParakeetTranscriber::Options{});
        m_transcription = std::make_unique<TranscriptionManagerService>(
            TranscriptionEngines{m_whisper.get(), m_parakeet.get(), nullptr, nullptr});
        m_desktop = std::make_unique<DesktopDictationController>(m_transcription.get());
        ASSERT_TRUE(m_desktop->manager->isDictationHotKeyRegistered());
    }

    void TearDown() override
    {
        m_desktop.reset();
        EXPECT_TRUE(Xdotool::run({"keyup", "ctrl", "keyup", "shift", "keyup", "b"}));
    }

    static void installParakeetModel()
    {
        const QString folder = ModelCatalogue::directory(ModelEngine::parakeet);
        ASSERT_TRUE(QDir().mkpath(folder));
        const ModelFile model = *ModelCatalogue::find(QString::fromLatin1(ModelCatalogue::kParakeetIdentifier));
        QString error;
        ASSERT_TRUE(ModelGenerator::writeParakeetModel(folder + "/" + model.fileName,
                                                       ModelGenerator::ParakeetModelShape::micro(), 1, &error))
            << error.toStdString();
    }

    // Dictates a spoken sentence with the shortcut; the recording's path once something was pasted.
    QString dictate(PasteTarget &target)
    {
        const QString speech = m_env.root() + "/speech.wav";
        const QString failure = makeSpeechWav(speech, "Hello from the dictation test.");
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();

        ShortcutManager &manager = *m_desktop->manager;
        EXPECT_EQ(manager.selectedEngine(), TranscriptionEngine::parakeetV3);
        EXPECT_TRUE(Xdotool::run({"key", "ctrl+shift+b"}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return manager.isRecording(); }, 10000));
        DesktopServices::MicrophonePlayback playback;
        EXPECT_TRUE(playback.start(speech));
        EXPECT_TRUE(playback.waitForFinished());
        QTest::qWait(400); // the tail of the speech reaches the recording
        EXPECT_TRUE(Xdotool::run({"key", "ctrl+shift+b"}));
        const QString recording = manager.audioRecorder().audioFileURL().toLocalFile();
        EXPECT_TRUE(sleepUntil([&] { return !target.texts().isEmpty(); }, kTimeoutMs)) << "nothing was pasted";
        return recording;
    }

    TemporaryEnvironment m_env;
    std::unique_ptr<WhisperCppTranscriber> m_whisper;
    std::unique_ptr<ParakeetTranscriber> m_parakeet;
    std::unique_ptr<TranscriptionManagerService> m_transcription;
    std::unique_ptr<DesktopDictationController> m_desktop;
};

TEST_F(ParakeetDictationEndToEndTest, TheDefaultEnginePastesParakeetsText)
{
    installParakeetModel();
    PasteTarget target;
    ASSERT_TRUE(target.start());
    const QString recording = dictate(target);
    ASSERT_FALSE(target.texts().isEmpty());

    // No fallback was taken: whisper.cpp never loaded a model.
    EXPECT_TRUE(m_whisper->loadedModelPath().isEmpty());
    // The same recording through the same loaded recogniser gives the text that was pasted, filtered, plus a space.
    const Result<QString, ParakeetError> again = m_parakeet->transcribe(recording).result();
    ASSERT_TRUE(again.hasValue()) << again.error()->description.toStdString();
    const QString expected = TranscriptionOutputFilter::filter(again.value());
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(target.texts().join(QString()), expected + " ");
    EXPECT_EQ(m_desktop->pasteboard.text(), expected + " ");
}

TEST_F(ParakeetDictationEndToEndTest, WithoutTheParakeetModelAndTheModelHostItFallsBackToWhisperCpp)
{
    ASSERT_FALSE(QFileInfo::exists(ModelCatalogue::directory(ModelEngine::parakeet)));
    PasteTarget target;
    ASSERT_TRUE(target.start());
    const QString recording = dictate(target);
    ASSERT_FALSE(target.texts().isEmpty());

    EXPECT_FALSE(m_parakeet->recognizer());
    EXPECT_EQ(m_whisper->loadedModelPath(), ModelCatalogue::directory(ModelEngine::whisperCpp) + "/ggml-small.bin");
    std::optional<Result<QString, WhisperCppError>> again;
    m_whisper->transcribe(QUrl::fromLocalFile(recording), std::nullopt, TranscriptionEngine::whisperCppSmall,
                          [&](Result<QString, WhisperCppError> result) { again = std::move(result); });
    ASSERT_TRUE(sleepUntil([&] { return again.has_value(); }, kTimeoutMs));
    ASSERT_TRUE(again->hasValue());
    const QString expected = TranscriptionOutputFilter::filter(again->value());
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(target.texts().join(QString()), expected + " ");
}

} // namespace
