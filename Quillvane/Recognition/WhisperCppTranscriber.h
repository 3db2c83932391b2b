#pragma once

#include "ModelCatalogue.h"
#include "RecognitionEngines.h"
#include "VerifiedFileDownload.h"
#include "WhisperContext.h"

#include "Platform/NotificationHub.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ModelDownloadReporter;

// The whisper.cpp engine: keeps the model files in their folder, downloads one when the download manager asks,
// loads a model the first time a transcription needs one and keeps it for the life of the process, and turns a
// finished 16 kHz mono recording into text. Belongs to the main thread; the library work runs on the context's
// own executor.
class WhisperCppTranscriber : public QObject, public WhisperCppEngine
{
    Q_OBJECT
    Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)

public:
    // Processor build: whisper.cpp runs with 6 threads, or with as many as there are cores this process may use
    // when that is fewer, or (with a processor load) as other work leaves free, at least 2.
    static constexpr int kThreads = 6;

    using DownloadCompletion = std::function<void(std::optional<DownloadError>)>;

    struct Options
    {
        QString modelsDirectory = ModelCatalogue::directory(ModelEngine::whisperCpp);
        int threads = kThreads;
        // What tells each run how many CPUs other work leaves free (the application root gives
        // PlatformBackends::makeProcessorLoad()); null: the fixed count.
        std::shared_ptr<ProcessorLoad> processorLoad;
        // The application's quit (the application root gives its own); null: nothing stops a load or a run.
        std::shared_ptr<RecognitionStop> stop;
        WhisperContext::Decoding decoding;
        // The application root gives ServiceAddresses::modelHost; empty: downloads fail.
        QUrl modelHost;
        // The files this transcriber will download and what they must hash to. Tests put their generated
        // model's entry here; the shared instance uses the published table.
        QList<ModelFile> models = ModelCatalogue::forEngine(ModelEngine::whisperCpp);
        VerifiedFileDownload::Limits downloadLimits;
        ModelDownloadReporter *reporter = nullptr; // null: nobody is told (until the download manager exists)
        // Where "DownloadWhisperCppModel" comes from; null: this transcriber answers no download requests.
        NotificationHub *notifications = nullptr;
    };

    explicit WhisperCppTranscriber(QObject *parent = nullptr);
    explicit WhisperCppTranscriber(Options options, QObject *parent = nullptr);
    ~WhisperCppTranscriber() override;

    // The instance the application root owns and installed.
    static WhisperCppTranscriber &shared();

    // The models folder, created when missing.
    QString modelsDirectory() const;
    bool isReady() const { return m_isReady; }
    // The file the loaded model came from; empty while none is loaded.
    QString loadedModelPath() const { return m_loadedModelPath; }
    std::shared_ptr<WhisperContext> whisperContext() const { return m_whisperContext; }
    void setReporter(ModelDownloadReporter *reporter);

    // The handler of "DownloadWhisperCppModel": downloads the identified model and reports the outcome to the
    // download manager. Anything but a string is ignored.
    void handleDownloadRequest(const QVariant &object);
    // The handler of "CancelModelDownload": stops the identified model's transfer, removes its temporary file and
    // ends its requests as cancelled. Nothing else waits for these downloads: a transcription never fetches.
    void handleCancelRequest(const QVariant &object);
    // Downloads a model file into the models folder. An existing file stays until a verified replacement is
    // renamed over it. A second request for a file being downloaded joins the first. The completion runs on the
    // main thread with nothing on success.
    void downloadModel(const QString &identifier, DownloadCompletion completion = {});
    // Loads the engine's model when none is loaded; `done` runs on the main thread when this attempt ended.
    // Concurrent warm-ups share one load.
    void warmUp(TranscriptionEngine engine, std::function<void()> done = {});
    // The completion runs on the main thread, after this returns.
    void transcribe(const QUrl &audioURL, const std::optional<QString> &language, TranscriptionEngine engine,
                    Completion completion) override;

    // The samples of a 16 kHz mono WAV: 16-bit PCM divided by 32768, or 32-bit float as it is (finite only).
    static Result<std::vector<float>, WhisperCppError> readSamples(const QString &path);
    // The domain this transcriber's logs give a download error, e.g. "WhisperCppDownload 404 HTTP 404".
    static QString errorDomain(const DownloadError &error);

signals:
    void isReadyChanged(bool isReady);

private:
    void setReady(bool ready);
    void finishWarmUp();
    void transcribeLoaded(const QUrl &audioURL, const std::optional<QString> &language, Completion completion);
    void completeLater(Completion completion, Result<QString, WhisperCppError> result);

    Options m_options;
    std::shared_ptr<WhisperContext> m_whisperContext;
    QString m_loadedModelPath;
    bool m_isReady = false;
    bool m_warmingUp = false;
    QList<std::function<void()>> m_warmUpWaiters;
    QHash<QString, QList<DownloadCompletion>> m_downloads; // by file name: one transfer per file
    QHash<QString, VerifiedFileDownload *> m_transfers;    // by file name, while it runs
};
