// The Parakeet engine on a model with every dimension of the published TDT 0.6B v3 (random weights, quantised to
// q8_0 with the library's own parakeet-quantize, as the published file is): our model load and warm transcription
// against the library called directly and parakeet-cli, on the same model, samples and threads; then the
// voice-activity step on a minute with pauses.
//
//   ParakeetBench [runs] [--cores N[,M...]] [--threads T]
//   ParakeetBench [runs] --busy auto|N[,M...] [--quota C] [--elsewhere]
//   scripts/test-desktop.sh -- build/bench/ParakeetBench [runs] --dictation [--cores N[,M...]]
//   ParakeetBench [runs] --long [--cores N[,M...]] [--threads T]
//
// Defaults: 3 runs; cores 2 and 4 (each measured in a child process pinned to the first N CPUs this process may
// use; counts above those CPUs are skipped); the threads the application would run there (engineThreadCount of the
// build's 6), which parakeet-cli gets too. The model (about 1.2 GB in F16, 0.65 GB in q8_0) is generated once into
// "$QUILLVANE_CACHE/bench" (set by the test desktop; else "<XDG cache>/quillvane/bench") and reused while it passes the
// structure check; delete the folder to regenerate. Figures are medians, ours and the references interleaved so a busy
// machine slows all alike.
//
// --busy: on all the CPUs this process may use, with 0, half and all but two of them kept busy by spinners (or the
// counts given), our warm transcription of 10 s as the application runs it (threads chosen from the processor
// load) and with the fixed count, against parakeet-cli at 2, 4 and 6 threads. --quota C and --elsewhere as in
// WhisperCppBench: ParakeetBench 3 --busy 0,4 --quota 2 (as root); ParakeetBench 3 --elsewhere.
//
// --dictation (inside the test desktop): the recogniser's cost per dictation, with the application's windows as
// they are during one. The dictation controller runs on the desktop's backends with the heads-up window (its
// processing animation runs while the recording is transcribed); its transcription is our Parakeet wrapper on the
// recording of the row's length, timed from the controller's call to the answer on the main thread. Against it, on
// the same samples and threads with the heads-up window gone: the library's parakeet_full and parakeet-cli's
// inference. Each run is a few hundredths of a second longer than the last, so every run is the first at its
// length, as every dictation is (the library builds its encoder for each new length). Models: the published front
// end in front of a small encoder ("small") and every dimension of the published model ("real"); 5 s and 10 s of
// speech; pinned to 2 and 4 cores (3 runs by default). Ours should stay within 1.1 times both. A small model's run
// takes anything from 25 to 140 ms from one length to the next, ours and the library's alike, so its medians settle
// only over 15 runs or so: ParakeetBench 15 --dictation.
//
// --long: what a long dictation costs on the real-dimension model, pinned to 4 cores unless --cores says otherwise:
// our warm transcription (silence removal off) of speech just under the model's audio context (49.9 s) and of 60,
// 300 and 600 s, each with its wall time, real-time factor and the process's peak memory (reset before each run);
// then the voice-activity step on 1, 5 and 10 minutes of speech with pauses, its time and the memory it adds. A run of
// 10 minutes takes minutes: ParakeetBench 1 --long.

#include "BenchSupport.h"
#include "Dictation/ShortcutManager.h"
#include "Platform/PlatformBackends.h"
#include "Platform/SettingsStore.h"
#include "Platform/SharedInstance.h"
#include "Recognition/EngineThreadCount.h"
#include "Recognition/LibraryParakeetBackend.h"
#include "Recognition/ParakeetContext.h"
#include "Recognition/ParakeetModelValidator.h"
#include "Recognition/ParakeetTranscriber.h"
#include "Recognition/SileroVadContext.h"
#include "Shell/RecordingHUDWindowManager.h"
#include "Shell/SoundManager.h"
#include "support/DesktopDictationController.h"
#include "support/DesktopServices.h"
#include "support/FakeAudioCapture.h"
#include "support/ModelGenerator.h"
#include "support/ShortcutManagerTestAccess.h"
#include "support/TemporaryEnvironment.h"
#include "support/WavWriter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <parakeet.h>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace BenchSupport;

QString tool(const char *name)
{
    return QStringLiteral(QUILLVANE_TOOLS_DIR "/") + QLatin1String(name);
}

QProcessEnvironment toolEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GGML_NO_BACKTRACE"), QStringLiteral("1"));
    return env;
}

// The test desktop gives its commands a private cache folder and the caller's own as QUILLVANE_CACHE.
QString cacheFolder()
{
    const QString shared = qEnvironmentVariable("QUILLVANE_CACHE");
    if (!shared.isEmpty())
        return shared + QStringLiteral("/bench");
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/quillvane/bench");
}

// The q8_0 model, made once: generated in F16 with the published dimensions, quantised by the library's tool, the
// F16 file dropped.
QString benchModel()
{
    const QString folder = cacheFolder();
    QDir().mkpath(folder);
    const QString model = folder + QStringLiteral("/parakeet-v3dims-seed1-q8_0.bin");
    if (QFile::exists(model) && ParakeetModelValidator::problem(model).isEmpty())
        return model;
    const QString f16 = folder + QStringLiteral("/parakeet-v3dims-seed1-f16.bin");
    std::printf("generating the model into %s (once) ...\n", qPrintable(folder));
    std::fflush(stdout);
    QElapsedTimer timer;
    timer.start();
    QString error;
    if (!ModelGenerator::writeParakeetModel(f16, ModelGenerator::ParakeetModelShape::v3Dims(), 1, &error)) {
        std::fprintf(stderr, "model: %s\n", qPrintable(error));
        return {};
    }
    const double generated = double(timer.restart()) / 1000.0;
    QProcess quantize;
    quantize.setProcessEnvironment(toolEnvironment());
    const QString partial = model + QStringLiteral(".part");
    quantize.start(tool("parakeet-quantize"), {f16, partial, QStringLiteral("q8_0")});
    const bool quantized = quantize.waitForFinished(-1) && quantize.exitCode() == 0;
    QFile::remove(f16);
    if (!quantized || !QFile::rename(partial, model)) {
        QFile::remove(partial);
        std::fprintf(stderr, "parakeet-quantize failed: %s\n", quantize.readAllStandardError().constData());
        return {};
    }
    std::printf("generated in %.0f s, quantised in %.0f s: %.0f MB\n\n", generated, double(timer.elapsed()) / 1000.0,
                double(QFileInfo(model).size()) / 1e6);
    return model;
}

struct CliRun
{
    double wallMs = 0;
    double loadMs = 0;
    double inferenceMs = 0; // total - load
    QString text;
};

// `timedOut` is set when the run was stopped at `timeoutMs` (-1: no limit).
bool runCli(const QString &model, const QString &floatWav, int threads, const QString &outputBase, CliRun &run,
            int timeoutMs = -1, bool *timedOut = nullptr)
{
    QProcess cli;
    cli.setProcessEnvironment(toolEnvironment());
    QElapsedTimer timer;
    timer.start();
    cli.start(tool("parakeet-cli"),
              {"-m", model, "-f", floatWav, "-t", QString::number(threads), "-ng", "-otxt", "-of", outputBase});
    if (!finishOrStop(cli, timeoutMs, timedOut))
        return false;
    run.wallMs = double(timer.nsecsElapsed()) / 1e6;
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    static const QRegularExpression load(QStringLiteral(R"(load time =\s+([\d.]+) ms)"));
    static const QRegularExpression total(QStringLiteral(R"(total time =\s+([\d.]+) ms)"));
    run.loadMs = load.match(err).captured(1).toDouble();
    run.inferenceMs = total.match(err).captured(1).toDouble() - run.loadMs;
    QFile txt(outputBase + QStringLiteral(".txt"));
    if (txt.open(QIODevice::ReadOnly))
        run.text = QString::fromUtf8(txt.readAll().replace('\n', ""));
    return run.loadMs > 0;
}

// The library's own file loader and full run, as parakeet-cli calls them, in this process.
struct Library
{
    parakeet_context *context = nullptr;
    ~Library() { parakeet_free(context); }
};

std::vector<float> speech(double seconds, double pause, quint32 seed)
{
    // Bursts of 3 s separated by `pause` seconds of silence (none: one continuous stretch of bursts).
    std::vector<float> audio;
    for (quint32 i = 0; double(audio.size()) < seconds * 16000; ++i) {
        const auto burst = TestAudio::speechBurst(3.0, 0.5f, seed + i);
        audio.insert(audio.end(), burst.begin(), burst.end());
        const auto quiet = TestAudio::silence(pause);
        audio.insert(audio.end(), quiet.begin(), quiet.end());
    }
    audio.resize(size_t(seconds * 16000));
    return audio;
}

// The recording `wav` of `seconds` of speech and its 32-bit float copy "<wav>.f32.wav" for parakeet-cli: the samples
// our reader makes of it, which all three hear. Nothing when a file could not be written.
std::optional<std::vector<float>> writeSpeech(const QString &wav, double seconds)
{
    if (!WavWriter::write(wav, speech(seconds, 0.3, 1)))
        return std::nullopt;
    std::vector<float> samples = ParakeetTranscriber::loadAudioSamples(wav).value();
    if (!WavWriter::writeFloat(wav + QStringLiteral(".f32.wav"), samples))
        return std::nullopt;
    return samples;
}

// The models in "<dir>/parakeet" and "<dir>/vad", never downloaded.
LibraryParakeetBackend::Options backendOptions(const QString &dir)
{
    LibraryParakeetBackend::Options options;
    options.recognizerDirectory = dir + "/parakeet";
    options.detectorDirectory = dir + "/vad";
    options.modelHost = QUrl(QStringLiteral("http://127.0.0.1:9"));
    return options;
}

int measureUnderLoad(int runs, const QList<int> &busy, const BusySurroundings &surroundings)
{
    const QString model = benchModel();
    if (model.isEmpty())
        return 1;
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/parakeet");
    if (!QFile::link(model, dir.path() + "/parakeet/ggml-parakeet-tdt-0.6b-v3-q8_0.bin"))
        return 1;
    const QString wav = dir.path() + "/speech.wav";
    const QString floatWav = wav + ".f32.wav";
    const std::optional<std::vector<float>> written = writeSpeech(wav, 10.0);
    if (!written)
        return 1;
    const std::vector<float> &samples = *written;

    SettingsStore settings(dir.path() + "/settings.conf");
    settings.setValue(SettingsStore::nameOf(SettingsKeys::isVADEnabled), false);
    const auto load = std::make_shared<RecordedLoad>(PlatformBackends::makeProcessorLoad());
    LibraryParakeetBackend::Options options = backendOptions(dir.path());
    options.processorLoad = load;
    ParakeetTranscriber transcriber(std::make_unique<LibraryParakeetBackend>(options), settings, {});
    if (transcriber.loadModels().result())
        return 1;
    // Today's fixed count, on the same samples.
    const auto fixed = ParakeetContext::load(model, LibraryParakeetBackend::kRecognizerThreads);
    if (!fixed)
        return 1;
    const auto timed = [](auto &&call) {
        QElapsedTimer timer;
        timer.start();
        return call() ? double(timer.nsecsElapsed()) / 1e6 : -1.0;
    };
    return compareUnderLoad(
        "Parakeet TDT 0.6B v3 dimensions (random weights, q8_0), 10 s of speech", runs, busy,
        LibraryParakeetBackend::kRecognizerThreads, load,
        [&] { return timed([&] { return transcriber.transcribe(wav).result().hasValue(); }); },
        [&] { return timed([&] { return fixed.value()->transcribe(samples).hasValue(); }); },
        [&](int threads, int timeoutMs) {
            CliRun run;
            bool timedOut = false;
            if (runCli(model, floatWav, threads, wav + QStringLiteral(".cli"), run, timeoutMs, &timedOut))
                return run.inferenceMs;
            return timedOut ? kTimedOut : -1.0;
        },
        surroundings);
}

// The published front end in front of a small encoder, made once beside the real one.
QString smallModel()
{
    const QString model = cacheFolder() + QStringLiteral("/parakeet-small-seed1.bin");
    if (QFile::exists(model) && ParakeetModelValidator::problem(model).isEmpty())
        return model;
    QDir().mkpath(cacheFolder());
    QString error;
    if (!ModelGenerator::writeParakeetModel(model, ModelGenerator::ParakeetModelShape::realFrontEnd(), 1, &error)) {
        std::fprintf(stderr, "model: %s\n", qPrintable(error));
        return {};
    }
    return model;
}

// Runs the event loop, as the application does, until done() holds or the time is up.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

// The controller's transcription: our wrapper on the recording the bench chose (the controller's own recording is
// a moment of silence), timed from the call to the answer on the main thread.
class TimedParakeet : public TranscriptionService
{
public:
    explicit TimedParakeet(ParakeetTranscriber &transcriber)
        : m_transcriber(transcriber)
    {
    }
    void transcribe(const QUrl &, const DictationSettings &, bool, TextCompletion completion) override
    {
        m_timer.start();
        m_transcriber.transcribe(m_recording, [this, completion](std::optional<QString> text) {
            m_ms = text ? double(m_timer.nsecsElapsed()) / 1e6 : -1.0;
            completion(text);
        });
    }
    QString m_recording;
    double m_ms = 0;

private:
    ParakeetTranscriber &m_transcriber;
    QElapsedTimer m_timer;
};

int measureDictations(int runs)
{
    if (!DesktopServices::requireDisplay()) {
        std::fprintf(stderr, "--dictation runs inside scripts/test-desktop.sh\n");
        return 1;
    }
    const int threads = engineThreadCount(LibraryParakeetBackend::kRecognizerThreads);
    TemporaryEnvironment env; // the standard settings store the controller and the cues read
    QTemporaryDir dir;
    SoundManager sounds(SettingsStore::standard());
    const SharedInstance<SoundManager>::Installation installedSounds(sounds);
    waitUntil([&] { return !sounds.isLoading(); }, 10000);
    FakeAudioInput microphone;
    std::printf("A dictation's recognition with the heads-up window processing; CPUs %s, %d threads; median of %d "
                "runs, a new length each run\n",
                qPrintable(cpuList()), threads, runs);
    std::printf("  model  speech  ours ms  library ms  cli ms  ours/library  ours/cli\n");
    for (const auto &[name, model] : {std::pair{"small", smallModel()}, std::pair{"real", benchModel()}}) {
        if (model.isEmpty())
            return 1;
        const QString folder = dir.path() + QStringLiteral("/") + QLatin1String(name);
        QDir().mkpath(folder + "/parakeet");
        if (!QFile::link(model, folder + "/parakeet/ggml-parakeet-tdt-0.6b-v3-q8_0.bin"))
            return 1;
        SettingsStore settings(folder + "/settings.conf");
        settings.setValue(SettingsStore::nameOf(SettingsKeys::isVADEnabled), false);
        LibraryParakeetBackend::Options options = backendOptions(folder);
        options.recognizerThreads = threads;
        ParakeetTranscriber ours(std::make_unique<LibraryParakeetBackend>(options), settings, {});
        if (ours.loadModels().result())
            return 1;
        parakeet_context_params params = parakeet_context_default_params();
        params.use_gpu = false;
        Library library{parakeet_init_from_file_with_params(QFile::encodeName(model).constData(), params)};
        if (!library.context)
            return 1;

        TimedParakeet service(ours);
        DesktopDictationController controller(&service, microphone.factory(), nullptr, [](DictationDependencies &deps) {
            deps.makeHUDManager = [] {
                return std::make_unique<RecordingHUDWindowManager>(
                    TimerFactory::system(), []() -> SoundManager & { return SoundManager::shared(); });
            };
        });
        ShortcutManager &manager = *controller.manager;
        for (const double seconds : {5.0, 10.0}) {
            std::vector<double> oursMs, libraryMs, cliMs;
            for (int run = 0; run < runs; ++run) {
                const double length = seconds + 0.03 * (run + 1);
                const QString wav = folder + QStringLiteral("/speech-%1.wav").arg(length);
                const QString floatWav = wav + QStringLiteral(".f32.wav");
                const std::optional<std::vector<float>> samples = writeSpeech(wav, length);
                if (!samples)
                    return 1;

                // Ours: a dictation, the heads-up window recording and then processing.
                service.m_recording = wav;
                service.m_ms = 0;
                ShortcutManagerTestAccess::startRecording(manager);
                microphone.feed(std::vector<qint16>(AudioCapture::kSampleRate / 2, 0));
                waitUntil([] { return false; }, 300);
                ShortcutManagerTestAccess::stopRecording(manager);
                if (!waitUntil([&] { return service.m_ms != 0; }, 600000) || service.m_ms < 0)
                    return 1;
                oursMs.push_back(service.m_ms);
                // The fade-out ends the dictation; the references run with the window gone.
                waitUntil([&] { return !manager.isProcessing() && !manager.isRecording(); }, 10000);
                waitUntil([] { return false; }, 300);

                parakeet_full_params full = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
                full.n_threads = threads;
                full.no_context = true; // as ours runs it
                QElapsedTimer timer;
                timer.start();
                if (parakeet_full(library.context, full, samples->data(), int(samples->size())) != 0)
                    return 1;
                libraryMs.push_back(double(timer.nsecsElapsed()) / 1e6);
                releaseEngineWorkers(); // as ours does: an idle team here would slow the next dictation's

                CliRun cli;
                if (!runCli(model, floatWav, threads, wav + QStringLiteral(".cli"), cli))
                    return 1;
                cliMs.push_back(cli.inferenceMs);
            }
            const double o = median(oursMs), l = median(libraryMs), c = median(cliMs);
            std::printf("  %-5s  %4.0f s  %7.1f  %10.1f  %6.1f  %12.2f  %8.2f%s\n", name, seconds, o, l, c, o / l,
                        o / c, o > 1.1 * std::min(l, c) ? "  over 1.1" : "");
            std::fflush(stdout);
        }
    }
    return 0;
}

// The application's model folders in root: the bench model linked in as the installed recogniser, and a small
// generated voice-activity detector.
bool installModels(const QString &model, const QString &root)
{
    QDir().mkpath(root + "/parakeet");
    QDir().mkpath(root + "/vad");
    QString error;
    return QFile::link(model, root + "/parakeet/ggml-parakeet-tdt-0.6b-v3-q8_0.bin") &&
           ModelGenerator::writeVadModel(root + "/vad/ggml-silero-v5.1.2.bin", ModelGenerator::VadModelShape::energy(),
                                         1, &error);
}

int measure(int runs, int threadsArg)
{
    const int threads = threadsArg > 0 ? threadsArg : engineThreadCount(LibraryParakeetBackend::kRecognizerThreads);
    const QString model = benchModel();
    QTemporaryDir dir;
    if (model.isEmpty() || !installModels(model, dir.path()))
        return 1;
    const QString installed = dir.path() + "/parakeet/ggml-parakeet-tdt-0.6b-v3-q8_0.bin";

    const double rssBaseline = statusMiB("VmRSS");

    // Model load on its own: ours (structure check, then the library through our reader) and the library's own
    // file loader in turn.
    std::vector<double> loads, libraryLoads, checks;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!ParakeetModelValidator::problem(model).isEmpty())
            return 1;
        checks.push_back(double(timer.nsecsElapsed()) / 1e6);
        {
            timer.restart();
            const auto context = ParakeetContext::load(model, threads);
            loads.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (!context)
                return 1;
        }
        parakeet_context_params params = parakeet_context_default_params();
        params.use_gpu = false;
        timer.restart();
        Library library{parakeet_init_from_file_with_params(QFile::encodeName(model).constData(), params)};
        libraryLoads.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!library.context)
            return 1;
    }

    std::printf("Parakeet TDT 0.6B v3 dimensions (random weights, q8_0); CPUs %s, %d threads; median of %d runs\n",
                qPrintable(cpuList()), threads, runs);
    std::printf("  model load, ours (check + weights + state)           %8.1f ms\n", median(loads));
    std::printf("    of which the file check                            %8.1f ms\n", median(checks));
    std::printf("  model load, the library's file loader                %8.1f ms\n", median(libraryLoads));

    SettingsStore settings(dir.path() + "/settings.conf");
    LibraryParakeetBackend::Options options = backendOptions(dir.path());
    options.recognizerThreads = threads;
    ParakeetTranscriber transcriber(std::make_unique<LibraryParakeetBackend>(options), settings, {});
    if (transcriber.loadModels().result())
        return 1;
    const double rssLoaded = statusMiB("VmRSS");
    parakeet_context_params params = parakeet_context_default_params();
    params.use_gpu = false;
    Library library{parakeet_init_from_file_with_params(QFile::encodeName(model).constData(), params)};

    // Recognition alone: silence removal off, so all three hear the same samples; within the model's audio context
    // (50 s), where ours is one run of the library as the references are (longer audio: --long).
    settings.setValue(SettingsStore::nameOf(SettingsKeys::isVADEnabled), false);
    for (const double seconds : {10.0, 45.0}) {
        const QString wav = dir.path() + QStringLiteral("/speech-%1.wav").arg(seconds);
        const QString floatWav = wav + QStringLiteral(".f32.wav");
        const std::optional<std::vector<float>> written = writeSpeech(wav, seconds);
        if (!written)
            return 1;
        const std::vector<float> &samples = *written;

        std::vector<double> ours, direct, cliInference, cliWall;
        bool sameText = true;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            const Result<QString, ParakeetError> text = transcriber.transcribe(wav).result();
            ours.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (!text)
                return 1;

            parakeet_full_params full = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
            full.n_threads = threads;
            full.no_context = true; // as ours runs it
            timer.restart();
            if (parakeet_full(library.context, full, samples.data(), int(samples.size())) != 0)
                return 1;
            direct.push_back(double(timer.nsecsElapsed()) / 1e6);
            releaseEngineWorkers(); // as ours does: an idle team here would slow our next run

            CliRun run;
            if (!runCli(model, floatWav, threads, wav + QStringLiteral(".cli"), run)) {
                std::fprintf(stderr, "parakeet-cli failed\n");
                return 1;
            }
            cliInference.push_back(run.inferenceMs);
            cliWall.push_back(run.wallMs);
            sameText = sameText && run.text == text.value();
        }
        const double o = median(ours), d = median(direct), c = median(cliInference);
        std::printf("  %.0f s of speech\n", seconds);
        std::printf("    ours, warm transcription (read+run+text)           %8.1f ms   RTF %.3f\n", o,
                    o / (seconds * 1000));
        std::printf("    the library's parakeet_full on the same samples    %8.1f ms   RTF %.3f\n", d,
                    d / (seconds * 1000));
        std::printf("    parakeet-cli inference (total - load)              %8.1f ms   RTF %.3f\n", c,
                    c / (seconds * 1000));
        std::printf("    parakeet-cli wall (start+load+run)                 %8.1f ms\n", median(cliWall));
        std::printf("    ratio ours / library, ours / cli inference         %8.3f / %.3f\n", d > 0 ? o / d : 0.0,
                    c > 0 ? o / c : 0.0);
        std::printf("    same text as parakeet-cli                          %8s\n", sameText ? "yes" : "NO");
    }

    // The voice-activity step on a minute of 3 s bursts and 3 s pauses.
    settings.setValue(SettingsStore::nameOf(SettingsKeys::isVADEnabled), true);
    const QString paused = dir.path() + QStringLiteral("/paused.wav");
    if (!WavWriter::write(paused, speech(60.0, 3.0, 7)))
        return 1;
    const std::vector<float> samples = ParakeetTranscriber::loadAudioSamples(paused).value();
    auto detector = SileroVadContext::load(dir.path() + "/vad/ggml-silero-v5.1.2.bin",
                                           engineThreadCount(LibraryParakeetBackend::kDetectorThreads),
                                           SileroVadContext::Parameters{});
    if (!detector)
        return 1;
    std::vector<double> vad, withVad, withoutVad;
    size_t kept = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const auto segments = detector.value()->segments(samples);
        vad.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!segments)
            return 1;
        kept = ParakeetTranscriber::joinSegments(samples, segments.value()).size();
        settings.setValue(SettingsStore::nameOf(SettingsKeys::isVADEnabled), true);
        timer.restart();
        if (!transcriber.transcribe(paused).result())
            return 1;
        withVad.push_back(double(timer.nsecsElapsed()) / 1e6);
        settings.setValue(SettingsStore::nameOf(SettingsKeys::isVADEnabled), false);
        timer.restart();
        if (!transcriber.transcribe(paused).result())
            return 1;
        withoutVad.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const double removed = double(samples.size() - kept) / 16000.0;
    std::printf("  60 s with pauses (3 s bursts, 3 s silence)\n");
    std::printf("    voice-activity step                                %8.1f ms\n", median(vad));
    std::printf("    audio removed                                      %8.1f s (%.1f %%)\n", removed,
                removed / 60.0 * 100.0);
    std::printf("    transcription with silence removal                 %8.1f ms\n", median(withVad));
    std::printf("    transcription of the whole minute                  %8.1f ms\n", median(withoutVad));

    std::printf("  RSS before loading                                   %8.1f MiB\n", rssBaseline);
    std::printf("  RSS with our model loaded                            %8.1f MiB\n", rssLoaded);
    std::printf("  RSS at the end (ours and the library's copy loaded)  %8.1f MiB\n", statusMiB("VmRSS"));
    std::fflush(stdout);
    return 0;
}

// Resets the process's peak memory (VmHWM) to what it holds now, so the next figure is the peak of what follows.
bool resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// What a long dictation costs: our warm transcription, as the application runs it with silence removal off, of
// speech just under the model's audio context and of 1, 5 and 10 minutes; then the voice-activity step on speech
// with pauses of those lengths.
int measureLong(int runs, int threadsArg)
{
    const int threads = threadsArg > 0 ? threadsArg : engineThreadCount(LibraryParakeetBackend::kRecognizerThreads);
    const QString model = benchModel();
    QTemporaryDir dir;
    if (model.isEmpty() || !installModels(model, dir.path()))
        return 1;
    const QString detectorModel = dir.path() + "/vad/ggml-silero-v5.1.2.bin";
    if (!resetPeakMemory()) {
        std::fprintf(stderr, "cannot reset the peak memory figure (/proc/self/clear_refs)\n");
        return 1;
    }

    SettingsStore settings(dir.path() + "/settings.conf");
    settings.setValue(SettingsStore::nameOf(SettingsKeys::isVADEnabled), false);
    LibraryParakeetBackend::Options options = backendOptions(dir.path());
    options.recognizerThreads = threads;
    ParakeetTranscriber transcriber(std::make_unique<LibraryParakeetBackend>(options), settings, {});
    if (transcriber.loadModels().result())
        return 1;
    const double rssLoaded = statusMiB("VmRSS");

    std::printf("A long dictation on Parakeet TDT 0.6B v3 dimensions (random weights, q8_0); CPUs %s, %d threads; "
                "median of %d runs\n",
                qPrintable(cpuList()), threads, runs);
    std::printf("  RSS with the model loaded %.0f MiB\n", rssLoaded);
    std::printf("  speech s   wall s     RTF   peak MiB   above loaded MiB\n");
    std::fflush(stdout);
    // 49.9 s: just under the context of 5000 mel frames, recognised in one run.
    for (const double seconds : {49.9, 60.0, 300.0, 600.0}) {
        const QString wav = dir.path() + QStringLiteral("/speech-%1.wav").arg(seconds);
        if (!WavWriter::write(wav, speech(seconds, 0.3, 1)))
            return 1;
        std::vector<double> times;
        double peak = 0;
        for (int i = 0; i < runs; ++i) {
            resetPeakMemory();
            QElapsedTimer timer;
            timer.start();
            if (!transcriber.transcribe(wav).result())
                return 1;
            times.push_back(double(timer.nsecsElapsed()) / 1e9);
            peak = std::max(peak, statusMiB("VmHWM"));
        }
        QFile::remove(wav);
        const double t = median(times);
        std::printf("  %8.1f  %7.1f  %6.3f  %9.0f  %17.0f\n", seconds, t, t / seconds, peak, peak - rssLoaded);
        std::fflush(stdout);
    }

    // The voice-activity step alone, on 3 s bursts and 3 s pauses, with the samples already in memory.
    auto detector =
        SileroVadContext::load(detectorModel, LibraryParakeetBackend::kDetectorThreads, SileroVadContext::Parameters{});
    if (!detector)
        return 1;
    std::printf("  voice-activity step (%d thread)\n", LibraryParakeetBackend::kDetectorThreads);
    std::printf("  audio s   wall s   ms per minute   segments   peak above the samples MiB\n");
    for (const double seconds : {60.0, 300.0, 600.0}) {
        const std::vector<float> samples = speech(seconds, 3.0, 7);
        std::vector<double> times;
        double peak = 0;
        size_t segments = 0;
        for (int i = 0; i < runs; ++i) {
            const double before = statusMiB("VmRSS");
            resetPeakMemory();
            QElapsedTimer timer;
            timer.start();
            const auto found = detector.value()->segments(samples);
            times.push_back(double(timer.nsecsElapsed()) / 1e9);
            if (!found)
                return 1;
            segments = found.value().size();
            peak = std::max(peak, statusMiB("VmHWM") - before);
        }
        const double t = median(times);
        std::printf("  %7.0f  %7.2f  %14.0f  %9zu  %27.1f\n", seconds, t, t * 1000 / (seconds / 60), segments, peak);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 3;
    int threads = 0;
    QList<int> cores{2, 4};
    bool coresGiven = false;
    int pinned = 0; // set in the children
    std::optional<QList<int>> busy;
    BusySurroundings surroundings;
    bool dictation = false;
    bool longDictation = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        const QByteArray value = i + 1 < argc ? QByteArray(argv[i + 1]) : QByteArray();
        if (arg == "--busy" && !value.isEmpty()) {
            busy = busyCounts(value);
            ++i;
        } else if (arg == "--dictation") {
            dictation = true;
        } else if (arg == "--long") {
            longDictation = true;
        } else if (arg == "--cores" && !value.isEmpty()) {
            coresGiven = true;
            cores.clear();
            for (const QByteArray &n : value.split(','))
                cores << n.toInt();
            ++i;
        } else if (arg == "--threads" && !value.isEmpty()) {
            threads = value.toInt();
            ++i;
        } else if (arg == "--pinned" && !value.isEmpty()) {
            pinned = value.toInt();
            ++i;
        } else if (surroundings.take(argc, argv, i)) {
            busy = busy.value_or(QList<int>{});
        } else if (arg.toInt() > 0) {
            runs = arg.toInt();
        } else {
            std::fprintf(stderr, "usage: ParakeetBench [runs] [--cores N[,M...]] [--threads T]\n"
                                 "       ParakeetBench [runs] --busy auto|N[,M...] [--quota C] [--elsewhere]\n"
                                 "       ParakeetBench [runs] --dictation [--cores N[,M...]]\n"
                                 "       ParakeetBench [runs] --long [--cores N[,M...]] [--threads T]\n");
            return 2;
        }
    }

    if (pinned > 0 && !pinTo(pinned)) {
        std::fprintf(stderr, "cannot pin to %d cores\n", pinned);
        return 1;
    }
    if (longDictation && !coresGiven)
        cores = {4};
    if (surroundings.isSet() && !surroundings.enter())
        return 1;
    // Widgets only for the heads-up window of --dictation.
    std::unique_ptr<QCoreApplication> app;
    if (dictation)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("quillvane.*=false\nquillvane.*.warning=true"));
    if (pinned > 0) {
        if (longDictation)
            return measureLong(runs, threads);
        return dictation ? measureDictations(runs) : measure(runs, threads);
    }
    if (busy)
        return measureUnderLoad(runs, *busy, surroundings);

    // The model once, before the children measure.
    if (benchModel().isEmpty())
        return 1;
    if (dictation && smallModel().isEmpty())
        return 1;
    QStringList args{QString::number(runs)};
    if (dictation)
        args << "--dictation";
    if (longDictation)
        args << "--long";
    if (threads > 0)
        args << "--threads" << QString::number(threads);
    return runPinnedChildren(cores, args);
}
