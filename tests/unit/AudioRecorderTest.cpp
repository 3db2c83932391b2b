#include "Dictation/AudioRecorder.h"
#include "Platform/AppFolder.h"
#include "support/FakeAudioCapture.h"
#include "support/FakeTimers.h"
#include "support/FullDiskWrites.h"
#include "support/LogCapture.h"
#include "support/TemporaryEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <sys/resource.h>

namespace {

using namespace std::chrono_literals;

// The recorder reads its meter this often.
constexpr std::chrono::milliseconds kMeterInterval = 33ms;

// Read back by offsets, the way the recogniser tools read it, not through the recorder's own code.
struct WavFile
{
    QByteArray riff, wave, fmt, data;
    quint32 riffSize = 0, fmtSize = 0, sampleRate = 0, byteRate = 0, dataSize = 0;
    quint16 formatTag = 0, channels = 0, blockAlign = 0, bitsPerSample = 0;
    qint64 fileSize = 0;
    std::vector<qint16> samples; // everything after the 44 bytes
};

std::optional<WavFile> readWav(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 44)
        return std::nullopt;
    auto u16 = [&](int offset) { return qFromLittleEndian<quint16>(bytes.constData() + offset); };
    auto u32 = [&](int offset) { return qFromLittleEndian<quint32>(bytes.constData() + offset); };
    WavFile wav;
    wav.riff = bytes.mid(0, 4);
    wav.riffSize = u32(4);
    wav.wave = bytes.mid(8, 4);
    wav.fmt = bytes.mid(12, 4);
    wav.fmtSize = u32(16);
    wav.formatTag = u16(20);
    wav.channels = u16(22);
    wav.sampleRate = u32(24);
    wav.byteRate = u32(28);
    wav.blockAlign = u16(32);
    wav.bitsPerSample = u16(34);
    wav.data = bytes.mid(36, 4);
    wav.dataSize = u32(40);
    wav.fileSize = bytes.size();
    for (qsizetype offset = 44; offset + 1 < bytes.size(); offset += 2)
        wav.samples.push_back(qFromLittleEndian<qint16>(bytes.constData() + offset));
    return wav;
}

void expectCompleteRecording(const QString &path, const std::vector<qint16> &expectedSamples)
{
    SCOPED_TRACE(path.toStdString());
    const std::optional<WavFile> wav = readWav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->riff, "RIFF");
    EXPECT_EQ(wav->wave, "WAVE");
    EXPECT_EQ(wav->fmt, "fmt ");
    EXPECT_EQ(wav->fmtSize, 16u);
    EXPECT_EQ(wav->formatTag, 1);
    EXPECT_EQ(wav->channels, 1);
    EXPECT_EQ(wav->sampleRate, 16000u);
    EXPECT_EQ(wav->byteRate, 32000u);
    EXPECT_EQ(wav->blockAlign, 2);
    EXPECT_EQ(wav->bitsPerSample, 16);
    EXPECT_EQ(wav->data, "data");
    EXPECT_EQ(wav->dataSize, expectedSamples.size() * 2);
    EXPECT_EQ(wav->riffSize, 36 + expectedSamples.size() * 2);
    EXPECT_EQ(wav->fileSize, qint64(44 + expectedSamples.size() * 2));
    EXPECT_EQ(wav->samples, expectedSamples);
}

std::vector<qint16> constant(qint16 value, int count)
{
    return std::vector<qint16>(count, value);
}

std::vector<qint16> sine(double amplitude, double frequency, int count)
{
    std::vector<qint16> samples(count);
    for (int i = 0; i < count; ++i) {
        const double value = amplitude * std::sin(2 * std::numbers::pi * frequency * i / 16000.0);
        samples[i] = qint16(std::clamp<long>(std::lround(value), -32768, 32767));
    }
    return samples;
}

std::vector<qint16> square(int count)
{
    std::vector<qint16> samples(count);
    for (int i = 0; i < count; ++i)
        samples[i] = i % 32 < 16 ? 32767 : -32768;
    return samples;
}

std::vector<qint16> ramp(int count, int start = 0)
{
    std::vector<qint16> samples(count);
    for (int i = 0; i < count; ++i)
        samples[i] = qint16((start + i * 37) % 30000 - 15000);
    return samples;
}

std::vector<qint16> operator+(std::vector<qint16> a, const std::vector<qint16> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// While it lives, the files this process writes can grow only this far, as under a quota: a write that crosses the
// limit is cut short there and the next one fails with EFBIG (the signal that comes with it is ignored).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes)
    {
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limit = m_previous;
        limit.rlim_cur = rlim_t(bytes);
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0) << std::strerror(errno);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
};

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

class AudioRecorderTest : public ::testing::Test
{
protected:
    // Every completion the start called, in order.
    std::vector<bool> start()
    {
        std::vector<bool> calls;
        recorder.startRecording([&calls](bool started) { calls.push_back(started); });
        return calls;
    }
    QString filePath() const { return recorder.audioFileURL().toLocalFile(); }

    TemporaryEnvironment env;
    FakeAudioInput input;
    FakeTimers timers;
    AudioRecorder recorder{timers, input.factory()};
};

TEST(AudioMeterTest, LevelIsLinearFromMinusSixtyToZeroDecibels)
{
    const struct
    {
        double decibels;
        double level;
    } cases[] = {
        {-80.0, 0.0},
        {-60.0001, 0.0},
        {-60.0, 0.0},
        {-30.0, 0.5},
        {-0.5, double((-0.5f + 60.0f) / 60.0f)}, // computed in float, as the meter does
        {0.0, 1.0},
        {3.0, 1.0},
        {-INFINITY, 0.0},
        {NAN, 0.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.decibels);
        EXPECT_EQ(AudioMeter::level(c.decibels), c.level);
    }
    EXPECT_NEAR(AudioMeter::level(-0.5), 0.99167, 1e-5);
    EXPECT_EQ(AudioMeter{}, (AudioMeter{0.0, 0.0}));
    EXPECT_NE((AudioMeter{0.5, 0.7}), (AudioMeter{0.5, 0.6}));
}

TEST_F(AudioRecorderTest, FirstStartCreatesTheRecordingsFolderWithItsParent)
{
    EXPECT_EQ(recorder.recordingsDirectory(), AppFolder::recordingsPath());
    EXPECT_TRUE(recorder.audioFileURL().isEmpty());
    ASSERT_FALSE(QFileInfo::exists(AppFolder::path()));

    EXPECT_EQ(start(), std::vector<bool>{true});
    EXPECT_TRUE(QFileInfo(recorder.recordingsDirectory()).isDir());
    EXPECT_TRUE(recorder.isRecording());
    const QFileInfo file(filePath());
    EXPECT_TRUE(file.isFile());
    EXPECT_EQ(file.absolutePath(), recorder.recordingsDirectory());
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.wav$")
                    .match(file.fileName())
                    .hasMatch())
        << file.fileName().toStdString();
}

// Also with a backend that still delivers to stopped captures: a late block must not reach the next file.
TEST_F(AudioRecorderTest, EachStartRecordsIntoItsOwnFileAndFinishesTheRunningOne)
{
    input.setDeliversAfterStop(true);
    const std::vector<qint16> first = ramp(500);
    const std::vector<qint16> second = constant(-2000, 300);

    ASSERT_EQ(start(), std::vector<bool>{true});
    const QString firstPath = filePath();
    input.feed(first);
    ASSERT_EQ(start(), std::vector<bool>{true});
    const QString secondPath = filePath();
    input.feed(second);
    recorder.stopRecording();

    EXPECT_NE(firstPath, secondPath);
    EXPECT_EQ(QFileInfo(firstPath).absolutePath(), QFileInfo(secondPath).absolutePath());
    EXPECT_EQ(input.startCount(), 2);
    EXPECT_EQ(input.runningCount(), 0);
    expectCompleteRecording(firstPath, first);
    expectCompleteRecording(secondPath, second);
}

TEST_F(AudioRecorderTest, StartFailsOnceWhenTheRecordingsFolderCannotBeUsed)
{
    // A file stands where a folder is needed: at the recordings path itself, or at the application folder above it.
    for (auto blockedPath : {&AppFolder::recordingsPath, &AppFolder::path}) {
        TemporaryEnvironment localEnv;
        const QString blocked = blockedPath();
        SCOPED_TRACE(blocked.toStdString());
        QDir().mkpath(QFileInfo(blocked).absolutePath());
        QFile blocker(blocked);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.write("keep me");
        blocker.close();
        QSignalSpy meterSpy(&recorder, &AudioRecorder::audioMeterChanged);

        EXPECT_EQ(start(), std::vector<bool>{false});
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_FALSE(recorder.lastError().isEmpty());
        EXPECT_EQ(input.runningCount(), 0);
        ASSERT_TRUE(blocker.open(QIODevice::ReadOnly));
        EXPECT_EQ(blocker.readAll(), "keep me");
        timers.advance(100ms);
        EXPECT_TRUE(meterSpy.isEmpty());
    }
}

TEST_F(AudioRecorderTest, StartFailsOnceWhenTheInputCannotBeUsedAndLeavesNoFile)
{
    const struct
    {
        const char *name;
        bool unavailable;
        bool refuses;
    } cases[] = {{"no capture can be made", true, false}, {"the capture refuses to start", false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        input.setUnavailable(c.unavailable);
        input.setRefusesStart(c.refuses);
        QSignalSpy meterSpy(&recorder, &AudioRecorder::audioMeterChanged);

        EXPECT_EQ(start(), std::vector<bool>{false});
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_FALSE(recorder.lastError().isEmpty());
        EXPECT_TRUE(recorder.audioFileURL().isLocalFile());
        EXPECT_FALSE(QFileInfo::exists(filePath()));
        EXPECT_TRUE(QDir(recorder.recordingsDirectory()).isEmpty());
        input.feed(constant(20000, 1600));
        timers.advance(100ms);
        EXPECT_TRUE(meterSpy.isEmpty());
        recorder.stopRecording();
        EXPECT_EQ(meterSpy.count(), 0);
    }

    // The input comes back: the next start works.
    input.setUnavailable(false);
    input.setRefusesStart(false);
    EXPECT_EQ(start(), std::vector<bool>{true});
    EXPECT_TRUE(recorder.lastError().isEmpty());
}

TEST_F(AudioRecorderTest, MeterMeasuresTheSamplesSinceThePreviousReading)
{
    std::vector<qint16> click = constant(0, 527);
    click.push_back(32767);
    const struct
    {
        const char *name;
        std::vector<qint16> samples;
        double average;
        double peak;
    } cases[] = {
        {"constant at -20 dBFS", constant(3277, 1600), (60 - 20.0) / 60, (60 - 20.0) / 60},
        {"sine at -6 dBFS peak", sine(16384, 500, 1600), (60 - 9.0309) / 60, (60 - 6.0206) / 60},
        {"one full-scale click in 33 ms", click, (60 - 27.225) / 60, 1.0},
        {"silence", constant(0, 1600), 0.0, 0.0},
        {"full-scale square", square(1600), 1.0, 1.0},
    };
    ASSERT_EQ(start(), std::vector<bool>{true});
    QSignalSpy meterSpy(&recorder, &AudioRecorder::audioMeterChanged);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        meterSpy.clear();
        input.feed(c.samples);
        timers.advance(kMeterInterval);
        EXPECT_EQ(meterSpy.count(), 1);
        EXPECT_NEAR(recorder.audioMeter().averagePower, c.average, 0.002);
        EXPECT_NEAR(recorder.audioMeter().peakPower, c.peak, 0.002);
        EXPECT_EQ(meterSpy.last().at(0).value<AudioMeter>(), recorder.audioMeter());
    }
}

TEST_F(AudioRecorderTest, MeterIsPublishedAboutThirtyTimesASecondWhileSamplesFlow)
{
    ASSERT_EQ(start(), std::vector<bool>{true});
    QSignalSpy meterSpy(&recorder, &AudioRecorder::audioMeterChanged);
    // Blocks every 10 ms for a second, each louder than the last, so every reading differs from the one before.
    for (int block = 0; block < 100; ++block) {
        input.feed(constant(qint16(100 + 50 * block), 160));
        timers.advance(10ms);
    }
    // One reading every 33 ms.
    EXPECT_EQ(meterSpy.count(), 30);
}

// The fault this guards against: a reading already scheduled, or a block delivered late, lighting up the meter of
// a dictation that has ended.
TEST_F(AudioRecorderTest, StopSetsTheMeterIdleAndNothingIsPublishedAfterwards)
{
    input.setDeliversAfterStop(true);
    ASSERT_EQ(start(), std::vector<bool>{true});
    const QUrl url = recorder.audioFileURL();
    QSignalSpy meterSpy(&recorder, &AudioRecorder::audioMeterChanged);
    input.feed(constant(12000, 800));
    timers.advance(kMeterInterval);
    ASSERT_GT(recorder.audioMeter().averagePower, 0.0);

    input.feed(constant(12000, 320)); // read by no meter reading yet
    recorder.stopRecording();
    EXPECT_EQ(recorder.audioMeter(), AudioMeter{});
    EXPECT_EQ(recorder.audioFileURL(), url);
    EXPECT_FALSE(recorder.isRecording());
    const qint64 size = QFileInfo(filePath()).size();
    EXPECT_EQ(size, 44 + 2 * (800 + 320));

    QSignalSpy afterStop(&recorder, &AudioRecorder::audioMeterChanged);
    QSignalSpy urlSpy(&recorder, &AudioRecorder::audioFileURLChanged);
    input.feed(constant(20000, 1600));
    timers.advance(200ms);
    EXPECT_EQ(timers.runningTimers(), 0);
    recorder.stopRecording();
    EXPECT_EQ(afterStop.count(), 0);
    EXPECT_EQ(urlSpy.count(), 0);
    EXPECT_EQ(recorder.audioMeter(), AudioMeter{});
    EXPECT_EQ(recorder.audioFileURL(), url);
    EXPECT_EQ(QFileInfo(filePath()).size(), size);
}

TEST_F(AudioRecorderTest, StoppedRecordingIsACanonicalWavFile)
{
    const struct
    {
        const char *name;
        std::vector<std::vector<qint16>> blocks;
    } cases[] = {
        {"nothing recorded", {}},
        {"blocks of uneven sizes", {ramp(1), ramp(333, 5), sine(30000, 440, 1600), constant(-32768, 7)}},
        {"several seconds", {ramp(16000), ramp(16000, 1), ramp(16000, 2), ramp(777, 3)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(start(), std::vector<bool>{true});
        std::vector<qint16> all;
        for (const auto &block : c.blocks) {
            input.feed(block);
            all = all + block;
        }
        recorder.stopRecording();
        expectCompleteRecording(filePath(), all);
    }
}

TEST_F(AudioRecorderTest, FileStaysReadableWhileRecordingAndIsCompleteWhenTheRecorderIsDestroyed)
{
    auto owned = std::make_unique<AudioRecorder>(timers, input.factory());
    bool started = false;
    owned->startRecording([&](bool ok) { started = ok; });
    ASSERT_TRUE(started);
    const QString path = owned->audioFileURL().toLocalFile();
    const std::vector<qint16> samples = ramp(16000 * 3 / 2);
    for (size_t offset = 0; offset < samples.size(); offset += 320)
        input.feed(std::span<const qint16>(samples).subspan(offset, 320));

    // Should the process die now, at most the last second is missing from the header's count.
    const std::optional<WavFile> meanwhile = readWav(path);
    ASSERT_TRUE(meanwhile);
    EXPECT_EQ(meanwhile->samples, samples);
    EXPECT_GE(meanwhile->dataSize, samples.size() * 2 - 32000);
    EXPECT_LE(meanwhile->dataSize, samples.size() * 2);
    EXPECT_EQ(meanwhile->riffSize, meanwhile->dataSize + 36);

    owned.reset();
    expectCompleteRecording(path, samples);
    EXPECT_EQ(input.runningCount(), 0);
}

// A disk that fills up mid-recording, or a file that may grow no further: what was written stays as whole samples
// under a header that matches them, the log names the system's cause once, and the rest of the recording is not
// listened to (the meter falls idle at once); the recorder says why the recording was cut short until the next one
// starts, which records whole again.
TEST_F(AudioRecorderTest, AFailedWriteEndsTheFileWholeAndSaysWhy)
{
    const std::vector<qint16> before = ramp(1000);
    const std::vector<qint16> after = ramp(500, 7);
    const struct
    {
        const char *name;
        std::function<std::shared_ptr<void>(const QString &path)> block;
        int error;
        QString reason;
        std::vector<qint16> kept;
    } cases[] = {
        {"the disk is full", [](const QString &path) { return std::make_shared<FullDiskWrites>(path); }, ENOSPC,
         QStringLiteral("the disk is full"), before},
        // A write that gets only half its last sample onto the disk keeps the whole ones.
        {"the file may grow only 501 bytes more",
         [](const QString &path) { return std::make_shared<FileSizeLimit>(QFileInfo(path).size() + 501); }, EFBIG,
         systemText(EFBIG), before + std::vector<qint16>(after.begin(), after.begin() + 250)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        ASSERT_EQ(start(), std::vector<bool>{true});
        input.feed(before);
        timers.advance(kMeterInterval);
        ASSERT_GT(recorder.audioMeter().averagePower, 0.0);
        {
            const std::shared_ptr<void> blocked = c.block(filePath());
            input.feed(after);
            EXPECT_EQ(recorder.audioMeter(), AudioMeter{});
            EXPECT_EQ(recorder.cutShortReason(), c.reason);
            QSignalSpy meterSpy(&recorder, &AudioRecorder::audioMeterChanged);
            input.feed(constant(20000, 1600));
            timers.advance(200ms);
            EXPECT_EQ(meterSpy.count(), 0);
        }
        input.feed(constant(20000, 1600)); // room again, but this recording stays cut where it was
        EXPECT_TRUE(recorder.isRecording());
        recorder.stopRecording();
        expectCompleteRecording(filePath(), c.kept);
        EXPECT_EQ(recorder.cutShortReason(), c.reason);
        EXPECT_EQ(log.messages().filter(QStringLiteral("Writing")).filter(systemText(c.error)).size(), 1)
            << log.all().toStdString();
        EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("Unknown error")), 0) << log.all().toStdString();

        ASSERT_EQ(start(), std::vector<bool>{true});
        EXPECT_TRUE(recorder.cutShortReason().isEmpty());
        input.feed(after);
        recorder.stopRecording();
        expectCompleteRecording(filePath(), after);
        EXPECT_TRUE(recorder.cutShortReason().isEmpty());
    }
}

} // namespace
