#include "ParakeetTranscriber.h"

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
    ModelDownloadReporter *reporter = m_options.reporter;
    run<bool>([this, name, reporter] {
        if (const std::optional<ParakeetError> error = downloadModelsNow()) {
            qCCritical(lcParakeetTranscriber, "🦜 Download failed: %s", qUtf8Printable(error->description));
            reporter->cancelDownload(name);
        } else {
            reporter->markDownloaded(name);
        }
        return true;
    });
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

Result<ParakeetTranscriber::Loaded, ParakeetError> ParakeetTranscriber::ensureRecognizer()
{
    // Later callers wait here for the load in progress and take what it loaded: never two ~1 GB models at once.
    std::lock_guard load(m_recognizerLoad);
    if (std::shared_ptr<SpeechRecognizer> loaded = recognizer())
        return Loaded{std::move(loaded), false};
    Result<std::shared_ptr<SpeechRecognizer>, ParakeetError> made = m_backend->loadRecognizer();
    if (!made)
        return *made.error();
    QMutexLocker lock(&m_fieldsMutex);
    m_recognizer = made.value();
    return Loaded{made.takeValue(), true};
}

Result<std::shared_ptr<VoiceActivityDetector>, ParakeetError> ParakeetTranscriber::ensureDetector()
{
    std::lock_guard load(m_detectorLoad);
    if (std::shared_ptr<VoiceActivityDetector> loaded = voiceActivityDetector())
        return loaded;
    Result<std::shared_ptr<VoiceActivityDetector>, ParakeetError> made = m_backend->loadDetector();
    if (made) {
        QMutexLocker lock(&m_fieldsMutex);
        m_voiceActivityDetector = made.value();
    }
    return made;
}

std::optional<ParakeetError> ParakeetTranscriber::downloadModelsNow()
{
    qCInfo(lcParakeetTranscriber, "🦜 Starting Parakeet model download to %s",
           qUtf8Printable(m_backend->recognizerDirectory()));
    Result<Loaded, ParakeetError> loaded = ensureRecognizer();
    if (!loaded)
        return loaded.error();
    qCInfo(lcParakeetTranscriber, "🦜 Parakeet ASR models downloaded and loaded successfully");

    qCInfo(lcParakeetTranscriber, "🦜 Downloading VAD model (Silero) to Quillvane/Models/...");
    if (Result<std::shared_ptr<VoiceActivityDetector>, ParakeetError> detector = ensureDetector()) {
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
    Result<Loaded, ParakeetError> loaded = ensureRecognizer();
    if (!loaded) {
        // Nothing was stored: the recogniser stays absent.
        qCCritical(lcParakeetTranscriber, "🦜 Failed to load Parakeet models: %s",
                   qUtf8Printable(loaded.error()->description));
        return *loaded.error();
    }
    if (loaded.value().loadedNow)
        qCInfo(lcParakeetTranscriber, "🦜 Parakeet models loaded successfully");
    else
        qCInfo(lcParakeetTranscriber, "🦜 Parakeet models already loaded, skipping");
    return loaded.takeValue().recognizer;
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

    std::vector<float> audio;
    if (duration >= kVoiceActivityDuration && isVoiceActivityEnabled(m_settings)) {
        audio = withoutSilence(samples.value(), duration);
    } else {
        qCInfo(lcParakeetTranscriber,
               "🦜 Skipping VAD (audio < 10s or VAD disabled) - using full audio for minimal latency");
        audio = samples.takeValue();
    }

    Result<QString, ParakeetError> text = engine->transcribe(audio);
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

std::vector<float> ParakeetTranscriber::withoutSilence(const std::vector<float> &samples, double duration)
{
    qCInfo(lcParakeetTranscriber, "🦜 Applying VAD segmentation for long audio...");
    std::shared_ptr<VoiceActivityDetector> detector = voiceActivityDetector();
    if (!detector) {
        Result<std::shared_ptr<VoiceActivityDetector>, ParakeetError> made = ensureDetector();
        if (made)
            detector = made.takeValue();
        else
            qCWarning(lcParakeetTranscriber, "🦜 VAD init failed: %s", qUtf8Printable(made.error()->description));
    }
    if (!detector) {
        qCWarning(lcParakeetTranscriber, "🦜 VAD not available, using full audio");
        return samples;
    }
    Result<std::vector<SpeechSegment>, ParakeetError> segments = detector->segments(samples);
    if (!segments) {
        qCWarning(lcParakeetTranscriber, "🦜 VAD segmentation failed, using full audio: %s",
                  qUtf8Printable(segments.error()->description));
        return samples;
    }
    std::vector<float> speech = joinSegments(samples, segments.value());
    // No speech found (or none left inside the recording): the whole recording is recognised.
    if (speech.empty())
        speech = samples;
    const double speechDuration = double(speech.size()) / double(kSampleRate);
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
                                                     const std::vector<SpeechSegment> &segments)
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
        if (end > start)
            joined.insert(joined.end(), samples.begin() + qsizetype(start), samples.begin() + qsizetype(end));
    }
    return joined;
}
