#pragma once

#include "ModelCatalogue.h"
#include "ModelFileFetcher.h"
#include "ParakeetBackend.h"
#include "SileroVadContext.h"

#include <memory>

class ProcessorLoad;
class RecognitionStop;

// The Parakeet engines on whisper.cpp: the Parakeet TDT recogniser and the Silero detector, loaded from their model
// files in "Models/parakeet" and "Models/vad", which are downloaded from the model host when missing.
class LibraryParakeetBackend final : public ParakeetBackend
{
public:
    // Processor build: Parakeet runs with 6 threads, or with as many as there are cores the process may use when
    // that is fewer, or (with a processor load) as other work leaves free, at least 2. The detector runs one small graph per 32 ms window, and with more threads every window waits
    // for all of them to be scheduled: on a busy machine a minute of audio took 0.7 s on one thread, 12 s on two
    // and 106 s on four.
    static constexpr int kRecognizerThreads = 6;
    static constexpr int kDetectorThreads = 1;

    struct Options
    {
        ModelFile recognizerModel = *ModelCatalogue::find(QString::fromLatin1(ModelCatalogue::kParakeetIdentifier));
        ModelFile detectorModel = *ModelCatalogue::find(QString::fromLatin1(ModelCatalogue::kVoiceActivityIdentifier));
        QString recognizerDirectory = ModelCatalogue::directory(ModelEngine::parakeet);
        QString detectorDirectory = ModelCatalogue::directory(ModelEngine::voiceActivity);
        // The application root gives ServiceAddresses::modelHost; empty: downloads fail.
        QUrl modelHost;
        VerifiedFileDownload::Limits downloadLimits;
        int recognizerThreads = kRecognizerThreads;
        int detectorThreads = kDetectorThreads;
        // What tells each recognition how many CPUs other work leaves free (the application root gives
        // PlatformBackends::makeProcessorLoad()); null: the fixed count.
        std::shared_ptr<ProcessorLoad> processorLoad;
        SileroVadContext::Parameters detection;
        // The application's quit (the application root gives its own); null: nothing stops the engines.
        std::shared_ptr<RecognitionStop> stop;
    };

    // Made on the thread that starts the downloads and hears their ends (the main thread), which must run an event
    // loop.
    LibraryParakeetBackend();
    explicit LibraryParakeetBackend(Options options);
    ~LibraryParakeetBackend() override;

    QString recognizerDirectory() const override { return m_options.recognizerDirectory; }
    QString recognizerPath() const;
    QString detectorPath() const;

    Result<std::shared_ptr<SpeechRecognizer>, ParakeetError> loadRecognizer() override;
    Result<std::shared_ptr<VoiceActivityDetector>, ParakeetError> loadDetector() override;
    void retryFetches() override;
    void stopFetches() override;
    void cancelFetches() override;

private:
    Options m_options;
    ModelFileFetcher *m_fetcher; // owned; lives on the constructing thread
};
