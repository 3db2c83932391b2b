// Dictation latency on the test desktop, without transcription:
//   press → first sample: the shortcut pressed through XTest until the recorder receives its first samples;
//   stop → text in field: the second press until the text shows up in another process's focused field (the fixed
//   0.05 s delay before the synthetic paste included; transcription is answered at once).
// Run inside the test desktop:  scripts/test-desktop.sh -- build/bench/DictationLatencyBench [runs]
#include "Platform/ProcessSetup.h"
#include "support/DesktopDictationController.h"
#include "support/DesktopServices.h"
#include "support/ObservedCapture.h"
#include "support/PasteTarget.h"
#include "support/TemporaryEnvironment.h"
#include "support/WavWriter.h"
#include "support/Xdotool.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

class ImmediateTranscription : public TranscriptionService
{
public:
    void transcribe(const QUrl &, ShortcutManager &, bool, TextCompletion completion) override
    {
        completion(QStringLiteral("latency"));
    }
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    ProcessSetup::prepareEnvironment();
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    if (!DesktopServices::requireDisplay() || !DesktopServices::requireAudio()) {
        std::fprintf(stderr, "run inside scripts/test-desktop.sh\n");
        return 1;
    }

    TemporaryEnvironment env;
    env.setEnv("QUILLVANE_AUDIO_INPUT", DesktopServices::microphoneId());
    // The virtual microphone only carries samples while something plays: keep a quiet tone going.
    const QString tone = env.root() + "/tone.wav";
    const auto signal = TestAudio::sine(120.0, 440.0, 0.1f);
    WavWriter::write(tone, std::span<const float>(signal));
    DesktopServices::MicrophonePlayback playback;
    if (!playback.start(tone)) {
        std::fprintf(stderr, "cannot play into the microphone\n");
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    std::optional<qint64> firstSampleAt;
    ImmediateTranscription transcription;
    DesktopDictationController desktop(&transcription, [&]() -> std::unique_ptr<AudioCapture> {
        return std::make_unique<ObservedCapture>(AudioRecorder::systemCaptureFactory()(),
                                                 [&](std::span<const qint16> samples) {
                                                     if (!firstSampleAt && !samples.empty())
                                                         firstSampleAt = clock.nsecsElapsed();
                                                 });
    });
    ShortcutManager &manager = *desktop.manager;
    manager.setAutoDeleteFiles(true);

    std::vector<double> toFirstSample, toText;
    for (int run = 0; run < runs; ++run) {
        PasteTarget target;
        if (!target.start()) {
            std::fprintf(stderr, "paste target did not start\n");
            return 1;
        }
        firstSampleAt.reset();
        const qint64 pressedAt = clock.nsecsElapsed();
        Xdotool::run({"key", "ctrl+shift+b"});
        if (!QTest::qWaitFor([&] { return firstSampleAt.has_value(); }, 10000)) {
            std::fprintf(stderr, "no sample arrived\n");
            return 1;
        }
        toFirstSample.push_back((*firstSampleAt - pressedAt) / 1e6);
        QTest::qWait(300);
        const qint64 stoppedAt = clock.nsecsElapsed();
        Xdotool::run({"key", "ctrl+shift+b"});
        if (!target.waitForText()) {
            std::fprintf(stderr, "no text arrived\n");
            return 1;
        }
        toText.push_back((clock.nsecsElapsed() - stoppedAt) / 1e6);
        QTest::qWait(100);
    }
    std::printf("dictation latency over %d runs (median, ms)\n", runs);
    std::printf("  press -> first captured sample: %.1f\n", median(toFirstSample));
    std::printf("  stop  -> text in target field:  %.1f (includes the 50 ms paste delay)\n", median(toText));
    return 0;
}
