#include "Recognition/EngineThreadCount.h"
#include "support/ModelGenerator.h"
#include "support/TemporaryEnvironment.h"
#include "support/WavWriter.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Each generated model must load and run in whisper.cpp's own command-line tools, built with the project: that is
// the proof the files are what the library expects, independent of our own wrappers.
namespace {

struct ToolRun
{
    bool finished = false; // exited normally (no crash, no timeout)
    int exitCode = -1;
    QString out;
    QString err;
};

ToolRun runTool(const QString &tool, const QStringList &args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GGML_NO_BACKTRACE"), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QUILLVANE_TOOLS_DIR "/") + tool, args);
    ToolRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
    } else {
        run.finished = process.exitStatus() == QProcess::NormalExit;
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Every probability the tool printed, as text, so "nan" or "inf" shows up as a failure rather than being lost.
QStringList probabilities(const QString &text, const QString &pattern)
{
    QStringList out;
    for (const auto &match : QRegularExpression(pattern).globalMatch(text))
        out << match.captured(1);
    return out;
}

void expectProbabilities(const QStringList &values)
{
    ASSERT_FALSE(values.isEmpty()) << "no token probabilities printed";
    for (const QString &value : values) {
        bool ok = false;
        const double p = value.toDouble(&ok);
        EXPECT_TRUE(ok && std::isfinite(p) && p >= 0.0 && p <= 1.0) << "token probability " << value.toStdString();
    }
}

struct Burst
{
    double start, end; // seconds
};

// Two voiced bursts with silence around and between them: 3.35 s in all.
const std::vector<Burst> kBursts = {{0.5, 1.3}, {2.05, 2.85}};

std::vector<float> burstsWithGaps()
{
    return TestAudio::concat({TestAudio::silence(0.5), TestAudio::speechBurst(0.8, 0.5f, 1), TestAudio::silence(0.75),
                              TestAudio::speechBurst(0.8, 0.5f, 2), TestAudio::silence(0.5)});
}

class GeneratedModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(WavWriter::write(m_speech, burstsWithGaps(), 16000, 1, &error)) << error.toStdString();
        ASSERT_TRUE(WavWriter::write(m_silence, TestAudio::silence(3.0), 16000, 1, &error)) << error.toStdString();
    }

    QString generate(const QString &kind)
    {
        const QString path = m_env.root() + "/" + kind + ".bin";
        QString error;
        EXPECT_TRUE(ModelGenerator::writeModel(kind, path, 1, &error)) << error.toStdString();
        return path;
    }

    TemporaryEnvironment m_env;
    const QString m_speech = m_env.root() + "/speech.wav";
    const QString m_silence = m_env.root() + "/silence.wav";
};

struct RunCase
{
    const char *kind;
    int threads; // tiny graphs run fastest on one thread; more only pays off at real sizes
};

class GeneratedModelRunsTest : public GeneratedModelTest, public ::testing::WithParamInterface<RunCase>
{
};

TEST_P(GeneratedModelRunsTest, LoadsAndRunsInTheReferenceTool)
{
    const QString kind = QString::fromLatin1(GetParam().kind);
    // Never more than the cores this test may use: the tools' workers busy-wait for one another.
    const QString threads = QString::number(engineThreadCount(GetParam().threads));
    const QString model = generate(kind);

    if (kind.startsWith(QLatin1String("whisper"))) {
        // Greedy, no timestamps, no temperature fallback: a random model then always prints its (garbage) text.
        const QString base = m_env.root() + "/" + kind;
        const ToolRun run = runTool("whisper-cli", {"-m", model, "-f", m_speech, "-nt", "-nf", "-bs", "1", "-bo", "1",
                                                    "-t", threads, "-np", "-ojf", "-of", base});
        ASSERT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
        EXPECT_FALSE(run.out.trimmed().isEmpty()) << "no text decoded";
        QFile json(base + ".json");
        ASSERT_TRUE(json.open(QIODevice::ReadOnly));
        expectProbabilities(probabilities(QString::fromUtf8(json.readAll()), QStringLiteral(R"("p": ([^,}\s]+))")));
    } else if (kind.startsWith(QLatin1String("parakeet"))) {
        // parakeet-cli exits 0 even when transcription fails, so success shows in the segment report.
        const ToolRun run = runTool("parakeet-cli", {"-m", model, "-f", m_speech, "-t", threads, "-ng", "-ps"});
        ASSERT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(QLatin1String("error"))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String("Segments (1):"))) << run.err.toStdString();
        EXPECT_FALSE(run.out.trimmed().isEmpty()) << "no text decoded";
        expectProbabilities(probabilities(run.err, QStringLiteral(R"( p=(\S+))")));
    } else {
        const ToolRun run =
            runTool("whisper-vad-speech-segments", {"-vm", model, "-f", m_speech, "-t", threads, "-np"});
        ASSERT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(QRegularExpression(QStringLiteral(R"(Detected \d+ speech segments)"))))
            << run.out.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, GeneratedModelRunsTest,
                         ::testing::Values(RunCase{"whisper-micro", 1}, RunCase{"whisper-tiny", 4},
                                           RunCase{"parakeet-micro", 1}, RunCase{"parakeet-real", 1},
                                           RunCase{"vad-random", 1}, RunCase{"vad-energy", 1}),
                         [](const auto &info) {
                             return QString::fromLatin1(info.param.kind).replace('-', '_').toStdString();
                         });

TEST_F(GeneratedModelTest, EnergyVadFindsOneSegmentPerBurstAndNoneInSilence)
{
    const QString model = generate(QStringLiteral("vad-energy"));
    const struct
    {
        QString audio;
        std::vector<Burst> bursts;
    } cases[] = {{m_speech, kBursts}, {m_silence, {}}};

    for (const auto &c : cases) {
        SCOPED_TRACE(c.audio.toStdString());
        const ToolRun run = runTool("whisper-vad-speech-segments", {"-vm", model, "-f", c.audio, "-t", "1", "-np"});
        ASSERT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();

        // Times are printed in centiseconds. Edges may move by the 30 ms padding plus one 32 ms window.
        std::vector<Burst> found;
        static const QRegularExpression segment(QStringLiteral(R"(start = ([\d.]+), end = ([\d.]+))"));
        for (const auto &match : segment.globalMatch(run.out))
            found.push_back({match.captured(1).toDouble() / 100.0, match.captured(2).toDouble() / 100.0});
        ASSERT_EQ(found.size(), c.bursts.size()) << run.out.toStdString();
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_NEAR(found[i].start, c.bursts[i].start, 0.1) << "segment " << i;
            EXPECT_NEAR(found[i].end, c.bursts[i].end, 0.1) << "segment " << i;
        }
    }
}

} // namespace
