#include "Platform/SettingsStore.h"
#include "Recognition/ModelCatalogue.h"
#include "support/AppDictation.h"
#include "support/ApplicationProcess.h"
#include "support/DesktopServices.h"
#include "support/ModelGenerator.h"
#include "support/SingleCorePin.h"
#include "support/SpeechFixtures.h"
#include "support/TrayHost.h"
#include "support/Xdotool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

// The application quit while it recognises a long dictation, as a logout does: "Quit Quillvane" or SIGTERM (SIGINT
// takes SIGTERM's way) ends the recognition, Parakeet's or whisper.cpp's, and the process is gone within 2 s with
// status 0, the recording still on disk, nothing delivered and no fallback started. The recognitions are long
// because their models are slow on purpose (generated models that write many pieces at every step; Parakeet's with a
// short context, so the recording is recognised in several windows) and the application runs on one core, so with
// one engine thread: run to their end, they take some 25 s (Parakeet) and 13 s (whisper.cpp) after the request.
// Parakeet's decoder is stopped at its next step; whisper.cpp's first steps (the language detection's encoder, the
// first window's) cannot be interrupted, so that process mostly ends without waiting for them.
namespace {

using namespace SpeechFixtures;

// The quit's promise: gone at the latest about 2 s after the request.
constexpr int kQuitMs = 2000;

enum class Engine { parakeet, whisperCpp };
enum class Quit { sigterm, menu };

struct Case
{
    const char *name;
    Engine engine;
    Quit quit;
    // Printed by the engine as its recognition begins.
    const char *recognising;
    // Printed only by a recognition that ran to its end, or by a fallback to whisper.cpp.
    QStringList neverPrinted;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class QuitDuringRecognitionTest : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_speech = m_home.filePath(QStringLiteral("speech.wav"));
        ASSERT_TRUE(AppDictation::prepareToDictate(
            m_speech, QStringLiteral("This dictation goes on for a while, as long dictations do. It talks about the "
                                     "weather, the garden and the week ahead, and then it talks about the weather "
                                     "again, until the person who speaks it decides to quit the application.")));
    }

    void TearDown() override { EXPECT_TRUE(Xdotool::run({"keyup", "ctrl", "keyup", "shift", "keyup", "b"})); }

    QString printed() { return m_app->lines().join('\n'); }

    // The engine's model in the application's models folder, and the settings that choose it.
    void installModel(Engine engine)
    {
        SettingsStore settings(ApplicationProcess::settingsFile(m_home.path()));
        QString error;
        if (engine == Engine::parakeet) {
            // 100 pieces at every step of the audio, each through a joint network of 4096 pieces: about two seconds
            // per second of audio on one core. The context of 5 s makes several windows of the recording.
            ModelGenerator::ParakeetModelShape shape = ModelGenerator::ParakeetModelShape::realFrontEnd();
            shape.nAudioCtx = 500;
            shape.nVocab = 4096;
            shape.nPredDim = 512;
            shape.nMaxTokens = 100;
            shape.writesAtEveryStep = true;
            const ModelFile model = *ModelCatalogue::find(QString::fromLatin1(ModelCatalogue::kParakeetIdentifier));
            ASSERT_TRUE(ModelGenerator::writeParakeetModel(modelPath(model), shape, 1, &error)) << qPrintable(error);
            // Silence removal off: its model is not at hand, and the whole recording is recognised.
            settings.setValue(SettingsKeys::isVADEnabled, false);
        } else {
            // The dimensions of the real tiny model, random: its decoding falls back through every temperature.
            const ModelFile model = ModelCatalogue::whisperCppModelFor(TranscriptionEngine::whisperCppSmall);
            ASSERT_TRUE(ModelGenerator::writeWhisperModel(modelPath(model),
                                                          ModelGenerator::WhisperModelShape::tinyDims(), 1, &error))
                << qPrintable(error);
            settings.setValue(SettingsKeys::selectedEngine,
                              TranscriptionEngine(TranscriptionEngine::whisperCppSmall).rawValue());
        }
        ASSERT_TRUE(settings.sync());
    }

    QString modelPath(const ModelFile &model) const { return AppDictation::modelPath(m_home.path(), model); }

    void launchOnOneCore()
    {
        QProcessEnvironment environment = ApplicationProcess::returningUserEnvironment(m_home.path());
        // Nothing is fetched: nothing listens there.
        environment.insert(QStringLiteral("QUILLVANE_MODEL_HOST_URL"), QStringLiteral("http://127.0.0.1:9"));
        m_app = std::make_unique<ApplicationProcess>(environment, QProcess::MergedChannels);
        const SingleCorePin pin; // the process started now inherits it
        ASSERT_TRUE(pin.ok());
        ASSERT_TRUE(m_app->start());
        ASSERT_TRUE(m_app->waitUntilReady());
    }

    ::testing::AssertionResult waitForPrinted(const QString &text)
    {
        if (QTest::qWaitFor([&] { return !m_app->lines().filter(text).isEmpty(); }, AppDictation::kTimeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "never printed \"" << qPrintable(text) << "\"; printed:\n"
                                             << qPrintable(printed());
    }

    void quit(Quit how)
    {
        switch (how) {
        case Quit::sigterm:
            m_app->signal(SIGTERM);
            return;
        case Quit::menu: {
            QString error;
            EXPECT_TRUE(TrayHost::click(m_app->trayItem(), QStringLiteral("Quit Quillvane"), &error))
                << qPrintable(error);
            return;
        }
        }
    }

    QTemporaryDir m_home;
    QString m_speech;
    std::unique_ptr<ApplicationProcess> m_app;
};

TEST_P(QuitDuringRecognitionTest, TheProcessIsGoneWithinTwoSecondsAndKeepsTheRecording)
{
    const Case &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(installModel(c.engine));
    ASSERT_NO_FATAL_FAILURE(launchOnOneCore());

    QString recording;
    ASSERT_TRUE(AppDictation::startDictation(m_home.path(), &recording)) << qPrintable(printed());
    DesktopServices::MicrophonePlayback playback;
    ASSERT_TRUE(AppDictation::speak(playback, m_speech));
    ASSERT_TRUE(AppDictation::press());
    ASSERT_TRUE(waitForPrinted(QString::fromUtf8(c.recognising)));

    QElapsedTimer clock;
    clock.start();
    quit(c.quit);
    EXPECT_TRUE(m_app->waitForExit(0, kQuitMs)) << clock.elapsed() << " ms after the request; printed:\n"
                                                << qPrintable(printed());
    EXPECT_FALSE(ApplicationProcess::busNameHasOwner());

    const QStringList log = m_app->lines();
    for (const QString &line : c.neverPrinted)
        EXPECT_TRUE(log.filter(line).isEmpty()) << "printed \"" << qPrintable(line) << "\":\n"
                                                << qPrintable(log.join('\n'));
    // The recording is deleted only after a delivery: it is whole, with all that was spoken.
    ASSERT_TRUE(QFileInfo::exists(recording));
    EXPECT_TRUE(AppDictation::isWholeWav(recording));
    EXPECT_GE(samplesAfterCanonicalHeader(recording).size(), wavSamples(m_speech).size());
}

INSTANTIATE_TEST_SUITE_P(Engines, QuitDuringRecognitionTest,
                         ::testing::Values(Case{"ParakeetSIGTERM",
                                                Engine::parakeet,
                                                Quit::sigterm,
                                                "🦜 Skipping VAD",
                                                {"🦜 Recognised",
                                                 "[WhisperCppTranscriber] 🎙️ Starting transcription"}},
                                           Case{"WhisperCppQuitFromTheMenu",
                                                Engine::whisperCpp,
                                                Quit::menu,
                                                "[WhisperCpp] Starting transcription",
                                                {"[WhisperCpp] Transcription completed"}}),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
