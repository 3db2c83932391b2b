#include "Platform/SettingsStore.h"
#include "Recognition/AudioWindows.h"
#include "Recognition/LibraryParakeetBackend.h"
#include "Recognition/ParakeetContext.h"
#include "Recognition/ParakeetTranscriber.h"
#include "Recognition/SileroVadContext.h"
#include "support/ModelGenerator.h"
#include "support/TemporaryEnvironment.h"
#include "support/WavWriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <parakeet.h>

#include <map>

// Our Parakeet wrapper must produce exactly what whisper.cpp's own tools produce for the same model and audio:
// parakeet-cli's text, and whisper-vad-speech-segments' speech segments. The tools read a 32-bit float copy of the
// recording holding the very samples our reader makes of it (each 16-bit value divided by 32767), so both sides
// hear the same numbers.
namespace {

constexpr int kThreads = 2;

struct ToolResult
{
    bool ok = false;
    QByteArray out;
    QByteArray err;
};

ToolResult runTool(const QString &name, const QStringList &arguments)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GGML_NO_BACKTRACE"), QStringLiteral("1"));
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(QUILLVANE_TOOLS_DIR "/") + name, arguments);
    if (!tool.waitForFinished(180000))
        return {false, {}, "timed out"};
    return {tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0, tool.readAllStandardOutput(),
            tool.readAllStandardError()};
}

std::vector<float> speechWithPauses(const std::vector<double> &pattern, quint32 seed)
{
    // Alternating silence and speech durations, starting with silence.
    std::vector<float> audio;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const std::vector<float> part =
            i % 2 == 0 ? TestAudio::silence(pattern[i]) : TestAudio::speechBurst(pattern[i], 0.5f, seed + quint32(i));
        audio.insert(audio.end(), part.begin(), part.end());
    }
    return audio;
}

class ParakeetReferenceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        QDir().mkpath(s_dir->path() + "/parakeet");
        QDir().mkpath(s_dir->path() + "/vad");
        QString error;
        // Words of one or more pieces: three letters that continue words, four pieces that start them.
        ModelGenerator::ParakeetModelShape shape = ModelGenerator::ParakeetModelShape::micro();
        shape.nLetterTokens = 3;
        ASSERT_TRUE(ModelGenerator::writeParakeetModel(recognizerPath(), shape, 1, &error)) << error.toStdString();
        ASSERT_TRUE(ModelGenerator::writeVadModel(detectorPath(), ModelGenerator::VadModelShape::energy(), 1, &error))
            << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static QString recognizerPath()
    {
        return s_dir->path() + "/parakeet/" +
               ModelCatalogue::find(QString::fromLatin1(ModelCatalogue::kParakeetIdentifier))->fileName;
    }
    static QString detectorPath()
    {
        return s_dir->path() + "/vad/" +
               ModelCatalogue::find(QString::fromLatin1(ModelCatalogue::kVoiceActivityIdentifier))->fileName;
    }

    std::unique_ptr<ParakeetTranscriber> makeTranscriber()
    {
        LibraryParakeetBackend::Options options;
        options.recognizerDirectory = s_dir->path() + "/parakeet";
        options.detectorDirectory = s_dir->path() + "/vad";
        options.modelHost = QUrl(QStringLiteral("http://127.0.0.1:9")); // never asked: the files are there
        options.recognizerThreads = kThreads;
        options.detectorThreads = LibraryParakeetBackend::kDetectorThreads;
        return std::make_unique<ParakeetTranscriber>(std::make_unique<LibraryParakeetBackend>(options), m_settings,
                                                     ParakeetTranscriber::Options{});
    }

    // The recording as the recorder writes it, and the float copy the tools read.
    QString writeRecording(const std::vector<float> &audio, QString *floatCopy)
    {
        const QString wav = m_env.root() + QStringLiteral("/speech-%1.wav").arg(++m_files);
        QString error;
        EXPECT_TRUE(WavWriter::write(wav, audio, 16000, 1, &error)) << error.toStdString();
        const Result<std::vector<float>, ParakeetError> heard = ParakeetTranscriber::loadAudioSamples(wav);
        EXPECT_TRUE(heard.hasValue());
        *floatCopy = wav + ".f32.wav";
        EXPECT_TRUE(WavWriter::writeFloat(*floatCopy, heard.value()));
        return wav;
    }

    static QString cliText(const QString &floatWav, const QString &base)
    {
        const ToolResult cli =
            runTool(QStringLiteral("parakeet-cli"), {"-m", recognizerPath(), "-f", floatWav, "-t",
                                                     QString::number(kThreads), "-ng", "-np", "-otxt", "-of", base});
        EXPECT_TRUE(cli.ok) << cli.err.toStdString();
        QFile txt(base + ".txt");
        EXPECT_TRUE(txt.open(QIODevice::ReadOnly));
        // The tool ends every segment with a line feed; we join segments with nothing.
        return QString::fromUtf8(txt.readAll().replace('\n', ""));
    }

    static inline QTemporaryDir *s_dir = nullptr;
    TemporaryEnvironment m_env;
    SettingsStore m_settings{m_env.configHome() + "/settings.conf"};
    int m_files = 0;
};

// The model's audio context: 3200 frames of 10 ms, which take up to this many samples in one run.
constexpr size_t kContextSamples = 3200 * 160 - 1;

TEST_F(ParakeetReferenceTest, TextEqualsParakeetCli)
{
    const struct
    {
        const char *name;
        std::vector<double> pattern;
        size_t samples; // cut to this length; 0: as it is
    } cases[] = {
        {"5 s", {0.5, 2.0, 0.5, 1.5, 0.5}, 0},
        // The longest the model takes in one run: still exactly the tool's one run.
        {"just under the model's audio context (32 s)", {0.5, 10.0, 1.0, 12.0, 1.0, 10.0, 0.5}, kContextSamples},
    };
    m_settings.setValue(SettingsStore::nameOf(SettingsKeys::isVADEnabled), false);
    const auto transcriber = makeTranscriber();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString floatWav;
        std::vector<float> audio = speechWithPauses(c.pattern, 11);
        if (c.samples)
            audio.resize(c.samples);
        const QString wav = writeRecording(audio, &floatWav);
        const Result<QString, ParakeetError> ours = transcriber->transcribe(wav).result();
        ASSERT_TRUE(ours.hasValue()) << ours.error()->description.toStdString();
        const QString expected = cliText(floatWav, wav + ".cli");
        EXPECT_FALSE(expected.trimmed().isEmpty()) << "a random model still emits tokens";
        EXPECT_EQ(ours.value(), expected);
    }
}

// What parakeet-cli heard in a recording, from the tokens it printed: each piece (its token, its end in samples,
// whether it starts a word), and the vocabulary's piece for each token.
struct CliPieces
{
    std::vector<AudioWindows::Piece> pieces;
    std::map<int, QByteArray> vocabulary;
};

CliPieces cliPieces(const QByteArray &printed)
{
    static const QRegularExpression token(
        QStringLiteral(R"re(id=\s*(\d+) .* t1=\s*(\d+) word_start=(true|false) "(.*)"$)re"));
    CliPieces heard;
    for (const QByteArray &line : printed.split('\n')) {
        const QRegularExpressionMatch m = token.match(QString::fromUtf8(line));
        if (!m.hasMatch())
            continue;
        const int id = m.captured(1).toInt();
        // Times in spectrogram frames of one hop each.
        heard.pieces.push_back(
            {id, size_t(m.captured(2).toULongLong()) * PARAKEET_HOP_LENGTH, m.captured(3) == QLatin1String("true")});
        heard.vocabulary[id] = m.captured(4).toUtf8();
    }
    return heard;
}

// Longer than the model's context, the recording is recognised in windows: where each is cut and what it keeps
// follow from what parakeet-cli hears in each window's own audio, and the text is the pieces kept, written as the
// tool writes those of one run.
TEST_F(ParakeetReferenceTest, LongerThanTheContextEachWindowIsWhatParakeetCliMakesOfIt)
{
    m_settings.setValue(SettingsStore::nameOf(SettingsKeys::isVADEnabled), false);
    const auto transcriber = makeTranscriber();
    QString floatWav;
    const QString wav =
        writeRecording(speechWithPauses({0.5, 10.0, 1.0, 12.0, 1.0, 10.0, 0.8, 9.0, 1.2, 11.0, 0.5}, 11), &floatWav);
    const Result<QString, ParakeetError> ours = transcriber->transcribe(wav).result();
    ASSERT_TRUE(ours.hasValue()) << ours.error()->description.toStdString();

    const std::vector<float> heard = ParakeetTranscriber::loadAudioSamples(wav).value();
    std::map<int, QByteArray> vocabulary;
    std::vector<AudioWindows::Window> windows;
    const auto cli = [&](AudioWindows::Window window) -> Result<std::vector<AudioWindows::Piece>, ParakeetError> {
        windows.push_back(window);
        const QString windowWav = m_env.root() + QStringLiteral("/window-%1.f32.wav").arg(window.begin);
        EXPECT_TRUE(
            WavWriter::writeFloat(windowWav, std::span(heard).subspan(window.begin, window.end - window.begin)));
        const ToolResult run =
            runTool(QStringLiteral("parakeet-cli"),
                    {"-m", recognizerPath(), "-f", windowWav, "-t", QString::number(kThreads), "-ng", "-np", "-ps"});
        EXPECT_TRUE(run.ok) << run.err.toStdString();
        CliPieces pieces = cliPieces(run.err);
        vocabulary.merge(pieces.vocabulary);
        return pieces.pieces;
    };
    const Result<std::vector<AudioWindows::Piece>, ParakeetError> kept =
        AudioWindows::recognise(heard, kContextSamples, size_t(ParakeetContext::kMinimumSamples), {}, cli);
    ASSERT_TRUE(kept.hasValue());
    ASSERT_GE(windows.size(), 2u);
    EXPECT_LT(windows[1].begin, windows[0].end) << "the first window is cut where the recogniser ended a word";

    QByteArray expected;
    for (const AudioWindows::Piece &piece : kept.value()) {
        const QByteArray &text = vocabulary.at(piece.token);
        const int length = parakeet_token_to_text(text.constData(), expected.isEmpty(), nullptr, 0);
        std::string written(size_t(length) + 1, '\0');
        parakeet_token_to_text(text.constData(), expected.isEmpty(), written.data(), int(written.size()));
        expected.append(written.data(), length);
    }
    EXPECT_TRUE(expected.contains(' ')) << "words of pieces that start them";
    EXPECT_EQ(ours.value().toStdString(), expected.toStdString());
}

TEST_F(ParakeetReferenceTest, WithSilenceRemovedTheRecogniserHearsTheJoinedSpeech)
{
    // 14 s with three bursts: what parakeet-cli makes of the speech our detector found is what we return.
    const std::vector<float> audio = speechWithPauses({1.0, 3.0, 2.0, 2.5, 3.0, 1.5, 1.0}, 21);
    QString floatWav;
    const QString wav = writeRecording(audio, &floatWav);
    const auto transcriber = makeTranscriber();
    const Result<QString, ParakeetError> ours = transcriber->transcribe(wav).result();
    ASSERT_TRUE(ours.hasValue()) << ours.error()->description.toStdString();
    ASSERT_TRUE(transcriber->voiceActivityDetector());

    const std::vector<float> heard = ParakeetTranscriber::loadAudioSamples(wav).value();
    const Result<std::vector<SpeechSegment>, ParakeetError> segments =
        transcriber->voiceActivityDetector()->segments(heard);
    ASSERT_TRUE(segments.hasValue());
    ASSERT_EQ(segments.value().size(), 3u);
    const std::vector<float> speech = ParakeetTranscriber::joinSegments(heard, segments.value());
    ASSERT_LT(speech.size(), heard.size() * 3 / 4);
    const QString speechWav = m_env.root() + "/joined.f32.wav";
    ASSERT_TRUE(WavWriter::writeFloat(speechWav, speech));
    EXPECT_EQ(ours.value(), cliText(speechWav, m_env.root() + "/joined"));
}

TEST_F(ParakeetReferenceTest, SegmentsEqualTheLibrarysVadTool)
{
    // The tool cannot set the minimum silence (its option sets the minimum speech), so both use its 100 ms here;
    // everything else is as the application sets it.
    SileroVadContext::Parameters parameters;
    parameters.minimumSilenceMs = 100;
    Result<std::shared_ptr<SileroVadContext>, ParakeetError> detector =
        SileroVadContext::load(detectorPath(), LibraryParakeetBackend::kDetectorThreads, parameters);
    ASSERT_TRUE(detector.hasValue());

    const struct
    {
        const char *name;
        std::vector<double> pattern;
    } cases[] = {
        {"bursts and pauses", {1.0, 2.0, 0.6, 1.0, 1.5, 3.0, 0.3, 0.5, 2.0}},
        {"speech longer than 14 s is split", {1.0, 16.0, 2.0, 1.0, 1.0}},
        {"silence only", {12.0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString floatWav;
        const QString wav = writeRecording(speechWithPauses(c.pattern, 31), &floatWav);
        const Result<std::vector<SpeechSegment>, ParakeetError> ours =
            detector.value()->segments(ParakeetTranscriber::loadAudioSamples(wav).value());
        ASSERT_TRUE(ours.hasValue());

        const ToolResult tool = runTool(QStringLiteral("whisper-vad-speech-segments"),
                                        {"-f", floatWav, "-vm", detectorPath(), "-t",
                                         QString::number(LibraryParakeetBackend::kDetectorThreads), "-vt", "0.7",
                                         "-vsd", "150", "-vmsd", "14", "-vp", "100", "-np"});
        ASSERT_TRUE(tool.ok) << tool.err.toStdString();
        const QRegularExpression line(QStringLiteral("Speech segment \\d+: start = ([0-9.]+), end = ([0-9.]+)"));
        std::vector<SpeechSegment> expected;
        for (auto it = line.globalMatch(QString::fromUtf8(tool.out)); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            expected.push_back({m.captured(1).toFloat(), m.captured(2).toFloat()});
        }
        ASSERT_TRUE(tool.out.contains(QByteArray("Detected ") + QByteArray::number(qsizetype(expected.size())) +
                                      " speech segments"))
            << tool.out.toStdString();
        if (QByteArray(c.name) != "silence only") {
            EXPECT_GE(expected.size(), 2u);
        }
        // The tool prints centiseconds with two decimals; the library's are whole numbers.
        EXPECT_EQ(ours.value(), expected);
    }
}

} // namespace
