// Our whisper.cpp model load and warm transcription against the library's own file loader and whisper-cli, on the
// same model, recording, threads and decoding, with the process pinned to 2 and then 4 cores.
//
//   WhisperCppBench [runs] [--cores N[,M...]] [--threads T] [--decoding plain|app|both]
//   WhisperCppBench [runs] --busy auto|N[,M...] [--quota C] [--elsewhere]
//
// Defaults: 5 runs; cores 2 and 4 (each measured in a child process pinned to the first N CPUs this process may
// use, as `taskset -c 0-1` / `0-3` would; counts above those CPUs are skipped); the threads the application would
// run there (engineThreadCount of the build's 6), which whisper-cli gets too; both decodings:
//   plain  greedy without timestamps or temperature fallback (whisper-cli -nt -nf -bs 1 -bo 1): a random model
//          decodes the same amount of text every time;
//   app    the application's own parameters, the library's greedy defaults (best of 5, segment timestamps,
//          temperature fallback; whisper-cli -bs 1 -bo 5).
// The model has the real "tiny" dimensions with random weights; the recording is 10 s of voiced bursts. Figures are
// medians, ours and the reference interleaved so a busy machine slows both alike.
//
// --busy: on all the CPUs this process may use, with 0, half and all but two of them kept busy by spinners (or the
// counts given), our warm transcription as the application runs it (threads chosen from the processor load) and
// with the fixed count, against whisper-cli at 2, 4 and 6 threads; plain decoding. --quota C runs ours and the CLI
// in a control group with a quota of C CPUs, the spinners outside it; --elsewhere pins ours and the CLI to the
// first half of the CPUs and the spinners to the other half (BusySurroundings). The rows, one command each:
//   WhisperCppBench 5 --busy auto                 busy machine
//   WhisperCppBench 5 --busy 0,4 --quota 2        a 2-CPU quota, idle and half busy (as root)
//   WhisperCppBench 5 --elsewhere                 pinned to half the CPUs, the other half busy or not

#include "BenchSupport.h"
#include "Platform/PlatformBackends.h"
#include "Recognition/EngineThreadCount.h"
#include "Recognition/WhisperContext.h"
#include "Recognition/WhisperCppTranscriber.h"
#include "Recognition/WhisperModelValidator.h"
#include "support/ModelGenerator.h"
#include "support/WavWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <whisper.h>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace BenchSupport;

double peakRssMiB(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// Forgets the peak so far (the model generator's buffers), so VmHWM measures what follows.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

enum class Decoding { plain, app };

const char *name(Decoding decoding)
{
    return decoding == Decoding::plain ? "plain" : "app";
}

QStringList cliDecodingFlags(Decoding decoding)
{
    if (decoding == Decoding::plain)
        return {"-nt", "-nf", "-bs", "1", "-bo", "1"};
    return {"-bs", "1", "-bo", "5"};
}

struct CliRun
{
    double wallMs = 0;
    double loadMs = 0;
    double totalMs = 0;
    int fallbacks = 0;
    QString text;
};

// `timedOut` is set when the run was stopped at `timeoutMs` (-1: no limit).
bool runCli(const QString &model, const QString &wav, int threads, Decoding decoding, CliRun &run, int timeoutMs = -1,
            bool *timedOut = nullptr)
{
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GGML_NO_BACKTRACE"), QStringLiteral("1"));
    cli.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    cli.start(QStringLiteral(QUILLVANE_TOOLS_DIR "/whisper-cli"),
              QStringList{"-m", model, "-f", wav, "-t", QString::number(threads), "-ng", "-nfa", "-l", "en"} +
                  cliDecodingFlags(decoding));
    if (!finishOrStop(cli, timeoutMs, timedOut))
        return false;
    run.wallMs = double(timer.nsecsElapsed()) / 1e6;
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    static const QRegularExpression load(QStringLiteral(R"(load time =\s+([\d.]+) ms)"));
    static const QRegularExpression total(QStringLiteral(R"(total time =\s+([\d.]+) ms)"));
    static const QRegularExpression fallbacks(QStringLiteral(R"(fallbacks =\s+(\d+) p /\s+(\d+) h)"));
    run.loadMs = load.match(err).captured(1).toDouble();
    run.totalMs = total.match(err).captured(1).toDouble();
    const auto f = fallbacks.match(err);
    run.fallbacks = f.captured(1).toInt() + f.captured(2).toInt();
    // One line per segment, "[from --> to]  text" when timestamps are printed: keep the texts, joined as ours are.
    static const QRegularExpression stamp(QStringLiteral(R"(^\[[^\]]*\]  )"));
    QString text;
    for (QString line : QString::fromUtf8(cli.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        text += line.remove(stamp);
    }
    run.text = text;
    return run.totalMs > 0;
}

// The library's own file loader, as whisper-cli calls it (weights and state), in this process.
double libraryFileLoadMs(const QString &model)
{
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    params.flash_attn = false;
    QElapsedTimer timer;
    timer.start();
    whisper_context *context = whisper_init_from_file_with_params(QFile::encodeName(model).constData(), params);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!context)
        return -1.0;
    whisper_free(context);
    return ms;
}

// The tiny-dimension model as "<dir>/models/ggml-small.bin" and 10 s of voiced bursts as "<dir>/speech.wav".
bool writeFixtures(const QString &dir)
{
    QDir().mkpath(dir + "/models");
    QString error;
    if (!ModelGenerator::writeWhisperModel(dir + "/models/ggml-small.bin",
                                           ModelGenerator::WhisperModelShape::tinyDims(), 1, &error)) {
        std::fprintf(stderr, "model: %s\n", qPrintable(error));
        return false;
    }
    std::vector<float> audio;
    for (int i = 0; i < 4; ++i)
        audio = TestAudio::concat({audio, TestAudio::speechBurst(2.0, 0.5f, quint32(i + 1)), TestAudio::silence(0.5)});
    if (!WavWriter::write(dir + "/speech.wav", audio, 16000, 1, &error)) {
        std::fprintf(stderr, "audio: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

// One transcription of `wav` by the transcriber, in ms (negative on failure), its text in `text`.
double transcribeOnce(WhisperCppTranscriber &transcriber, const QString &wav, QString &text)
{
    std::optional<Result<QString, WhisperCppError>> result;
    QElapsedTimer timer;
    timer.start();
    transcriber.transcribe(QUrl::fromLocalFile(wav), QStringLiteral("en"), TranscriptionEngine::whisperCppSmall,
                           [&](Result<QString, WhisperCppError> r) { result = std::move(r); });
    // Block between events: a spinning main thread would take a core from whisper.cpp's threads.
    while (!result)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (result->hasValue())
        text = result->value();
    return result->hasValue() ? double(timer.nsecsElapsed()) / 1e6 : -1.0;
}

int measureUnderLoad(int runs, const QList<int> &busy, const BusySurroundings &surroundings)
{
    QTemporaryDir dir;
    if (!writeFixtures(dir.path()))
        return 1;
    const QString model = dir.path() + "/models/ggml-small.bin";
    const QString wav = dir.path() + "/speech.wav";
    const auto makeOptions = [&](std::shared_ptr<ProcessorLoad> load) {
        WhisperCppTranscriber::Options options;
        options.modelsDirectory = dir.path() + "/models";
        options.decoding = WhisperDecoding::plain();
        options.processorLoad = std::move(load);
        return options;
    };
    const auto load = std::make_shared<RecordedLoad>(PlatformBackends::makeProcessorLoad());
    WhisperCppTranscriber adaptive(makeOptions(load));
    WhisperCppTranscriber fixed(makeOptions(nullptr));
    QString text;
    if (transcribeOnce(adaptive, wav, text) < 0 || transcribeOnce(fixed, wav, text) < 0) {
        std::fprintf(stderr, "our transcription failed\n");
        return 1;
    }
    return compareUnderLoad(
        "whisper.cpp, tiny dimensions (random weights), 10 s of audio, plain decoding", runs, busy,
        WhisperCppTranscriber::kThreads, load, [&] { return transcribeOnce(adaptive, wav, text); },
        [&] { return transcribeOnce(fixed, wav, text); },
        [&](int threads, int timeoutMs) {
            CliRun run;
            bool timedOut = false;
            if (runCli(model, wav, threads, Decoding::plain, run, timeoutMs, &timedOut))
                return run.totalMs - run.loadMs;
            return timedOut ? kTimedOut : -1.0;
        },
        surroundings);
}

int measure(int runs, int threadsArg, const QList<Decoding> &decodings)
{
    const int threads = threadsArg > 0 ? threadsArg : engineThreadCount(WhisperCppTranscriber::kThreads);
    QTemporaryDir dir;
    if (!writeFixtures(dir.path()))
        return 1;
    const QString models = dir.path() + "/models";
    const QString model = models + "/ggml-small.bin";
    const QString wav = dir.path() + "/speech.wav";

    resetPeak();
    const double rssBaseline = statusMiB("VmRSS");

    std::vector<double> validations;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!WhisperModelValidator::problem(model).isEmpty())
            return 1;
        validations.push_back(double(timer.nsecsElapsed()) / 1e6);
    }

    // Model load on its own, ours and the library's own loader in turn.
    std::vector<double> loads, libraryLoads;
    for (int i = 0; i < std::max(runs, 5); ++i) {
        QElapsedTimer timer;
        timer.start();
        auto context = WhisperContext::createContext(model).result();
        loads.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!context) {
            std::fprintf(stderr, "the model did not load\n");
            return 1;
        }
        context.reset();
        const double library = libraryFileLoadMs(model);
        if (library < 0) {
            std::fprintf(stderr, "the library's own loader failed\n");
            return 1;
        }
        libraryLoads.push_back(library);
    }

    std::printf("whisper.cpp, tiny dimensions (random weights), 10 s of audio; CPUs %s, %d threads; median of %d "
                "runs\n",
                qPrintable(cpuList()), threads, runs);
    std::printf("  model load, ours (check + weights + state)           %8.1f ms\n", median(loads));
    std::printf("    of which the file check                            %8.1f ms\n", median(validations));
    std::printf("  model load, the library's file loader (same parts)   %8.1f ms\n", median(libraryLoads));

    std::vector<double> cliLoad;
    double rssLoaded = 0.0;
    for (const Decoding decoding : decodings) {
        WhisperCppTranscriber::Options options;
        options.modelsDirectory = models;
        options.threads = threads;
        options.decoding = decoding == Decoding::plain ? WhisperDecoding::plain() : WhisperDecoding();
        options.notifications = nullptr;
        WhisperCppTranscriber transcriber(options);
        const auto transcribe = [&](QString &text) { return transcribeOnce(transcriber, wav, text); };
        QString first;
        if (transcribe(first) < 0) { // loads the model
            std::fprintf(stderr, "our transcription failed\n");
            return 1;
        }
        rssLoaded = std::max(rssLoaded, statusMiB("VmRSS"));

        std::vector<double> warm, cliWall, cliInference;
        std::vector<double> fallbacks;
        // Each whisper-cli run is a fresh process. With fallbacks the library samples, and its first decoder's random
        // generator runs on from one transcription to the next in a context; so only our first run compares.
        bool sameText = true;
        QString cliText;
        for (int i = 0; i < runs; ++i) {
            QString text;
            const double ms = transcribe(text);
            if (ms < 0)
                return 1;
            warm.push_back(ms);
            CliRun run;
            if (!runCli(model, wav, threads, decoding, run)) {
                std::fprintf(stderr, "whisper-cli failed\n");
                return 1;
            }
            cliWall.push_back(run.wallMs);
            cliInference.push_back(run.totalMs - run.loadMs);
            cliLoad.push_back(run.loadMs);
            fallbacks.push_back(run.fallbacks);
            cliText = run.text;
            if (decoding == Decoding::plain)
                sameText = sameText && text == run.text;
        }
        const double w = median(warm), cw = median(cliWall), ci = median(cliInference);
        std::printf("  %s decoding\n", name(decoding));
        std::printf("    ours, warm transcription (read+run+text)           %8.1f ms\n", w);
        std::printf("    whisper-cli inference (total - load)               %8.1f ms\n", ci);
        std::printf("    whisper-cli wall (start+load+run)                  %8.1f ms\n", cw);
        std::printf("    ratio ours / cli inference                         %8.2f\n", ci > 0 ? w / ci : 0.0);
        std::printf("    whisper-cli temperature fallbacks per run          %8.0f\n", median(fallbacks));
        sameText = sameText && first == cliText;
        std::printf("    same text as whisper-cli (%-5s)                    %8s\n",
                    decoding == Decoding::plain ? "all" : "first", sameText ? "yes" : "NO");
    }

    std::printf("  model load, whisper-cli's report (weights only)      %8.1f ms\n", median(cliLoad));
    std::printf("  RSS before loading                                   %8.1f MiB\n", rssBaseline);
    std::printf("  RSS with the model loaded                            %8.1f MiB\n", rssLoaded);
    std::printf("  peak RSS from loading on (VmHWM)                     %8.1f MiB\n", statusMiB("VmHWM"));
    std::printf("  peak RSS, largest whisper-cli run                    %8.1f MiB\n", peakRssMiB(RUSAGE_CHILDREN));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 5;
    int threads = 0;
    QList<int> cores{2, 4};
    QList<Decoding> decodings{Decoding::plain, Decoding::app};
    int pinned = 0; // set in the children
    std::optional<QList<int>> busy;
    BusySurroundings surroundings;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        const QByteArray value = i + 1 < argc ? QByteArray(argv[i + 1]) : QByteArray();
        if (arg == "--busy" && !value.isEmpty()) {
            busy = busyCounts(value);
            ++i;
        } else if (arg == "--cores" && !value.isEmpty()) {
            cores.clear();
            for (const QByteArray &n : value.split(','))
                cores << n.toInt();
            ++i;
        } else if (arg == "--threads" && !value.isEmpty()) {
            threads = value.toInt();
            ++i;
        } else if (arg == "--decoding" && !value.isEmpty()) {
            decodings = value == "plain" ? QList{Decoding::plain}
                        : value == "app" ? QList{Decoding::app}
                                         : QList{Decoding::plain, Decoding::app};
            ++i;
        } else if (arg == "--pinned" && !value.isEmpty()) {
            pinned = value.toInt();
            ++i;
        } else if (surroundings.take(argc, argv, i)) {
            busy = busy.value_or(QList<int>{});
        } else if (arg.toInt() > 0) {
            runs = arg.toInt();
        } else {
            std::fprintf(stderr,
                         "usage: WhisperCppBench [runs] [--cores N[,M...]] [--threads T] [--decoding plain|app|both]\n"
                         "       WhisperCppBench [runs] --busy auto|N[,M...] [--quota C] [--elsewhere]\n");
            return 2;
        }
    }

    // Pinned before Qt or anything else starts a thread, so every thread of the child runs on those CPUs.
    if (pinned > 0 && !pinTo(pinned)) {
        std::fprintf(stderr, "cannot pin to %d cores\n", pinned);
        return 1;
    }
    if (surroundings.isSet() && !surroundings.enter())
        return 1;
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("quillvane.*=false\nquillvane.*.warning=true"));
    if (pinned > 0)
        return measure(runs, threads, decodings);
    if (busy)
        return measureUnderLoad(runs, *busy, surroundings);

    QStringList args{QString::number(runs), "--decoding", decodings.size() == 2 ? "both" : name(decodings.front())};
    if (threads > 0)
        args << "--threads" << QString::number(threads);
    return runPinnedChildren(cores, args);
}
