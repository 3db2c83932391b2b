#include "Dictation/AudioRecorder.h"
#include "Platform/PlatformBackends.h"
#include "Platform/TimerFactory.h"
#include "Platform/linux/PulseAudioCapture.h"
#include "Platform/linux/PulseConnection.h"
#include "support/DesktopServices.h"
#include "support/LogCapture.h"
#include "support/ObservedCapture.h"
#include "support/SpeechFixtures.h"
#include "support/TemporaryEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

// Records with the real backend from the test desktop's virtual microphone while espeak-ng's speech is played
// into the speaker it listens to. Run inside scripts/test-desktop.sh: without the audio server or the microphone
// these tests fail, they do not skip.
namespace {

using namespace SpeechFixtures;

QString speakerName()
{
    return qEnvironmentVariable("QUILLVANE_TEST_SPEAKER", QStringLiteral("spk"));
}

QByteArray micName()
{
    return qEnvironmentVariable("QUILLVANE_TEST_MIC", QStringLiteral("mic")).toUtf8();
}

class AudioRecorderSpeechTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QStringList inputs = DesktopServices::AudioModules::sources();
        ASSERT_TRUE(inputs.contains(QString::fromUtf8(micName())))
            << "no audio input \"" << micName().toStdString() << "\" (inputs: " << inputs.join(", ").toStdString()
            << "): these tests need the audio server of scripts/test-desktop.sh";
        for (const char *tool : {"espeak-ng", "sox", "soxi", "paplay", "pacat"})
            ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is missing";
        env.setEnv("QUILLVANE_AUDIO_INPUT", micName());
        // Held for the whole test, so the backends' captures share it; up as it is in a running application.
        ASSERT_TRUE(waitUntil([this] { return connection->state() == PulseConnection::State::ready; }, 5000))
            << "no connection to the audio server";
    }

    TemporaryEnvironment env;
    std::shared_ptr<PulseConnection> connection = PulseConnection::shared();
};

TEST_F(AudioRecorderSpeechTest, RecordsSpeechPlayedIntoTheMicrophone)
{
    const QString speech = env.root() + "/speech.wav";
    const QString failure = makeSpeechWav(speech, "Please record this short sentence for the dictation test.");
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ToolRun run;
    const std::vector<double> source = wavSamples(speech);
    ASSERT_GT(source.size(), 16000u);

    qint64 delivered = 0;
    QByteArray deviceId;
    AudioRecorder recorder(TimerFactory::system(), [&]() -> std::unique_ptr<AudioCapture> {
        // Counting what arrives tells the test when the played speech is in.
        auto capture = std::make_unique<ObservedCapture>(
            PlatformBackends::makeAudioCaptureFactory()(),
            [&delivered](std::span<const qint16> samples) { delivered += qint64(samples.size()); });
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
    const std::vector<double> recording = samplesAfterCanonicalHeader(path);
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

// Starting and stopping never run the event loop: a shortcut press queued meanwhile would be handled in the middle
// of the controller's start or stop.
TEST_F(AudioRecorderSpeechTest, StartAndStopRunNoQueuedWork)
{
    AudioRecorder recorder(TimerFactory::system(), PlatformBackends::makeAudioCaptureFactory());
    bool ran = false;
    QMetaObject::invokeMethod(
        qApp, [&] { ran = true; }, Qt::QueuedConnection);
    for (int run = 0; run < 2; ++run) {
        std::vector<bool> completions;
        recorder.startRecording([&](bool started) { completions.push_back(started); });
        ASSERT_EQ(completions, std::vector<bool>{true}) << recorder.lastError().toStdString();
        recorder.stopRecording();
    }
    EXPECT_FALSE(ran);
    // It does run once the event loop gets to it.
    EXPECT_TRUE(waitUntil([&] { return ran; }, 1000));
}

TEST_F(AudioRecorderSpeechTest, InputIsChosenByIdAndAMissingOneFailsTheStart)
{
    // The test desktop's microphone is its only input and the server's default source.
    env.setEnv("QUILLVANE_AUDIO_INPUT", "");
    EXPECT_EQ(connection->defaultSource(), micName());
    EXPECT_EQ(PlatformBackends::makeAudioCaptureFactory()()->deviceId(), micName());
    env.setEnv("QUILLVANE_AUDIO_INPUT", micName());
    EXPECT_EQ(PlatformBackends::makeAudioCaptureFactory()()->deviceId(), micName());

    env.setEnv("QUILLVANE_AUDIO_INPUT", "no-such-input");
    AudioRecorder recorder(TimerFactory::system(), PlatformBackends::makeAudioCaptureFactory());
    std::vector<bool> completions;
    recorder.startRecording([&](bool started) { completions.push_back(started); });
    EXPECT_EQ(completions, std::vector<bool>{false});
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(recorder.lastError().contains("no-such-input")) << recorder.lastError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(recorder.audioFileURL().toLocalFile()));
}

// Loads the audio server module (its name and arguments) that adds the input `name`, and waits until the process's
// connection lists it; `module` gets the module's index for unloading.
::testing::AssertionResult loadInputModule(const QStringList &moduleAndArguments, const char *name, QString &module)
{
    const ToolRun loaded = runTool("pactl", QStringList{"load-module"} + moduleAndArguments);
    if (!loaded.ok)
        return ::testing::AssertionFailure() << loaded.err.toStdString();
    module = loaded.out;
    if (!waitUntil([name] { return PulseConnection::shared()->source(name).has_value(); }, 5000))
        return ::testing::AssertionFailure() << "the connection never listed the input " << name;
    return ::testing::AssertionSuccess();
}

// A second input beside the microphone, for as long as the object lives; the desktop is shared with the tests that
// follow, so the microphone is made the default source again whatever happens.
class SecondInput
{
public:
    static constexpr const char *kName = "qv_second_input";

    ::testing::AssertionResult load()
    {
        return loadInputModule({"module-null-source", QString("source_name=") + kName}, kName, m_module);
    }
    ~SecondInput()
    {
        if (!m_module.isEmpty())
            runTool("pactl", {"unload-module", m_module});
        runTool("pactl", {"set-default-source", QString::fromUtf8(micName())});
    }

private:
    QString m_module;
};

// The server's own choice of input, which matters as soon as there is more than one, is followed: a change made after
// the recorder was set up holds for its next recording.
TEST_F(AudioRecorderSpeechTest, TheServersDefaultSourceIsFollowedAcrossChanges)
{
    env.setEnv("QUILLVANE_AUDIO_INPUT", "");
    const AudioRecorder::CaptureFactory factory = PlatformBackends::makeAudioCaptureFactory();
    SecondInput second;
    ASSERT_TRUE(second.load());

    for (const QByteArray &source : {QByteArray(SecondInput::kName), micName(), QByteArray(SecondInput::kName)}) {
        ASSERT_TRUE(runTool("pactl", {"set-default-source", QString::fromUtf8(source)}).ok);
        // The server tells of the change on its own time; nothing else is asked.
        EXPECT_TRUE(waitUntil([&] { return factory()->deviceId() == source; }, 5000))
            << "still recording " << factory()->deviceId().toStdString() << " instead of " << source.toStdString();
    }

    // A recording made now takes the new default.
    QByteArray recorded;
    AudioRecorder recorder(TimerFactory::system(), [&] {
        auto capture = factory();
        recorded = capture->deviceId();
        return capture;
    });
    std::vector<bool> completions;
    recorder.startRecording([&](bool started) { completions.push_back(started); });
    recorder.stopRecording();
    EXPECT_EQ(completions, std::vector<bool>{true}) << recorder.lastError().toStdString();
    EXPECT_EQ(recorded, SecondInput::kName);
}

// With several inputs a start runs no helper program (the default source used to be asked of pactl each time).
TEST_F(AudioRecorderSpeechTest, AStartRunsNoProgram)
{
    env.setEnv("QUILLVANE_AUDIO_INPUT", "");
    SecondInput second;
    ASSERT_TRUE(second.load());
    AudioRecorder recorder(TimerFactory::system(), PlatformBackends::makeAudioCaptureFactory());

    // Every program a start could run through the search path lands in this log first.
    const QString shims = env.root() + "/shims";
    const QString log = env.root() + "/runs.log";
    ASSERT_TRUE(QDir().mkpath(shims));
    for (const char *tool : {"pactl", "pacmd", "pw-cli", "pw-metadata", "wpctl"}) {
        const QString real = QStandardPaths::findExecutable(tool);
        QFile shim(shims + "/" + tool);
        ASSERT_TRUE(shim.open(QIODevice::WriteOnly));
        shim.write(QString("#!/bin/sh\necho \"%1 $*\" >> '%2'\n%3\n")
                       .arg(tool, log, real.isEmpty() ? QString("exit 1") : "exec '" + real + "' \"$@\"")
                       .toUtf8());
        shim.close();
        shim.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    env.setEnv("PATH", (shims + ":" + qEnvironmentVariable("PATH")).toUtf8());
    ASSERT_TRUE(runTool("pactl", {"info"}).ok);
    ASSERT_TRUE(QFile::exists(log)) << "the shims are not on the search path";
    ASSERT_TRUE(QFile::remove(log));

    for (int run = 0; run < 2; ++run) {
        std::vector<bool> completions;
        recorder.startRecording([&](bool started) { completions.push_back(started); });
        recorder.stopRecording();
        EXPECT_EQ(completions, std::vector<bool>{true}) << recorder.lastError().toStdString();
    }
    QFile runs(log);
    EXPECT_FALSE(runs.exists()) << "ran: " << (runs.open(QIODevice::ReadOnly) ? runs.readAll().toStdString() : "");
}

// An input that delivers exactly the samples it is given to play, for as long as the object lives.
class PlayedInput
{
public:
    virtual ~PlayedInput() = default;
    virtual const char *name() const = 0;
    virtual ::testing::AssertionResult load() = 0;
    virtual void play(std::vector<qint16> samples) = 0;
};

// The audio server's pipe source: it plays what is written into its pipe, and nothing else touches the samples.
class ExactInput : public PlayedInput
{
public:
    explicit ExactInput(const QString &fifo)
        : m_fifo(fifo)
    {
    }
    const char *name() const override { return "qv_exact_input"; }
    // The source makes the pipe.
    ::testing::AssertionResult load() override
    {
        return loadInputModule({"module-pipe-source", QString("source_name=") + name(), "file=" + m_fifo,
                                "format=s16le", "rate=16000", "channels=1"},
                               name(), m_module);
    }
    // Writes the samples into the pipe from a thread of its own, at the sample rate.
    void play(std::vector<qint16> samples) override
    {
        m_writer = std::thread([fifo = m_fifo, samples = std::move(samples)] {
            // Without a reader (the source already gone) the open fails instead of waiting for one.
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
                return;
            ::fcntl(fd, F_SETFL, 0);
            // As a microphone delivers: what is due by now, every 10 ms (the source takes whatever is there).
            const auto begin = std::chrono::steady_clock::now();
            const char *data = reinterpret_cast<const char *>(samples.data());
            size_t done = 0;
            const size_t total = samples.size() * sizeof(qint16);
            while (done < total) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                const auto elapsed = std::chrono::steady_clock::now() - begin;
                const size_t due =
                    std::min(total, size_t(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) *
                                        AudioCapture::kSampleRate / 1000000 * sizeof(qint16));
                while (done < due) {
                    const ssize_t written = ::write(fd, data + done, due - done);
                    if (written <= 0) {
                        ::close(fd);
                        return;
                    }
                    done += size_t(written);
                }
            }
            ::close(fd);
        });
    }
    ~ExactInput() override
    {
        // Unloading closes the pipe's reading end, which ends a writer still waiting.
        if (!m_module.isEmpty())
            runTool("pactl", {"unload-module", m_module});
        if (m_writer.joinable())
            m_writer.join();
        runTool("pactl", {"set-default-source", QString::fromUtf8(micName())});
        QFile::remove(m_fifo);
    }

private:
    QString m_fifo;
    QString m_module;
    std::thread m_writer;
};

// A microphone made as the test desktop's is, a source remapped from a speaker's monitor, here all in 16 kHz mono
// so that no resampler touches the samples: what a player plays into the speaker is what the input delivers.
class SpeakerInput : public PlayedInput
{
public:
    static constexpr const char *kSpeaker = "qv_exact_speaker";

    explicit SpeakerInput(const QString &folder)
        : m_raw(folder + "/played.raw")
    {
    }
    const char *name() const override { return "qv_exact_mic"; }
    ::testing::AssertionResult load() override
    {
        const QStringList spec{"format=s16le", "rate=16000", "channels=1"};
        const ToolRun sink =
            runTool("pactl", QStringList{"load-module", "module-null-sink", QString("sink_name=") + kSpeaker} + spec);
        if (!sink.ok)
            return ::testing::AssertionFailure() << sink.err.toStdString();
        m_sinkModule = sink.out;
        return loadInputModule(QStringList{"module-remap-source", QString("master=") + kSpeaker + ".monitor",
                                           QString("source_name=") + name()} +
                                   spec,
                               name(), m_module);
    }
    // A second of playback buffer: the player itself never runs dry on a busy machine.
    void play(std::vector<qint16> samples) override
    {
        QFile raw(m_raw);
        if (!raw.open(QIODevice::WriteOnly))
            return;
        raw.write(reinterpret_cast<const char *>(samples.data()), qint64(samples.size() * sizeof(qint16)));
        raw.close();
        m_player.start("pacat", {"--playback", "--raw", QString("--device=") + kSpeaker, "--format=s16le",
                                 "--rate=16000", "--channels=1", "--latency-msec=1000", m_raw});
    }
    ~SpeakerInput() override
    {
        m_player.kill();
        m_player.waitForFinished(5000);
        for (const QString &module : {m_module, m_sinkModule}) {
            if (!module.isEmpty())
                runTool("pactl", {"unload-module", module});
        }
        runTool("pactl", {"set-default-source", QString::fromUtf8(micName())});
        QFile::remove(m_raw);
    }

private:
    QString m_raw;
    QString m_sinkModule;
    QString m_module;
    QProcess m_player;
};

// Busy loops on every core, for as long as the object lives.
class BusyMachine
{
public:
    BusyMachine()
    {
        for (int i = 0; i < std::max(1, QThread::idealThreadCount()); ++i) {
            auto spinner = std::make_unique<QProcess>();
            spinner->start("sha1sum", {"/dev/zero"});
            m_spinners.push_back(std::move(spinner));
        }
    }
    ~BusyMachine()
    {
        for (auto &spinner : m_spinners) {
            spinner->kill();
            spinner->waitForFinished(5000);
        }
    }
    bool running() const
    {
        return std::all_of(m_spinners.begin(), m_spinners.end(),
                           [](const auto &spinner) { return spinner->waitForStarted(5000); });
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_spinners;
};

// Every sample differs from its neighbours in a way that pins down its position: a sample lost or inserted
// anywhere shows as a mismatch from there on.
std::vector<qint16> numberedSamples(size_t count)
{
    std::vector<qint16> samples(count);
    quint32 state = 0x12345678u;
    for (size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        samples[i] = qint16(state >> 16);
    }
    return samples;
}

// With every core busy and the main thread held up again and again while it records, the recording holds exactly
// the samples the input played, none lost, none inserted.
void expectEverySampleOnABusyMachine(PlayedInput &input, TemporaryEnvironment &env)
{
    ASSERT_TRUE(input.load());
    env.setEnv("QUILLVANE_AUDIO_INPUT", input.name());

    std::vector<qint16> received;
    AudioRecorder recorder(TimerFactory::system(), [&]() -> std::unique_ptr<AudioCapture> {
        return std::make_unique<ObservedCapture>(PlatformBackends::makeAudioCaptureFactory()(),
                                                 [&received](std::span<const qint16> samples) {
                                                     received.insert(received.end(), samples.begin(), samples.end());
                                                 });
    });

    const std::vector<qint16> source = numberedSamples(8 * 16000);
    BusyMachine busy;
    ASSERT_TRUE(busy.running());

    std::vector<bool> completions;
    recorder.startRecording([&](bool started) { completions.push_back(started); });
    ASSERT_EQ(completions, std::vector<bool>{true}) << recorder.lastError().toStdString();
    // A second of silence first: a speaker that has just woken up can swallow what it is given first.
    std::vector<qint16> played(16000, 0);
    played.insert(played.end(), source.begin(), source.end());
    input.play(std::move(played));

    // The main thread busy for 300 ms out of every 500 while the recording runs.
    QTimer hog;
    int hogs = 0;
    QObject::connect(&hog, &QTimer::timeout, [&] {
        ++hogs;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until) {
        }
    });
    hog.start(200);

    // Where the played samples begin in the recording (before them the source plays silence).
    const auto start = [&]() -> std::optional<size_t> {
        const auto at = std::search(received.begin(), received.end(), source.begin(), source.begin() + 16);
        if (at == received.end())
            return std::nullopt;
        return size_t(at - received.begin());
    };
    const bool complete = waitUntil(
        [&] {
            const std::optional<size_t> offset = start();
            return offset && received.size() >= *offset + source.size();
        },
        60000);
    hog.stop();
    recorder.stopRecording();
    EXPECT_GE(hogs, 5);
    ASSERT_TRUE(start()) << "the played samples never arrived (" << received.size() << " samples received)";
    EXPECT_TRUE(complete) << received.size() - *start() << " of " << source.size() << " samples arrived";

    // The file, as the recognisers read it, against what was played.
    const std::vector<double> recording = samplesAfterCanonicalHeader(recorder.audioFileURL().toLocalFile());
    ASSERT_EQ(recording.size(), received.size());
    const size_t offset = *start();
    size_t mismatches = 0;
    std::optional<size_t> firstMismatch;
    for (size_t i = 0; i < source.size() && offset + i < recording.size(); ++i) {
        if (recording[offset + i] != double(source[i])) {
            ++mismatches;
            if (!firstMismatch)
                firstMismatch = i;
        }
    }
    EXPECT_EQ(mismatches, 0u) << "the recording departs from the played samples at "
                              << double(firstMismatch.value_or(0)) / 16000.0 << " s";
}

TEST_F(AudioRecorderSpeechTest, KeepsEverySampleOnABusyMachine)
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr); // the pipe's writer must not take the test down with the source

    const std::unique_ptr<PlayedInput> inputs[] = {std::make_unique<ExactInput>(env.root() + "/exact.fifo"),
                                                   std::make_unique<SpeakerInput>(env.root())};
    for (const auto &input : inputs) {
        SCOPED_TRACE(input->name());
        expectEverySampleOnABusyMachine(*input, env);
    }
}

// A headset unplugged mid-recording, the only input there was: its microphone goes, and the server kills the stream
// read from it rather than moving it to some other input. The capture says so in one line; what was recorded before
// stays, under a header that matches it, and the stop goes on as usual.
TEST_F(AudioRecorderSpeechTest, AnInputThatGoesAwayStopsBeingReadAndTheRecordingKeepsWhatCameBefore)
{
    const QString speech = env.root() + "/speech.wav";
    const QString failure = makeSpeechWav(speech, "This part was recorded before the headset left.");
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    DesktopServices::AudioModules audio;
    ASSERT_TRUE(audio.setAsideTheDesktopsOwn());
    DesktopServices::AudioModules::Headset headset;
    ASSERT_TRUE(audio.addHeadset(QStringLiteral("qv_headset"), &headset));
    ASSERT_TRUE(waitUntil([&] { return connection->source(headset.microphone.toUtf8()).has_value(); }, 5000));
    env.setEnv("QUILLVANE_AUDIO_INPUT", headset.microphone.toUtf8());

    LogCapture log;
    AudioRecorder recorder(TimerFactory::system(), PlatformBackends::makeAudioCaptureFactory());
    std::vector<bool> completions;
    recorder.startRecording([&](bool started) { completions.push_back(started); });
    ASSERT_EQ(completions, std::vector<bool>{true}) << recorder.lastError().toStdString();
    DesktopServices::MicrophonePlayback playback(headset.sink);
    ASSERT_TRUE(playback.start(speech));
    ASSERT_TRUE(playback.waitForFinished());
    QTest::qWait(400); // the capture's own latency

    ASSERT_TRUE(audio.unload(headset.outputModule));
    const QString gone = QStringLiteral("The audio input \"%1\" is gone").arg(headset.microphone);
    EXPECT_TRUE(waitUntil([&] { return log.count(QtWarningMsg, gone) > 0; }, 5000)) << qPrintable(log.all());
    recorder.stopRecording();
    EXPECT_EQ(log.count(QtWarningMsg, gone), 1);

    const QString recording = recorder.audioFileURL().toLocalFile();
    QFile file(recording);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_GE(bytes.size(), 44);
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 4), quint32(bytes.size() - 8));
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 40), quint32(bytes.size() - 44));
    EXPECT_GE(bestCorrelation(wavSamples(speech), samplesAfterCanonicalHeader(recording)), 0.9);
}

// An input that is gone is not opened: the start fails at once and says why, so the dictation that asked for it
// ends. One that goes in the moment between that check and the server's answer ends the capture the way an
// unplugged one does, with one line; nothing waits for it.
TEST_F(AudioRecorderSpeechTest, AnInputThatWentAwayIsNotWaitedFor)
{
    DesktopServices::AudioModules audio;
    DesktopServices::AudioModules::Headset headset;
    ASSERT_TRUE(audio.addHeadset(QStringLiteral("qv_headset"), &headset));
    const QByteArray id = headset.microphone.toUtf8();
    ASSERT_TRUE(waitUntil([&] { return connection->source(id).has_value(); }, 5000));
    LogCapture log;

    PulseAudioCapture inTheMoment(connection, id, headset.microphone);
    {
        // The connection's thread can't hear of the unplugging while the loop is locked: the input is still listed
        // when the capture starts, and the server refuses the stream.
        PulseConnection::Lock lock(*connection);
        ASSERT_TRUE(audio.unload(headset.outputModule));
        EXPECT_TRUE(inTheMoment.start([](std::span<const qint16>) {}));
    }
    const QString gone = QStringLiteral("The audio input \"%1\" is gone").arg(headset.microphone);
    EXPECT_TRUE(waitUntil([&] { return log.count(QtWarningMsg, gone) > 0; }, 5000)) << qPrintable(log.all());
    EXPECT_TRUE(inTheMoment.errorString().contains(headset.microphone)) << inTheMoment.errorString().toStdString();
    inTheMoment.stop();
    EXPECT_EQ(log.count(QtWarningMsg, gone), 1);

    ASSERT_TRUE(waitUntil([&] { return !connection->source(id); }, 5000));
    PulseAudioCapture afterwards(connection, id, headset.microphone);
    EXPECT_FALSE(afterwards.start([](std::span<const qint16>) {}));
    EXPECT_TRUE(afterwards.errorString().contains(headset.microphone)) << afterwards.errorString().toStdString();
}

} // namespace
