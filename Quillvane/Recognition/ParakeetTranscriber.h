#pragma once

#include "ParakeetBackend.h"
#include "ParakeetError.h"
#include "RecognitionEngines.h"
#include "Result.h"
#include "SpeechSegment.h"

#include "Core/DictationServices.h"

#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QThreadPool>
#include <QVariant>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class ModelDownloadReporter;
class NotificationHub;
class SettingsStore;

// The Parakeet engine: fetches and loads the recogniser's and the voice-activity detector's models, answers the
// download manager's requests for them, warms the recogniser up when a recording starts and turns a finished
// recording into text. Recordings under 1 s give no text; from 10 s on, silence is removed first (unless
// "IsVADEnabled" is off).
//
// Every operation runs on the wrapper's own worker threads and may overlap the others (a warm-up, the transcription
// after it, a download request, the transcription manager's clean-up after a failure). One load of each model runs
// at a time, and callers that come meanwhile take its result, failure included: a dictation's transcription never
// starts a second download beside its warm-up's. A model file whose download failed is not fetched again for a
// dictation until the person asks for the model (a download request); a dictation's failed fetch is reported to
// the download manager so the engine card can say why. The engines are shared: a task keeps the one it started
// with, each engine runs one call at a time, and a clean-up that drops them never frees one in use.
//
// Created and destroyed on the thread that serves the model downloads (the main thread).
class ParakeetTranscriber : public QObject, public ParakeetEngine, public EngineWarmUp
{
    Q_OBJECT

public:
    static constexpr int kSampleRate = 16000;
    // Shorter recordings give no text; from this long on, silence is removed first.
    static constexpr double kMinimumDuration = 1.0;
    static constexpr double kVoiceActivityDuration = 10.0;

    struct Options
    {
        // Where "DownloadParakeetModel" comes from; null: this wrapper answers no download requests.
        NotificationHub *notifications = nullptr;
        // Told how a requested download ended; null: nobody is told.
        ModelDownloadReporter *reporter = nullptr;
    };

    ParakeetTranscriber(std::unique_ptr<ParakeetBackend> backend, SettingsStore &settings, Options options,
                        QObject *parent = nullptr);
    // Ends the downloads a task waits for, then waits for the tasks.
    ~ParakeetTranscriber() override;

    // The handler of "DownloadParakeetModel": any string downloads the recogniser's and the detector's models and
    // reports that string back as downloaded or cancelled. Anything else is ignored.
    void handleDownloadRequest(const QVariant &object);
    // The handler of "CancelModelDownload": stops the transfers of the download requested under that name and
    // reports it cancelled, unless a dictation waits for the models, which then keeps its download.
    void handleCancelRequest(const QVariant &object);

    // Fetches and loads the recogniser (unless one is loaded), then the detector, whose failure is only logged.
    QFuture<std::optional<ParakeetError>> downloadModels();
    // Loads the recogniser unless one is loaded, fetching its model when missing. Waits for a load in progress.
    QFuture<std::optional<ParakeetError>> loadModels();
    // loadModels(), its failure logged; reports nothing.
    void warmUp() override;
    // The recording's text, possibly empty.
    QFuture<Result<QString, ParakeetError>> transcribe(const QString &audioPath);

    // The transcription manager's side: the completion runs on the main thread, with nothing on failure.
    void transcribe(const QString &audioPath, Completion completion) override;
    // Drops both engines, so the next use loads them again, and frees the recogniser's models as soon as no
    // transcription uses them.
    void releaseAfterFailure() override;

    std::shared_ptr<SpeechRecognizer> recognizer() const;
    std::shared_ptr<VoiceActivityDetector> voiceActivityDetector() const;

    // The samples of a recording: every byte pair after the 44-byte header as signed 16-bit little-endian,
    // divided by 32767 and clamped to [-1, 1]. invalidAudioData when unreadable or under 45 bytes.
    static Result<std::vector<float>, ParakeetError> loadAudioSamples(const QString &path);
    // "IsVADEnabled": off only when it holds the Boolean false (in the settings file, the text "false").
    static bool isVoiceActivityEnabled(const SettingsStore &settings);
    // The samples inside the segments, in their order. Segment times are clamped to the samples; empty ones add
    // nothing. `joins` (when given) gets the offsets in the result where one segment meets the next, ascending.
    static std::vector<float> joinSegments(std::span<const float> samples, const std::vector<SpeechSegment> &segments,
                                           std::vector<size_t> *joins = nullptr);

private:
    // Who waits for a load: a dictation (warm-up or transcription) or a download request from an engine card.
    enum class Demand { dictation, request };
    struct Request
    {
        QString name;
        std::atomic<bool> cancelled = false;
    };
    template <typename Engine> using Made = Result<std::shared_ptr<Engine>, ParakeetError>;
    // A load under way, which callers that come meanwhile join.
    template <typename Engine> struct Pending
    {
        std::shared_future<Made<Engine>> result;
        quint64 id = 0;
    };
    template <typename Engine> struct Attempt
    {
        std::shared_ptr<Engine> engine;
        bool loadedNow = false; // by this caller, rather than taken from the field or from another's load
    };

    template <typename T, typename Work> QFuture<T> run(Work work)
    {
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        promise->start();
        m_workers.start([promise, work = std::move(work)]() mutable {
            promise->addResult(work());
            promise->finish();
        });
        return future;
    }

    template <typename Engine, typename Load>
    Result<Attempt<Engine>, ParakeetError> ensure(std::shared_ptr<Engine> &field, Pending<Engine> &pending,
                                                  Demand demand, Load loadNow);
    Result<Attempt<SpeechRecognizer>, ParakeetError> ensureRecognizer(Demand demand);
    Made<VoiceActivityDetector> ensureDetector(Demand demand);
    std::optional<ParakeetError> downloadModelsNow(const Request *request = nullptr);
    std::optional<ParakeetError> loadModelsNow();
    Result<std::shared_ptr<SpeechRecognizer>, ParakeetError> loadRecognizerNow();
    Result<QString, ParakeetError> transcribeNow(const QString &audioPath);
    // The audio the recogniser hears, and where in it nobody speaks (the joins of the speech segments).
    struct Speech
    {
        std::vector<float> samples;
        std::vector<size_t> pauses;
    };
    Speech withoutSilence(std::vector<float> samples, double duration);

    std::unique_ptr<ParakeetBackend> m_backend;
    SettingsStore &m_settings;
    Options m_options;

    mutable QMutex m_fieldsMutex; // guards the fields below, never held during a load
    std::shared_ptr<SpeechRecognizer> m_recognizer;
    std::shared_ptr<VoiceActivityDetector> m_voiceActivityDetector;
    Pending<SpeechRecognizer> m_recognizerLoad;    // the recogniser load under way, if any
    Pending<VoiceActivityDetector> m_detectorLoad; // the detector load under way, if any
    quint64 m_loads = 0;                           // loads started, to tell them apart
    int m_dictationsLoading = 0;                   // dictations inside a load, theirs or joined
    QList<std::shared_ptr<Request>> m_requests;    // download requests under way

    QThreadPool m_workers; // last: waited for before anything above goes
};
