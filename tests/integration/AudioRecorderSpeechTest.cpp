#include "Dictation/AudioRecorder.h"
#include "Platform/linux/QtAudioCapture.h"
#include "support/TemporaryEnvironment.h"

#include <QAudioDevice>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

// Records with the real Qt backend from the test desktop's virtual microphone while espeak-ng's speech is played
// into the speaker it listens to. Run inside scripts/test-desktop.sh: without the audio server or the microphone
// these tests fail, they do not skip.
namespace {

QString speakerName()
{
    return qEnvironmentVariable("QUILLVANE_TEST_SPEAKER", QStringLiteral("spk"));
}

QByteArray micName()
{
    return qEnvironmentVariable("QUILLVANE_TEST_MIC", QStringLiteral("mic")).toUtf8();
}

struct ToolRun
{
    bool ok = false;
    QString out;
    QString err;
};

ToolRun runTool(const QString &tool, const QStringList &args, int timeoutMs = 30000)
{
    QProcess process;
    process.start(tool, args);
    ToolRun run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("%1 did not finish: %2").arg(tool, process.errorString());
        return run;
    }
    run.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    run.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    run.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return run;
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

// The samples of a 16-bit mono WAV file, found by walking its chunks (sox's header need not be 44 bytes).
std::vector<double> wavSamples(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    qsizetype offset = 12;
    while (offset + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(offset, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + offset + 4);
        if (id == "data") {
            std::vector<double> samples;
            const qsizetype end = std::min<qsizetype>(bytes.size(), offset + 8 + size);
            for (qsizetype i = offset + 8; i + 1 < end; i += 2)
                samples.push_back(qFromLittleEndian<qint16>(bytes.constData() + i));
            return samples;
        }
        offset += 8 + size + (size & 1);
    }
    return {};
}

double rms(const std::vector<double> &samples)
{
    double sum = 0;
    for (double s : samples)
        sum += s * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size()));
}

// Normalised cross-correlation of the source against the recording, over the overlap, at the lag where it is best.
// Lags leaving less than 80% of the source in the recording are not considered.
double bestCorrelation(const std::vector<double> &source, const std::vector<double> &recording)
{
    auto correlationAt = [](const std::vector<double> &a, const std::vector<double> &b, qsizetype lag) {
        double ab = 0, aa = 0, bb = 0;
        const qsizetype first = std::max<qsizetype>(0, -lag);
        const qsizetype last = std::min<qsizetype>(qsizetype(a.size()), qsizetype(b.size()) - lag);
        for (qsizetype i = first; i < last; ++i) {
            ab += a[i] * b[i + lag];
            aa += a[i] * a[i];
            bb += b[i + lag] * b[i + lag];
        }
        return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
    };
    auto lagRange = [](qsizetype sourceSize, qsizetype recordingSize) {
        const qsizetype slack = sourceSize / 5;
        return std::pair(-slack, recordingSize - sourceSize + slack);
    };
    // A coarse search on both signals averaged over 4 samples, then every lag around the best one.
    constexpr int kStep = 4;
    auto decimate = [](const std::vector<double> &samples) {
        std::vector<double> out(samples.size() / kStep);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = (samples[kStep * i] + samples[kStep * i + 1] + samples[kStep * i + 2] + samples[kStep * i + 3]);
        return out;
    };
    const std::vector<double> coarseSource = decimate(source);
    const std::vector<double> coarseRecording = decimate(recording);
    const auto [coarseFirst, coarseLast] = lagRange(coarseSource.size(), coarseRecording.size());
    qsizetype coarseBest = 0;
    double coarseBestValue = -2;
    for (qsizetype lag = coarseFirst; lag <= coarseLast; ++lag) {
        const double value = correlationAt(coarseSource, coarseRecording, lag);
        if (value > coarseBestValue) {
            coarseBestValue = value;
            coarseBest = lag;
        }
    }
    const auto [first, last] = lagRange(source.size(), recording.size());
    double best = -2;
    for (qsizetype lag = std::max(first, coarseBest * kStep - 2 * kStep);
         lag <= std::min(last, coarseBest * kStep + 2 * kStep); ++lag)
        best = std::max(best, correlationAt(source, recording, lag));
    return best;
}

// The system capture, counting what it hands over so the test knows when the played speech has arrived.
class CountingCapture : public AudioCapture
{
public:
    CountingCapture(std::unique_ptr<AudioCapture> inner, qint64 *delivered)
        : m_inner(std::move(inner))
        , m_delivered(delivered)
    {
    }
    bool start(SampleHandler handler) override
    {
        return m_inner->start([this, handler = std::move(handler)](std::span<const qint16> samples) {
            *m_delivered += qint64(samples.size());
            handler(samples);
        });
    }
    void stop() override { m_inner->stop(); }
    QByteArray deviceId() const override { return m_inner->deviceId(); }
    QString deviceDescription() const override { return m_inner->deviceDescription(); }
    QString errorString() const override { return m_inner->errorString(); }

private:
    std::unique_ptr<AudioCapture> m_inner;
    qint64 *m_delivered;
};

class AudioRecorderSpeechTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QStringList inputs;
        for (const QAudioDevice &device : QMediaDevices::audioInputs())
            inputs << QString::fromUtf8(device.id());
        ASSERT_TRUE(inputs.contains(QString::fromUtf8(micName())))
            << "no audio input \"" << micName().toStdString() << "\" (inputs: " << inputs.join(", ").toStdString()
            << "): these tests need the audio server of scripts/test-desktop.sh";
        for (const char *tool : {"espeak-ng", "sox", "soxi", "paplay"})
            ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is missing";
        env.setEnv("QUILLVANE_AUDIO_INPUT", micName());
    }

    TemporaryEnvironment env;
};

TEST_F(AudioRecorderSpeechTest, RecordsSpeechPlayedIntoTheMicrophone)
{
    const QString spoken = env.root() + "/spoken.wav";
    const QString speech = env.root() + "/speech.wav";
    ToolRun run = runTool("espeak-ng", {"-w", spoken, "Please record this short sentence for the dictation test."});
    ASSERT_TRUE(run.ok) << run.err.toStdString();
    run = runTool("sox", {spoken, "-r", "16000", "-c", "1", "-b", "16", speech});
    ASSERT_TRUE(run.ok) << run.err.toStdString();
    const std::vector<double> source = wavSamples(speech);
    ASSERT_GT(source.size(), 16000u);

    qint64 delivered = 0;
    QByteArray deviceId;
    AudioRecorder recorder([&]() -> std::unique_ptr<AudioCapture> {
        auto capture = std::make_unique<CountingCapture>(AudioRecorder::systemCaptureFactory()(), &delivered);
        deviceId = capture->deviceId();
        return capture;
    });
    AudioMeter loudest;
    QObject::connect(&recorder, &AudioRecorder::audioMeterChanged, [&](const AudioMeter &meter) {
        loudest.averagePower = std::max(loudest.averagePower, meter.averagePower);
        loudest.peakPower = std::max(loudest.peakPower, meter.peakPower);
    });

    std::vector<bool> completions;
    recorder.startRecording([&](bool started) { completions.push_back(started); });
    ASSERT_EQ(completions, std::vector<bool>{true}) << recorder.lastError().toStdString();
    EXPECT_EQ(deviceId, micName());

    QProcess player;
    QSignalSpy played(&player, &QProcess::finished);
    // A 20 ms playback buffer underruns when the machine is busy (other tests run beside this one), and every
    // underrun shifts the rest of the speech; 200 ms does not, and still loses nothing at the start.
    player.start("paplay", {"--latency-msec=200", "--device=" + speakerName(), speech});
    ASSERT_TRUE(played.wait(30000)) << "paplay did not finish";
    ASSERT_EQ(player.exitCode(), 0) << player.readAllStandardError().toStdString();
    // Everything played has reached the input once as many samples as the speech has arrived, plus the delivery
    // delay; when the very start of the stream was lost, the deadline ends the wait instead.
    waitUntil([&] { return delivered >= qint64(source.size()) + 16000 / 4; }, 1500);
    recorder.stopRecording();

    const QString path = recorder.audioFileURL().toLocalFile();
    EXPECT_EQ(QFileInfo(path).absolutePath(), recorder.recordingsDirectory());
    EXPECT_GT(loudest.averagePower, 0.0);
    EXPECT_GT(loudest.peakPower, 0.0);
    EXPECT_EQ(recorder.audioMeter(), AudioMeter{});

    // The header, as an independent reader sees it.
    const struct
    {
        const char *option;
        QString expected;
    } header[] = {{"-t", "wav"}, {"-r", "16000"}, {"-c", "1"}, {"-b", "16"}, {"-e", "Signed Integer PCM"}};
    for (const auto &field : header) {
        run = runTool("soxi", {field.option, path});
        ASSERT_TRUE(run.ok) << run.err.toStdString();
        EXPECT_EQ(run.out, field.expected) << "soxi " << field.option;
    }
    run = runTool("soxi", {"-s", path});
    ASSERT_TRUE(run.ok) << run.err.toStdString();
    const qint64 fileSize = QFileInfo(path).size();
    EXPECT_EQ(run.out.toLongLong(), (fileSize - 44) / 2);
    EXPECT_EQ((fileSize - 44) / 2, delivered);

    // The speech itself: what follows the 44 header bytes, as the recognisers read it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    std::vector<double> recording;
    for (qsizetype i = 44; i + 1 < bytes.size(); i += 2)
        recording.push_back(qFromLittleEndian<qint16>(bytes.constData() + i));
    ASSERT_GE(recording.size(), source.size() * 4 / 5);
    const double recordedLevel = 20 * std::log10(rms(recording) / 32768.0);
    EXPECT_GT(recordedLevel, -40.0);
    const double correlation = bestCorrelation(source, recording);
    EXPECT_GE(correlation, 0.9);
    RecordProperty("recordedSeconds", std::to_string(recording.size() / 16000.0));
    RecordProperty("speechSeconds", std::to_string(source.size() / 16000.0));
    RecordProperty("recordedDbfs", std::to_string(recordedLevel));
    RecordProperty("correlation", std::to_string(correlation));
}

TEST_F(AudioRecorderSpeechTest, InputIsChosenByIdAndAMissingOneFailsTheStart)
{
    // The test desktop's microphone is its only input and the server's default source.
    env.setEnv("QUILLVANE_AUDIO_INPUT", "");
    EXPECT_EQ(QtAudioCapture().deviceId(), micName());
    env.setEnv("QUILLVANE_AUDIO_INPUT", micName());
    EXPECT_EQ(QtAudioCapture().deviceId(), micName());

    env.setEnv("QUILLVANE_AUDIO_INPUT", "no-such-input");
    AudioRecorder recorder;
    std::vector<bool> completions;
    recorder.startRecording([&](bool started) { completions.push_back(started); });
    EXPECT_EQ(completions, std::vector<bool>{false});
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(recorder.lastError().contains("no-such-input")) << recorder.lastError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(recorder.audioFileURL().toLocalFile()));
}

// Qt's own default input ignores the server's choice, which matters as soon as there is more than one input.
TEST_F(AudioRecorderSpeechTest, WithSeveralInputsTheServersDefaultSourceIsUsed)
{
    env.setEnv("QUILLVANE_AUDIO_INPUT", "");
    const ToolRun loaded = runTool("pactl", {"load-module", "module-null-source", "source_name=qv_second_input"});
    ASSERT_TRUE(loaded.ok) << loaded.err.toStdString();
    // The desktop is shared with the tests that follow: put it back as it was, whatever happens here.
    const auto restore = qScopeGuard([&] {
        runTool("pactl", {"unload-module", loaded.out});
        runTool("pactl", {"set-default-source", QString::fromUtf8(micName())});
    });
    ASSERT_TRUE(waitUntil(
        [] {
            const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
            return std::any_of(inputs.begin(), inputs.end(),
                               [](const QAudioDevice &device) { return device.id() == "qv_second_input"; });
        },
        5000));

    for (const QByteArray &source : {QByteArray("qv_second_input"), micName()}) {
        ASSERT_TRUE(runTool("pactl", {"set-default-source", QString::fromUtf8(source)}).ok);
        EXPECT_EQ(QtAudioCapture().deviceId(), source);
    }
}

} // namespace
