#include "ParakeetTranscriber.h"

#include "ModelCatalogue.h"
#include "ModelDownloadReporter.h"
#include "WavFile.h"

#include "Platform/Logging.h"
#include "Platform/MainThread.h"
#include "Platform/NotificationHub.h"
#include "Platform/SettingsStore.h"

#include <QFile>

#include <algorithm>
#include <cmath>

QUILLVANE_LOGGING_CATEGORY(lcParakeetTranscriber, "recognition", "ParakeetTranscriber")

namespace {

NullModelDownloadReporter g_nullReporter;

QByteArray seconds(double value, int decimals)
{
    return QByteArray::number(value, 'f', decimals);
}

bool isBlank(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}

} // namespace

ParakeetTranscriber::ParakeetTranscriber(std::unique_ptr<ParakeetBackend> backend, SettingsStore &settings,
                                         Options options, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_settings(settings)
    , m_options(options)
{
    if (!m_options.reporter)
        m_options.reporter = &g_nullReporter;
    m_workers.setObjectName(QStringLiteral("ParakeetTranscriber"));
    // A warm-up, a transcription, a download request and a release can all be under way at once.
    m_workers.setMaxThreadCount(4);
    if (m_options.notifications) {
        connect(m_options.notifications, &NotificationHub::DownloadParakeetModel, this,
                &ParakeetTranscriber::handleDownloadRequest);
        connect(m_options.notifications, &NotificationHub::CancelModelDownload, this,
                &ParakeetTranscriber::handleCancelRequest);
    }
}

ParakeetTranscriber::~ParakeetTranscriber()
{
    if (m_options.notifications)
        disconnect(m_options.notifications, nullptr, this, nullptr);
    // A task waiting for a transfer would wait for ever once this thread stops serving it.
    m_backend->cancelFetches();
    m_workers.waitForDone();
}

std::shared_ptr<SpeechRecognizer> ParakeetTranscriber::recognizer() const
{
    QMutexLocker lock(&m_fieldsMutex);
    return m_recognizer;
}

std::shared_ptr<VoiceActivityDetector> ParakeetTranscriber::voiceActivityDetector() const
{
    QMutexLocker lock(&m_fieldsMutex);
    return m_voiceActivityDetector;
}

void ParakeetTranscriber::handleDownloadRequest(const QVariant &object)
{
    if (object.metaType().id() != QMetaType::QString)
        return;
    // Not examined: any name downloads the Parakeet models and is reported back as it came.
    const QString name = object.toString();
    qCInfo(lcParakeetTranscriber, "🦜 Received download request for %s", qUtf8Printable(name));
    // The person asked: files whose downloads failed are tried again.
    m_backend->retryFetches();
    auto request = std::make_shared<Request>();
    request->name = name;
    {
        QMutexLocker lock(&m_fieldsMutex);
        m_requests.append(request);
    }
    ModelDownloadReporter *reporter = m_options.reporter;
    run<bool>([this, request, reporter] {
        const std::optional<ParakeetError> error = downloadModelsNow(request.get());
        {
            QMutexLocker lock(&m_fieldsMutex);
            m_requests.removeOne(request);
        }
        if (request->cancelled) {
            // The card's "Cancel" already reset what it shows; a report now could reset a download asked for since.
            qCInfo(lcParakeetTranscriber, "🦜 Download cancelled");
        } else if (error && error->isCancelled()) {
            reporter->cancelDownload(request->name);
        } else if (error) {
            qCCritical(lcParakeetTranscriber, "🦜 Download failed: %s", qUtf8Printable(error->description));
            reporter->downloadFailed(request->name, error->summary());
        } else {
            reporter->markDownloaded(request->name);
        }
        return true;
    });
}

void ParakeetTranscriber::handleCancelRequest(const QVariant &object)
{
    if (object.metaType().id() != QMetaType::QString)
        return;
    const QString name = object.toString();
    {
        QMutexLocker lock(&m_fieldsMutex);
        const bool requested = std::any_of(m_requests.cbegin(), m_requests.cend(),
                                           [&](const std::shared_ptr<Request> &r) { return r->name == name; });
        if (!requested)
            return;
        // A dictation needs the models now: it keeps the transfer, and the card only stops showing it.
        if (m_dictationsLoading > 0) {
            qCInfo(lcParakeetTranscriber, "🦜 A dictation waits for the models: their download goes on");
            return;
        }
        for (const std::shared_ptr<Request> &request : std::as_const(m_requests)) {
            if (request->name == name)
                request->cancelled = true;
        }
        // The loads under way end cancelled; a request made from now on starts its own rather than joining them.
        m_recognizerLoad = {};
        m_detectorLoad = {};
    }
    qCInfo(lcParakeetTranscriber, "🦜 Cancelling the download of %s", qUtf8Printable(name));
    m_backend->stopFetches();
}

QFuture<std::optional<ParakeetError>> ParakeetTranscriber::downloadModels()
{
    return run<std::optional<ParakeetError>>([this] { return downloadModelsNow(); });
}

QFuture<std::optional<ParakeetError>> ParakeetTranscriber::loadModels()
{
    return run<std::optional<ParakeetError>>([this] { return loadModelsNow(); });
}

void ParakeetTranscriber::warmUp()
{
    run<bool>([this] {
        if (const std::optional<ParakeetError> error = loadModelsNow())
            qCCritical(lcParakeetTranscriber, "🦜 Parakeet warm-up error: %s", qUtf8Printable(error->description));
        return true;
    });
}

QFuture<Result<QString, ParakeetError>> ParakeetTranscriber::transcribe(const QString &audioPath)
{
    return run<Result<QString, ParakeetError>>([this, audioPath] { return transcribeNow(audioPath); });
}

void ParakeetTranscriber::transcribe(const QString &audioPath, Completion completion)
{
    run<bool>([this, audioPath, completion = std::move(completion)] {
        Result<QString, ParakeetError> result = transcribeNow(audioPath);
        std::optional<QString> text = result ? std::optional<QString>(result.takeValue()) : std::nullopt;
        MainThread::post(this, [completion, text = std::move(text)] { completion(text); });
        return true;
    });
}

void ParakeetTranscriber::releaseAfterFailure()
{
    std::shared_ptr<SpeechRecognizer> recognizer;
    {
        QMutexLocker lock(&m_fieldsMutex);
        recognizer = std::exchange(m_recognizer, nullptr);
        m_voiceActivityDetector.reset();
    }
    // The release waits for a transcription still running on it; that wait belongs on a worker.
    if (recognizer) {
        run<bool>([recognizer] {
            recognizer->release();
            return true;
        });
    }
}

template <typename Engine, typename Load>
Result<ParakeetTranscriber::Attempt<Engine>, ParakeetError>
ParakeetTranscriber::ensure(std::shared_ptr<Engine> &field, Pending<Engine> &pending, Demand demand, Load loadNow)
{
    // Callers that come during a load take its result, failure included: never two ~1 GB models, nor two
    // downloads of one, at once.
    std::promise<Made<Engine>> mine;
    std::shared_future<Made<Engine>> running;
    quint64 id = 0;
    {
        QMutexLocker lock(&m_fieldsMutex);
        if (field)
            return Attempt<Engine>{field, false};
        if (pending.result.valid()) {
            running = pending.result;
        } else {
            id = ++m_loads;
            pending = {mine.get_future().share(), id};
        }
        if (demand == Demand::dictation)
            ++m_dictationsLoading;
    }
    const bool joined = running.valid();
    Made<Engine> made = joined ? running.get() : loadNow();
    {
        QMutexLocker lock(&m_fieldsMutex);
        if (demand == Demand::dictation)
            --m_dictationsLoading;
        if (!joined) {
            if (made)
                field = made.value();
            if (pending.id == id) // not when a cancel detached it and a later load took its place
                pending = {};
        }
    }
    if (!joined)
        mine.set_value(made);
    if (!made)
        return *made.error();
    return Attempt<Engine>{made.takeValue(), !joined};
}

Result<ParakeetTranscriber::Attempt<SpeechRecognizer>, ParakeetError>
ParakeetTranscriber::ensureRecognizer(Demand demand)
{
    return ensure(m_recognizer, m_recognizerLoad, demand, [this] { return m_backend->loadRecognizer(); });
}

ParakeetTranscriber::Made<VoiceActivityDetector> ParakeetTranscriber::ensureDetector(Demand demand)
{
    Result<Attempt<VoiceActivityDetector>, ParakeetError> made =
        ensure(m_voiceActivityDetector, m_detectorLoad, demand, [this] { return m_backend->loadDetector(); });
    if (!made)
        return *made.error();
    return made.takeValue().engine;
}

std::optional<ParakeetError> ParakeetTranscriber::downloadModelsNow(const Request *request)
{
    qCInfo(lcParakeetTranscriber, "🦜 Starting Parakeet model download to %s",
           qUtf8Printable(m_backend->recognizerDirectory()));
    Result<Attempt<SpeechRecognizer>, ParakeetError> loaded = ensureRecognizer(Demand::request);
    if (!loaded)
        return loaded.error();
    qCInfo(lcParakeetTranscriber, "🦜 Parakeet ASR models downloaded and loaded successfully");
    if (request && request->cancelled)
        return std::nullopt; // the handler reports the cancel; the detector is not fetched

    qCInfo(lcParakeetTranscriber, "🦜 Downloading VAD model (Silero) to Quillvane/Models/...");
    if (Made<VoiceActivityDetector> detector = ensureDetector(Demand::request)) {
        qCInfo(lcParakeetTranscriber, "🦜 VAD model downloaded successfully");
    } else {
        qCWarning(lcParakeetTranscriber, "🦜 VAD download optional, will download on first use: %s",
                  qUtf8Printable(detector.error()->description));
    }
    return std::nullopt;
}

std::optional<ParakeetError> ParakeetTranscriber::loadModelsNow()
{
    Result<std::shared_ptr<SpeechRecognizer>, ParakeetError> loaded = loadRecognizerNow();
    return loaded ? std::nullopt : loaded.error();
}

Result<std::shared_ptr<SpeechRecognizer>, ParakeetError> ParakeetTranscriber::loadRecognizerNow()
{
    if (std::shared_ptr<SpeechRecognizer> loaded = recognizer()) {
        qCInfo(lcParakeetTranscriber, "🦜 Parakeet models already loaded, skipping");
        return loaded;
    }
    Result<Attempt<SpeechRecognizer>, ParakeetError> loaded = ensureRecognizer(Demand::dictation);
    if (!loaded) {
        // Nothing was stored: the recogniser stays absent.
        const ParakeetError error = *loaded.error();
        qCCritical(lcParakeetTranscriber, "🦜 Failed to load Parakeet models: %s", qUtf8Printable(error.description));
        // The dictation falls back to whisper.cpp; the engine card says why Parakeet could not serve it.
        if (error.kind == ParakeetError::Kind::modelDownload && !error.isCancelled())
            m_options.reporter->fetchFailed(QString::fromLatin1(ModelCatalogue::kParakeetIdentifier), error.summary());
        return error;
    }
    if (loaded.value().loadedNow)
        qCInfo(lcParakeetTranscriber, "🦜 Parakeet models loaded successfully");
    else
        qCInfo(lcParakeetTranscriber, "🦜 Parakeet models already loaded, skipping");
    return loaded.takeValue().engine;
}

Result<QString, ParakeetError> ParakeetTranscriber::transcribeNow(const QString &audioPath)
{
    // The engine this load gave is kept for the whole transcription: a clean-up that drops the field meanwhile
    // neither leaves us without one nor frees it under us.
    Result<std::shared_ptr<SpeechRecognizer>, ParakeetError> loaded = loadRecognizerNow();
    if (!loaded)
        return *loaded.error();
    const std::shared_ptr<SpeechRecognizer> engine = loaded.takeValue();
    if (!engine) {
        qCCritical(lcParakeetTranscriber, "🦜 ASR manager not initialized, cannot transcribe");
        return ParakeetError::from(ASRError::notInitialized);
    }

    Result<std::vector<float>, ParakeetError> samples = loadAudioSamples(audioPath);
    if (!samples)
        return *samples.error();
    const double duration = double(samples.value().size()) / double(kSampleRate);
    qCInfo(lcParakeetTranscriber, "🦜 Audio duration: %ss", seconds(duration, 2).constData());
    if (duration < kMinimumDuration) {
        qCInfo(lcParakeetTranscriber, "🦜 Audio too short (< 1s) for Parakeet - returning empty without fallback");
        return QString();
    }

    Speech audio;
    if (duration >= kVoiceActivityDuration && isVoiceActivityEnabled(m_settings)) {
        audio = withoutSilence(samples.takeValue(), duration);
    } else {
        qCInfo(lcParakeetTranscriber,
               "🦜 Skipping VAD (audio < 10s or VAD disabled) - using full audio for minimal latency");
        audio.samples = samples.takeValue();
    }

    // A long recording is recognised in windows, cut between speech segments where the detector ran.
    Result<QString, ParakeetError> text = engine->transcribe(audio.samples, audio.pauses);
    if (!text)
        return text;
    if (isBlank(text.value())) {
        qCInfo(lcParakeetTranscriber, "🦜 Empty transcription (silence detected) - returning empty without fallback");
        return QString();
    }
    // The length only: dictations are private, and the log outlives them.
    qCInfo(lcParakeetTranscriber, "🦜 Parakeet transcription result: %lld characters", qint64(text.value().size()));
    return text;
}

ParakeetTranscriber::Speech ParakeetTranscriber::withoutSilence(std::vector<float> samples, double duration)
{
    qCInfo(lcParakeetTranscriber, "🦜 Applying VAD segmentation for long audio...");
    std::shared_ptr<VoiceActivityDetector> detector = voiceActivityDetector();
    if (!detector) {
        Made<VoiceActivityDetector> made = ensureDetector(Demand::dictation);
        if (made)
            detector = made.takeValue();
        else
            qCWarning(lcParakeetTranscriber, "🦜 VAD init failed: %s", qUtf8Printable(made.error()->description));
    }
    if (!detector) {
        qCWarning(lcParakeetTranscriber, "🦜 VAD not available, using full audio");
        return {std::move(samples), {}};
    }
    Result<std::vector<SpeechSegment>, ParakeetError> segments = detector->segments(samples);
    if (!segments) {
        qCWarning(lcParakeetTranscriber, "🦜 VAD segmentation failed, using full audio: %s",
                  qUtf8Printable(segments.error()->description));
        return {std::move(samples), {}};
    }
    Speech speech;
    speech.samples = joinSegments(samples, segments.value(), &speech.pauses);
    // No speech found (or none left inside the recording): the whole recording is recognised.
    if (speech.samples.empty())
        speech = {std::move(samples), {}};
    const double speechDuration = double(speech.samples.size()) / double(kSampleRate);
    const double removed = (duration - speechDuration) / duration * 100.0;
    qCInfo(lcParakeetTranscriber, "🦜 VAD successful: %ss of speech (%s%% silence removed)",
           seconds(speechDuration, 2).constData(), seconds(removed, 1).constData());
    return speech;
}

Result<std::vector<float>, ParakeetError> ParakeetTranscriber::loadAudioSamples(const QString &path)
{
    constexpr qint64 kHeader = WavFile::kCanonicalHeaderSize;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < kHeader + 1)
        return ParakeetError::from(ASRError::invalidAudioData);
    file.close();
    // The header is skipped unread: the recorder writes 16 kHz mono 16-bit PCM with the canonical header. A final
    // odd byte is no sample.
    const std::optional<std::vector<qint16>> pcm = WavFile::readPcm16(path, kHeader);
    if (!pcm)
        return ParakeetError::from(ASRError::invalidAudioData);
    std::vector<float> samples(pcm->size());
    std::transform(pcm->begin(), pcm->end(), samples.begin(),
                   [](qint16 value) { return std::clamp(float(value) / 32767.0f, -1.0f, 1.0f); });
    return samples;
}

bool ParakeetTranscriber::isVoiceActivityEnabled(const SettingsStore &settings)
{
    // Stricter than the store's Boolean read: "no", "0" or any other value is not the Boolean false, so it counts
    // as on. The settings file holds a stored Boolean as the text "true" or "false".
    const QVariant value = settings.object(SettingsStore::nameOf(SettingsKeys::isVADEnabled));
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString)
        return value.toString() != QLatin1String("false");
    return true;
}

std::vector<float> ParakeetTranscriber::joinSegments(std::span<const float> samples,
                                                     const std::vector<SpeechSegment> &segments,
                                                     std::vector<size_t> *joins)
{
    const double count = double(samples.size());
    // As the detector converts samples to centiseconds, rounded to the nearest sample.
    const auto toSample = [count](float centiseconds) {
        const double sample = std::floor(double(centiseconds) / 100.0 * kSampleRate + 0.5);
        return size_t(std::clamp(std::isnan(sample) ? 0.0 : sample, 0.0, count));
    };
    std::vector<float> joined;
    for (const SpeechSegment &segment : segments) {
        const size_t start = toSample(segment.start);
        const size_t end = toSample(segment.end);
        if (end <= start)
            continue;
        if (joins && !joined.empty())
            joins->push_back(joined.size());
        joined.insert(joined.end(), samples.begin() + qsizetype(start), samples.begin() + qsizetype(end));
    }
    return joined;
}
