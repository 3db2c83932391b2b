// Our warm whisper.cpp transcription against whisper-cli on the same model, recording, threads and decoding.
//
//   WhisperCppBench [runs] [threads]     (defaults: 5 runs, the application's 6 threads)
//
// The model has the real "tiny" dimensions with random weights; the recording is 10 s of voiced bursts. Decoding is
// greedy without timestamps or temperature fallback (whisper-cli -nt -nf -bs 1 -bo 1), so a random model decodes
// the same amount of text every time. Figures are medians.

#include "Recognition/WhisperContext.h"
#include "Recognition/WhisperCppTranscriber.h"
#include "Recognition/WhisperModelValidator.h"
#include "support/ModelGenerator.h"
#include "support/WavWriter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

double peakRssMiB(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// A field of /proc/self/status in MiB (VmRSS now, VmHWM the peak since the last reset).
double statusMiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0.0;
    const QRegularExpression line(QStringLiteral("%1:\\s+(\\d+) kB").arg(QLatin1String(field)));
    return line.match(QString::fromLatin1(status.readAll())).captured(1).toDouble() / 1024.0;
}

// Forgets the peak so far (the model generator's buffers), so VmHWM measures what follows.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

struct CliRun
{
    double wallMs = 0;
    double loadMs = 0;
    double totalMs = 0;
    QString text;
};

bool runCli(const QString &model, const QString &wav, int threads, CliRun &run)
{
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GGML_NO_BACKTRACE"), QStringLiteral("1"));
    cli.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    cli.start(QStringLiteral(QUILLVANE_TOOLS_DIR "/whisper-cli"),
              {"-m", model, "-f", wav, "-nt", "-nf", "-bs", "1", "-bo", "1", "-t", QString::number(threads), "-ng",
               "-nfa", "-l", "en"});
    if (!cli.waitForFinished(600000) || cli.exitCode() != 0)
        return false;
    run.wallMs = double(timer.nsecsElapsed()) / 1e6;
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    static const QRegularExpression load(QStringLiteral(R"(load time =\s+([\d.]+) ms)"));
    static const QRegularExpression total(QStringLiteral(R"(total time =\s+([\d.]+) ms)"));
    run.loadMs = load.match(err).captured(1).toDouble();
    run.totalMs = total.match(err).captured(1).toDouble();
    run.text = QString::fromUtf8(cli.readAllStandardOutput()).remove(QLatin1Char('\n'));
    return run.totalMs > 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("quillvane.*=false\nquillvane.*.warning=true"));
    const QStringList args = app.arguments();
    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 5;
    const int threads = args.size() > 2 ? std::max(1, args[2].toInt()) : WhisperCppTranscriber::kThreads;

    QTemporaryDir dir;
    const QString models = dir.path() + "/models";
    QDir().mkpath(models);
    const QString model = models + "/ggml-small.bin";
    const QString wav = dir.path() + "/speech.wav";
    QString error;
    if (!ModelGenerator::writeWhisperModel(model, ModelGenerator::WhisperModelSpec::tinyDims(), 1, &error)) {
        std::fprintf(stderr, "model: %s\n", qPrintable(error));
        return 1;
    }
    std::vector<float> audio;
    for (int i = 0; i < 4; ++i)
        audio = TestAudio::concat({audio, TestAudio::speechBurst(2.0, 0.5f, quint32(i + 1)), TestAudio::silence(0.5)});
    if (!WavWriter::write(wav, audio, 16000, 1, &error)) {
        std::fprintf(stderr, "audio: %s\n", qPrintable(error));
        return 1;
    }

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

    // Model load on its own.
    std::vector<double> loads;
    for (int i = 0; i < std::min(runs, 3); ++i) {
        QElapsedTimer timer;
        timer.start();
        auto context = WhisperContext::createContext(model).result();
        loads.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!context) {
            std::fprintf(stderr, "the model did not load\n");
            return 1;
        }
    }

    WhisperCppTranscriber::Options options;
    options.modelsDirectory = models;
    options.threads = threads;
    options.decoding = WhisperDecoding::plain();
    options.observeDownloadRequests = false;
    WhisperCppTranscriber transcriber(options);
    const auto transcribe = [&](QString &text) {
        std::optional<WhisperCppResult<QString>> result;
        QElapsedTimer timer;
        timer.start();
        transcriber.transcribe(QUrl::fromLocalFile(wav), QStringLiteral("en"), TranscriptionEngine::whisperCppSmall,
                               [&](WhisperCppResult<QString> r) { result = std::move(r); });
        // Block between events: a spinning main thread would take a core from whisper.cpp's threads.
        while (!result)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (result->hasValue())
            text = result->value();
        return result->hasValue() ? double(timer.nsecsElapsed()) / 1e6 : -1.0;
    };
    QString ours;
    if (transcribe(ours) < 0) { // loads the model
        std::fprintf(stderr, "our transcription failed\n");
        return 1;
    }
    const double rssLoaded = statusMiB("VmRSS");

    // Interleaved, so a busy machine slows both sides alike.
    std::vector<double> warm, cliWall, cliInference, cliLoad;
    bool sameText = true;
    for (int i = 0; i < runs; ++i) {
        QString text;
        const double ms = transcribe(text);
        if (ms < 0)
            return 1;
        warm.push_back(ms);
        CliRun run;
        if (!runCli(model, wav, threads, run)) {
            std::fprintf(stderr, "whisper-cli failed\n");
            return 1;
        }
        cliWall.push_back(run.wallMs);
        cliInference.push_back(run.totalMs - run.loadMs);
        cliLoad.push_back(run.loadMs);
        sameText = sameText && text == run.text;
    }

    const double w = median(warm), cw = median(cliWall), ci = median(cliInference);
    std::printf("whisper.cpp, tiny dimensions (random weights), 10 s of audio, %d threads, greedy plain decoding, "
                "median of %d runs\n",
                threads, runs);
    std::printf("  model load (ours, validation included)  %8.1f ms\n", median(loads));
    std::printf("  of which the file check                  %8.1f ms\n", median(validations));
    std::printf("  model load (whisper-cli's own report)   %8.1f ms\n", median(cliLoad));
    std::printf("  ours, warm transcription (read+run+text) %8.1f ms\n", w);
    std::printf("  whisper-cli wall (start+load+run)        %8.1f ms\n", cw);
    std::printf("  whisper-cli inference (total - load)     %8.1f ms\n", ci);
    std::printf("  ratio ours / cli wall                    %8.2f\n", cw > 0 ? w / cw : 0.0);
    std::printf("  ratio ours / cli inference               %8.2f\n", ci > 0 ? w / ci : 0.0);
    std::printf("  RSS before loading                       %8.1f MiB\n", rssBaseline);
    std::printf("  RSS with the model loaded                %8.1f MiB\n", rssLoaded);
    std::printf("  peak RSS from loading on (VmHWM)         %8.1f MiB\n", statusMiB("VmHWM"));
    std::printf("  peak RSS, largest whisper-cli run        %8.1f MiB\n", peakRssMiB(RUSAGE_CHILDREN));
    std::printf("  same text as whisper-cli                 %8s\n", sameText ? "yes" : "NO");
    return 0;
}
