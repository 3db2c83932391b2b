/*
 * Checks WhisperCppTranscriber against the whisper-cli tool. For each parameter case a WAV of
 * generated speech bursts is written, transcribed by a transcriber shared across the suite, and
 * then run through whisper-cli with matching decoding flags. The tool's .txt output, with its line
 * feeds removed, must equal our text with its newlines removed. The model and the shared
 * transcriber live in static members from suite setup until teardown.
 */
#include "Recognition/WhisperCppTranscriber.h"
#include "support/ModelGenerator.h"
#include "support/TemporaryEnvironment.h"
#include "support/TestWait.h"
#include "support/WavWriter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

// Our transcriber must produce exactly what whisper.cpp's own command-line tool produces for the same model,
// recording and decoding: the proof that the library is loaded and called the way it is meant to be.
namespace {

// The same thread count goes to both our transcriber and the tool.
constexpr int kThreads = 2;

using TestWait::sleepUntil;

struct ReferenceCase
{
    const char *name;
    std::optional<QString> language; // absent: detected
    double seconds;                  // over 30 s the text comes in more than one segment
};

class WhisperCppReferenceTest : public ::testing::TestWithParam<ReferenceCase>
{
protected:
    // The folder is static and made on the heap because the model must outlive every test. The
    // transcriber loads the model from it.
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        QDir().mkpath(s_dir->path() + "/models");
        QString error;
        ASSERT_TRUE(
            ModelGenerator::writeWhisperModel(modelPath(), ModelGenerator::WhisperModelShape::micro(), 1, &error))
            << error.toStdString();
    }
    // The transcriber is deleted before the folder that holds its model.
    static void TearDownTestSuite()
    {
        delete s_transcriber;
        s_transcriber = nullptr;
        delete s_dir;
        s_dir = nullptr;
    }
    static QString modelPath() { return s_dir->path() + "/models/ggml-small.bin"; }

    // One transcriber for every case, as in the application: the model is loaded by the first.
    static WhisperCppTranscriber &transcriber()
    {
        // Made on first use, so the model is loaded once. Plain decoding matches the tool flags
        // used below.
        if (!s_transcriber) {
            WhisperCppTranscriber::Options options;
            options.modelsDirectory = s_dir->path() + "/models";
            options.threads = kThreads;
            options.decoding = WhisperDecoding::plain();
            options.notifications = nullptr;
            s_transcriber = new WhisperCppTranscriber(options);
        }
        return *s_transcriber;
    }

    static inline QTemporaryDir *s_dir = nullptr;
    static inline WhisperCppTranscriber *s_transcriber = nullptr;
    TemporaryEnvironment m_env;
};

TEST_P(WhisperCppReferenceTest, TextEqualsWhisperCli)
{
    const ReferenceCase &c = GetParam();
    const QString wav = m_env.root() + "/speech.wav";
    // Each burst is 2 s of speech plus 0.5 s of silence, 2.5 s in all. 5.0 s gives 2 bursts, and
    // 35.0 s gives 14 bursts, 35 s in total. Each burst gets its own seed, i + 1.
    const int bursts = int(c.seconds / 2.5);
    std::vector<float> audio;
    for (int i = 0; i < bursts; ++i)
        audio = TestAudio::concat({audio, TestAudio::speechBurst(2.0, 0.5f, quint32(i + 1)), TestAudio::silence(0.5)});
    QString error;
    // 16 kHz mono.
    ASSERT_TRUE(WavWriter::write(wav, audio, 16000, 1, &error)) << error.toStdString();

    std::optional<Result<QString, WhisperCppError>> ours;
    transcriber().transcribe(QUrl::fromLocalFile(wav), c.language, TranscriptionEngine::whisperCppSmall,
                             [&](Result<QString, WhisperCppError> result) { ours = std::move(result); });
    sleepUntil([&] { return ours.has_value(); }, 120000);
    ASSERT_TRUE(ours && ours->hasValue());

    // Greedy, no timestamps, no temperature fallback; processor only, like ours.
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GGML_NO_BACKTRACE"), QStringLiteral("1"));
    cli.setProcessEnvironment(env);
    const QString base = m_env.root() + "/reference";
    // With no language the tool is given "auto", matching our detection. -otxt and -of make it
    // write base + ".txt", which is read below.
    cli.start(QStringLiteral(QUILLVANE_TOOLS_DIR "/whisper-cli"),
              {"-m",  modelPath(), "-f",  wav,
               "-nt", "-nf",       "-bs", "1",
               "-bo", "1",         "-t",  QString::number(kThreads),
               "-ng", "-nfa",      "-l",  c.language.value_or(QStringLiteral("auto")),
               "-np", "-otxt",     "-of", base});
    ASSERT_TRUE(cli.waitForFinished(120000));
    ASSERT_EQ(cli.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    QFile txt(base + ".txt");
    ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
    // The tool ends every segment with a line feed; we join segments with nothing.
    const QByteArray lines = txt.readAll();
    // Line feeds count the tool's segments.
    const int segments = int(lines.count('\n'));
    const QString expected = QString::fromUtf8(QByteArray(lines).replace('\n', ""));

    EXPECT_FALSE(expected.isEmpty()) << "the plain decoding of a random model prints something";
    // The 35 s case must span more than one segment.
    EXPECT_GE(segments, c.seconds > 30 ? 2 : 1);
    EXPECT_EQ(QString(ours->value()).remove(QLatin1Char('\n')), expected);
}

// Each case's name becomes its test-name suffix.
INSTANTIATE_TEST_SUITE_P(Cases, WhisperCppReferenceTest,
                         ::testing::Values(ReferenceCase{"english", QStringLiteral("en"), 5.0},
                                           ReferenceCase{"detected", std::nullopt, 5.0},
                                           ReferenceCase{"two_windows", QStringLiteral("en"), 35.0}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
