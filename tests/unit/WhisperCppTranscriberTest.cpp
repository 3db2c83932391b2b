/*
 * Unit tests for WhisperCppTranscriber cover the catalogue's engine-to-model mapping, WAV sample
 * reading, which model the first transcription loads, refusal of download requests for unknown
 * identifiers, and the cap on worker threads. The fixture builds options that point at a temporary
 * models directory and use one thread and plain decoding. They are wired to a recording reporter
 * and a notification hub, so every transcriber a test builds reports into state the test can
 * inspect. The transcribe helper issues an asynchronous request and polls until the completion
 * fills an optional. Audio and model files are generated during each test by support helpers.
 */
#include "Recognition/WhisperCppTranscriber.h"
#include "Platform/AppFolder.h"
#include "Platform/NotificationHub.h"
#include "Recognition/ModelDownloadReporter.h"
#include "support/LogCapture.h"
#include "support/ModelGenerator.h"
#include "support/SingleCorePin.h"
#include "support/TemporaryEnvironment.h"
#include "support/TestWait.h"
#include "support/WavWriter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// Keeps every identifier passed to the two reporter callbacks, in call order and including
// duplicates, so tests can compare them with expected lists.
class RecordingReporter : public ModelDownloadReporter
{
public:
    void markDownloaded(const QString &id) override { marked << id; }
    void cancelDownload(const QString &id) override { cancelled << id; }
    QStringList marked, cancelled;
};

using TestWait::sleepUntil;

// Polls until the optional holds a value or ms elapses (30 s by default) and returns whether it
// filled; the reference capture lets it see the completion's later assignment.
template <typename T> bool waitFor(const std::optional<T> &slot, int ms = 30000)
{
    return sleepUntil([&] { return slot.has_value(); }, ms);
}

// A canonical 44-byte header over raw sample bytes, for the formats WavWriter does not write.
QByteArray wav(quint16 format, quint16 channels, quint32 rate, quint16 bits, const QByteArray &data)
{
    QByteArray out;
    // Each lambda appends the integer's in-memory bytes as they are; the static_assert guarantees
    // that this is little-endian, as RIFF requires.
    const auto u16 = [&](quint16 v) { out.append(reinterpret_cast<const char *>(&v), 2); };
    const auto u32 = [&](quint32 v) { out.append(reinterpret_cast<const char *>(&v), 4); };
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    out += "RIFF";
    // The RIFF size counts everything after this field: "WAVE" (4 bytes), the fmt chunk (8 + 16)
    // and the data header (8), which is 36 plus the samples; 8 bytes of PCM give 44.
    u32(36 + quint32(data.size()));
    out += "WAVEfmt ";
    u32(16);
    u16(format);
    u16(channels);
    u32(rate);
    // Byte rate; for 16 kHz mono 16-bit it is 16000 * 1 * 16 / 8 = 32000, and the block align
    // below is 2.
    u32(rate * channels * bits / 8);
    u16(quint16(channels * bits / 8));
    u16(bits);
    out += "data";
    // The declared data size is the payload's true size, so an odd trailing byte stays inside the
    // declared chunk.
    u32(quint32(data.size()));
    return out + data;
}

// Packs floats as native 4-byte values, the payload layout of format 3 (float) files built with
// wav().
QByteArray floats(std::initializer_list<float> values)
{
    QByteArray out;
    for (float v : values)
        out.append(reinterpret_cast<const char *>(&v), 4);
    return out;
}

class WhisperCppTranscriberTest : public ::testing::Test
{
protected:
    // Writes under the temporary root, replacing any earlier file of that name, and returns the
    // path; a failed write is only a non-fatal expectation, so the caller still gets a path.
    QString write(const QString &name, const QByteArray &bytes)
    {
        QFile file(m_env.root() + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return file.fileName();
    }

    // The reporter and hub pointers refer to fixture members, so no transcriber built from these
    // options may outlive the fixture.
    WhisperCppTranscriber::Options options()
    {
        WhisperCppTranscriber::Options o;
        o.modelsDirectory = m_models;
        o.threads = 1;
        o.decoding = WhisperDecoding::plain();
        o.reporter = &m_reporter;
        o.notifications = &m_hub;
        return o;
    }

    // Waits up to 30 s for the completion; if it never runs, the expectation fails and
    // transcriptionFailed is returned as a placeholder so the test can continue.
    Result<QString, WhisperCppError> transcribe(WhisperCppTranscriber &transcriber, const QString &wavPath,
                                                TranscriptionEngine engine)
    {
        std::optional<Result<QString, WhisperCppError>> result;
        transcriber.transcribe(QUrl::fromLocalFile(wavPath), QStringLiteral("en"), engine,
                               [&](Result<QString, WhisperCppError> r) { result = std::move(r); });
        EXPECT_FALSE(result) << "the completion runs after transcribe returns";
        EXPECT_TRUE(waitFor(result));
        return result.value_or(Result<QString, WhisperCppError>(WhisperCppError::transcriptionFailed));
    }

    TemporaryEnvironment m_env;
    const QString m_models = m_env.root() + "/models";
    RecordingReporter m_reporter;
    NotificationHub m_hub;
};

// Every engine must map to a catalogue file that can be looked up by its name without ".bin" and
// that carries a 40-hex-digit SHA-1 digest.
TEST_F(WhisperCppTranscriberTest, EachEngineHasItsModelFile)
{
    // Default-constructed, so the models list and directory are the application's defaults,
    // resolved inside the temporary environment.
    const WhisperCppTranscriber::Options o; // the shared instance's
    const struct
    {
        TranscriptionEngine engine;
        const char *file;
    } cases[] = {
        {TranscriptionEngine::whisperCpp, "ggml-large-v3-turbo-q5_0.bin"},
        {TranscriptionEngine::whisperCppSmall, "ggml-small.bin"},
        {TranscriptionEngine::parakeetV3, "ggml-small.bin"}, // Parakeet's fallback
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ModelCatalogue::whisperCppModelFor(c.engine).fileName, QLatin1String(c.file))
            << c.engine.rawValue().toStdString();
        // Each file is downloadable under an identifier that names it.
        const auto model = ModelCatalogue::find(o.models, QString::fromLatin1(c.file).chopped(4));
        ASSERT_TRUE(model) << c.file;
        EXPECT_EQ(model->fileName, QLatin1String(c.file));
        ASSERT_TRUE(model->digest);
        EXPECT_EQ(model->digest->algorithm, QCryptographicHash::Sha1);
        EXPECT_EQ(model->digest->hex.size(), 40);
    }
    // Lookups match identifiers, not file names, and the Parakeet identifier is not a whisper.cpp
    // model, so both lookups come back empty.
    EXPECT_FALSE(ModelCatalogue::find(o.models, QStringLiteral("ggml-small.bin")));
    EXPECT_FALSE(ModelCatalogue::find(o.models, QString::fromLatin1(ModelCatalogue::kParakeetIdentifier)));
    EXPECT_EQ(o.modelsDirectory, m_env.dataHome() + "/" + AppFolder::bundleIdentifier() + "/Models/whisper-cpp");
    // The download URL is the given base followed by the repository path and the model's file
    // name.
    EXPECT_EQ(
        ModelCatalogue::downloadUrl(QUrl("https://huggingface.co"), *ModelCatalogue::find("ggml-small")).toString(),
        "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-small.bin");
}

TEST_F(WhisperCppTranscriberTest, ReadsOnly16kMonoPcmOrFiniteFloat)
{
    // Samples scale by 1/32768: -32768 becomes -1.0, 16384 becomes 0.5, and 32767 falls just under
    // 1.
    const qint16 pcm[] = {-32768, 32767, 0, 16384};
    QByteArray pcmBytes(reinterpret_cast<const char *>(pcm), sizeof pcm);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        const char *name;
        QByteArray file;
        std::optional<std::vector<float>> samples; // nothing: invalidAudioFormat
    } cases[] = {
        {"16-bit PCM", wav(1, 1, 16000, 16, pcmBytes), std::vector<float>{-1.0f, 32767.0f / 32768.0f, 0.0f, 0.5f}},
        {"16-bit PCM with a stray odd byte", wav(1, 1, 16000, 16, pcmBytes + "x"),
         std::vector<float>{-1.0f, 32767.0f / 32768.0f, 0.0f, 0.5f}},
        {"32-bit float", wav(3, 1, 16000, 32, floats({0.25f, -1.5f})), std::vector<float>{0.25f, -1.5f}},
        {"header only", wav(1, 1, 16000, 16, {}), std::vector<float>{}},
        {"an empty chunk before the samples", wav(1, 1, 16000, 16, pcmBytes).insert(36, QByteArray("JUNK\0\0\0\0", 8)),
         std::vector<float>{-1.0f, 32767.0f / 32768.0f, 0.0f, 0.5f}},
        {"float holding NaN", wav(3, 1, 16000, 32, floats({0.25f, nan})), std::nullopt},
        {"44.1 kHz", wav(1, 1, 44100, 16, pcmBytes), std::nullopt},
        {"stereo", wav(1, 2, 16000, 16, pcmBytes), std::nullopt},
        {"8-bit", wav(1, 1, 16000, 8, "abcd"), std::nullopt},
        {"24-bit", wav(1, 1, 16000, 24, "abcdef"), std::nullopt},
        {"not a WAV file", "this is text, not a recording", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case reuses audio.wav; opening WriteOnly truncates it, so each read sees only that
        // case's bytes.
        const auto result = WhisperCppTranscriber::readSamples(write("audio.wav", c.file));
        if (c.samples) {
            ASSERT_TRUE(result.hasValue());
            EXPECT_EQ(result.value(), *c.samples);
        } else {
            EXPECT_EQ(result.error(), WhisperCppError::invalidAudioFormat);
        }
    }
    // A missing file fails with the same error as a malformed one.
    EXPECT_EQ(WhisperCppTranscriber::readSamples(m_env.root() + "/missing.wav").error(),
              WhisperCppError::invalidAudioFormat);
}

// The first transcription loads the model of the engine it is given, or fails; once loaded, that model serves
// every engine until the process ends.
TEST_F(WhisperCppTranscriberTest, FirstTranscriptionLoadsTheEnginesModelOnce)
{
    QString error;
    const QString speech = m_env.root() + "/speech.wav";
    ASSERT_TRUE(WavWriter::write(speech, TestAudio::speechBurst(1.0, 0.5f, 3), 16000, 1, &error));
    // One transcriber serves every step, so each step starts from the state the earlier steps
    // left.
    WhisperCppTranscriber transcriber(options());

    const QString small = m_models + "/ggml-small.bin";
    const QString large = m_models + "/ggml-large-v3-turbo-q5_0.bin";
    const struct
    {
        const char *step;
        std::function<void()> before;
        TranscriptionEngine engine;
        std::optional<WhisperCppError> error;
        QString loaded;
    } steps[] = {
        {"no model files", [] {}, TranscriptionEngine::whisperCppSmall, WhisperCppError::modelLoadFailed, {}},
        {"large model damaged",
         [&] {
             // The small model is a valid micro model, while the large file holds only the magic
             // bytes and cannot load.
             ASSERT_TRUE(ModelGenerator::writeWhisperModel(small, ModelGenerator::WhisperModelShape::micro(), 1));
             ASSERT_TRUE(ModelGenerator::writeMagicOnly(large));
         },
         TranscriptionEngine::whisperCpp,
         WhisperCppError::modelLoadFailed,
         {}},
        {"Parakeet fallback loads the small model", [] {}, TranscriptionEngine::parakeetV3, std::nullopt, small},
        {"a later engine change keeps it", [] {}, TranscriptionEngine::whisperCpp, std::nullopt, small},
    };
    // Trace: with no files, loading fails; the large model's engine fails even though the small
    // file exists, so there is no fallback between them; Parakeet's fallback loads small; and
    // whisperCpp afterwards reuses small.
    for (const auto &s : steps) {
        SCOPED_TRACE(s.step);
        s.before();
        const auto result = transcribe(transcriber, speech, s.engine);
        EXPECT_EQ(result.error(), s.error);
        if (!s.error) {
            EXPECT_FALSE(result.value().isEmpty());
        }
        // Readiness follows success at every step, including the failed first two.
        EXPECT_EQ(transcriber.isReady(), !s.error);
        EXPECT_EQ(transcriber.loadedModelPath(), s.loaded);
    }

    // With a model loaded, a recording in the wrong format still fails on its own terms.
    ASSERT_TRUE(WavWriter::write(m_env.root() + "/stereo.wav", TestAudio::silence(1.0), 8000, 2, &error));
    // The loaded model does not rescue 8 kHz stereo input; the format check still rejects it.
    EXPECT_EQ(transcribe(transcriber, m_env.root() + "/stereo.wav", TranscriptionEngine::whisperCpp).error(),
              WhisperCppError::invalidAudioFormat);
    // Too short to transcribe: refused before the library.
    ASSERT_TRUE(WavWriter::write(m_env.root() + "/blip.wav", TestAudio::sine(0.05, 440), 16000, 1, &error));
    // 0.05 s at 16 kHz is only 800 samples.
    EXPECT_EQ(transcribe(transcriber, m_env.root() + "/blip.wav", TranscriptionEngine::whisperCpp).error(),
              WhisperCppError::transcriptionFailed);
}

TEST_F(WhisperCppTranscriberTest, DownloadRequestsForUnknownModelsAreCancelledWithoutTouchingFiles)
{
    WhisperCppTranscriber transcriber(options());
    auto &notifications = m_hub;
    // Posts a non-string, a file name rather than an identifier, and the Parakeet identifier.
    notifications.postDownloadWhisperCppModel(QVariant(42)); // not a string: ignored
    notifications.postDownloadWhisperCppModel(QStringLiteral("ggml-small.bin"));
    notifications.postDownloadWhisperCppModel(QStringLiteral("parakeet-tdt-0.6b"));
    // Waits up to 5 s for two cancellations; the exact list below also shows that the non-string
    // post produced none.
    sleepUntil([&] { return m_reporter.cancelled.size() >= 2; }, 5000);
    EXPECT_EQ(m_reporter.cancelled, QStringList({"ggml-small.bin", "parakeet-tdt-0.6b"}));
    EXPECT_TRUE(m_reporter.marked.isEmpty());
    // No files appear; this also holds if the models directory was never created.
    EXPECT_TRUE(QDir(m_models).entryList(QDir::Files).isEmpty());
}

// The build's thread count is a ceiling: on fewer cores whisper.cpp's busy-waiting workers would starve one another,
// and a dictation of seconds would take minutes. Here the process may use one core.
TEST_F(WhisperCppTranscriberTest, RunsNoMoreThreadsThanTheCoresItMayUse)
{
    // Enables info output for the Whisper categories so the thread-count lines reach the capture.
    QLoggingCategory::setFilterRules(QStringLiteral("quillvane.recognition.Whisper*.info=true"));
    QString error;
    const QString speech = m_env.root() + "/speech.wav";
    ASSERT_TRUE(WavWriter::write(speech, TestAudio::speechBurst(1.0, 0.5f, 3), 16000, 1, &error));
    ASSERT_TRUE(QDir().mkpath(m_models));
    ASSERT_TRUE(ModelGenerator::writeWhisperModel(m_models + "/ggml-small.bin",
                                                  ModelGenerator::WhisperModelShape::micro(), 1, &error));
    auto o = options();
    // kThreads is the build's count, and it must exceed 1 for the one-core cap to be observable.
    o.threads = WhisperCppTranscriber::kThreads;
    ASSERT_GT(o.threads, 1);

    // Created outside the pin's scope, so it keeps collecting after the transcriber is destroyed.
    LogCapture log;
    {
        SingleCorePin pin; // the context's executor thread is started under it, and the library's from there
        ASSERT_TRUE(pin.ok());
        WhisperCppTranscriber transcriber(o);
        EXPECT_TRUE(transcribe(transcriber, speech, TranscriptionEngine::whisperCppSmall).hasValue());
    }
    const QStringList messages = log.messages();
    EXPECT_TRUE(messages.contains("[WhisperCppTranscriber] Using 1 CPU threads for transcription"))
        << messages.join('\n').toStdString();
    // The library's line appears exactly once, for the single transcription, and it reports the
    // capped count.
    EXPECT_EQ(messages.filter("[WhisperCpp] Starting transcription with 1 threads").size(), 1)
        << messages.join('\n').toStdString();
}

} // namespace
