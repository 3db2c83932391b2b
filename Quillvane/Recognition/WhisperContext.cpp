#include "WhisperContext.h"

#include "WhisperModelValidator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QPromise>
#include <QThreadPool>

#include <whisper.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

Q_LOGGING_CATEGORY(lcWhisperCpp, "quillvane.recognition.WhisperCpp")
// The library's own chatter (model dimensions, buffer sizes); warnings and errors show by default.
Q_LOGGING_CATEGORY(lcWhisperLibrary, "quillvane.recognition.whisper.cpp", QtWarningMsg)

const char *toString(WhisperCppError error)
{
    switch (error) {
    case WhisperCppError::modelLoadFailed:
        return "modelLoadFailed";
    case WhisperCppError::transcriptionFailed:
        return "transcriptionFailed";
    case WhisperCppError::invalidAudioFormat:
        return "invalidAudioFormat";
    }
    return "unknown";
}

namespace {

// The instance whose executor this thread is. Each executor has exactly one thread of its own, so the mark stays
// true for the thread's whole life.
thread_local const WhisperContext *t_executorOwner = nullptr;

// Library messages go through our logging. Debug output is dropped: in debug mode it can hold decoded tokens.
void forwardLibraryLog(ggml_log_level level, const char *text, void *)
{
    if (!text)
        return;
    const QByteArray line = QByteArray(text).trimmed();
    if (line.isEmpty())
        return;
    switch (level) {
    case GGML_LOG_LEVEL_ERROR:
    case GGML_LOG_LEVEL_WARN:
        qCWarning(lcWhisperLibrary, "%s", line.constData());
        break;
    case GGML_LOG_LEVEL_INFO:
        qCInfo(lcWhisperLibrary, "%s", line.constData());
        break;
    default:
        break;
    }
}

void installLibraryLog()
{
    static std::once_flag once;
    std::call_once(once, [] { whisper_log_set(forwardLibraryLog, nullptr); });
}

// Feeds the library from the file that was just validated, so what it loads is what was checked even if the path
// is replaced meanwhile.
struct LoaderSource
{
    QFile *file;
    bool hitEnd = false;
};

size_t loaderRead(void *context, void *output, size_t size)
{
    auto *source = static_cast<LoaderSource *>(context);
    const qint64 got = source->file->read(static_cast<char *>(output), qint64(size));
    const size_t used = got > 0 ? size_t(got) : 0;
    if (used < size) {
        // Like the library's own stream loader: a short read marks the end, and the rest is zeroed rather than
        // left uninitialised.
        std::memset(static_cast<char *>(output) + used, 0, size - used);
        source->hitEnd = true;
    }
    return size;
}

bool loaderEof(void *context)
{
    return static_cast<LoaderSource *>(context)->hitEnd;
}

void loaderClose(void *) {}

} // namespace

void WhisperContext::Free::operator()(whisper_context *context) const
{
    whisper_free(context);
    qCInfo(lcWhisperCpp, "[WhisperCpp] Context freed");
}

WhisperContext::WhisperContext()
    : m_executor(new QThreadPool)
{
    m_executor->setMaxThreadCount(1);
    m_executor->setExpiryTimeout(-1); // keep the one thread: its mark identifies the executor
    m_executor->setObjectName(QStringLiteral("WhisperContext"));
}

WhisperContext::~WhisperContext()
{
    if (t_executorOwner == this) {
        // The last reference went away on our own executor (a continuation of one of our results): work queued
        // behind it can no longer run, so drop it, free the context here and let another thread wait the pool out.
        m_executor->clear();
        m_context.reset();
        QThreadPool *pool = m_executor;
        QThreadPool::globalInstance()->start([pool] { delete pool; });
        return;
    }
    m_executor->waitForDone();
    m_context.reset();
    delete m_executor;
}

template <typename T, typename Work> QFuture<T> WhisperContext::run(Work work)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    m_executor->start([this, promise, work = std::move(work)]() mutable {
        t_executorOwner = this;
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

QFuture<std::shared_ptr<WhisperContext>> WhisperContext::createContext(const QString &path)
{
    qCInfo(lcWhisperCpp) << "[WhisperCpp] Creating context from model:" << path;
    std::shared_ptr<WhisperContext> context(new WhisperContext);
    return context->loadModel(path).then(
        [context](bool loaded) { return loaded ? context : std::shared_ptr<WhisperContext>(); });
}

QFuture<bool> WhisperContext::loadModel(const QString &path)
{
    return run<bool>([this, path] { return loadOnExecutor(path); });
}

QFuture<bool> WhisperContext::fullTranscribe(std::vector<float> samples, std::optional<QString> language, int threads,
                                             Decoding decoding)
{
    return run<bool>([this, samples = std::move(samples), language = std::move(language), threads, decoding] {
        return fullTranscribeOnExecutor(samples, language, threads, decoding);
    });
}

QFuture<QString> WhisperContext::getTranscription()
{
    return run<QString>([this] { return transcriptionOnExecutor(); });
}

QFuture<WhisperCppResult<QString>>
WhisperContext::transcribe(std::vector<float> samples, std::optional<QString> language, int threads, Decoding decoding)
{
    return run<WhisperCppResult<QString>>([this, samples = std::move(samples), language = std::move(language), threads,
                                           decoding]() -> WhisperCppResult<QString> {
        if (!fullTranscribeOnExecutor(samples, language, threads, decoding))
            return WhisperCppError::transcriptionFailed;
        return transcriptionOnExecutor();
    });
}

std::optional<QByteArray> WhisperContext::languageParameter(const std::optional<QString> &language)
{
    if (!language || *language == QLatin1String("auto"))
        return std::nullopt;
    return language->toUtf8();
}

QString WhisperContext::samplesProblem(std::span<const float> samples)
{
    if (samples.empty())
        return QStringLiteral("no samples");
    if (qsizetype(samples.size()) < kMinimumSamples)
        return QStringLiteral("%1 samples, under 0.1 s").arg(samples.size());
    if (samples.size() > size_t(std::numeric_limits<int>::max()))
        return QStringLiteral("too many samples");
    for (float sample : samples) {
        if (!std::isfinite(sample))
            return QStringLiteral("samples that are not finite numbers");
    }
    return {};
}

bool WhisperContext::loadOnExecutor(const QString &path)
{
    installLibraryLog();
    if (m_context) {
        qCWarning(lcWhisperCpp, "[WhisperCpp] A model is already loaded; keeping it");
        return false;
    }

    QFile file(path);
    QString problem;
    if (!file.open(QIODevice::ReadOnly))
        problem = file.errorString();
    else
        problem = WhisperModelValidator::problem(file);
    if (!problem.isEmpty() || !file.seek(0)) {
        qCCritical(lcWhisperCpp) << "[WhisperCpp] Failed to load model at" << path << "-" << problem;
        return false;
    }

    whisper_context_params params = whisper_context_default_params();
    // Processor build: the library defaults to the GPU and flash attention; set both off explicitly.
    params.use_gpu = false;
    params.flash_attn = false;
    qCInfo(lcWhisperCpp, "[WhisperCpp] Processor build - using the CPU only, without flash attention");

    LoaderSource source{&file};
    whisper_model_loader loader{};
    loader.context = &source;
    loader.read = loaderRead;
    loader.eof = loaderEof;
    loader.close = loaderClose;

    QElapsedTimer timer;
    timer.start();
    whisper_context *context = whisper_init_with_params(&loader, params);
    if (!context) {
        qCCritical(lcWhisperCpp) << "[WhisperCpp] Failed to load model at" << path;
        return false;
    }
    m_context.reset(context);
    m_loaded = true;
    qCInfo(lcWhisperCpp, "[WhisperCpp] Model loaded successfully in %lld ms", qint64(timer.elapsed()));
    return true;
}

bool WhisperContext::fullTranscribeOnExecutor(std::span<const float> samples, const std::optional<QString> &language,
                                              int threads, const Decoding &decoding)
{
    if (!m_context) {
        qCCritical(lcWhisperCpp, "[WhisperCpp] No context available for transcription");
        return false;
    }
    if (const QString problem = samplesProblem(samples); !problem.isEmpty()) {
        qCCritical(lcWhisperCpp) << "[WhisperCpp] Refusing to transcribe" << problem;
        return false;
    }
    qCInfo(lcWhisperCpp) << "[WhisperCpp] Starting transcription with" << threads
                         << "threads, language:" << language.value_or(QStringLiteral("auto"));

    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    // Owned here for the whole run: params.language points into it.
    std::optional<QByteArray> languageBytes = languageParameter(language);
    if (languageBytes && !languageBytes->isEmpty() && whisper_lang_id(languageBytes->constData()) < 0) {
        // A code the library does not know would be decoded with a nonsense language token; detect instead.
        qCWarning(lcWhisperCpp) << "[WhisperCpp] Unknown language" << *language << "- auto-detecting instead";
        languageBytes.reset();
    }
    if (languageBytes) {
        params.language = languageBytes->constData();
        qCInfo(lcWhisperCpp) << "[WhisperCpp] Using language:" << *language;
    } else {
        params.language = nullptr;
        qCInfo(lcWhisperCpp, "[WhisperCpp] Auto-detecting language");
    }
    params.n_threads = std::max(1, threads);
    params.translate = false;
    params.no_context = true;
    params.print_progress = false;
    params.print_realtime = false;
    params.temperature = 0.0f;
    if (!decoding.timestamps)
        params.no_timestamps = true;
    if (!decoding.temperatureFallback)
        params.temperature_inc = 0.0f;
    if (decoding.bestOf > 0)
        params.greedy.best_of = decoding.bestOf;

    whisper_reset_timings(m_context.get());
    const int rc = whisper_full(m_context.get(), params, samples.data(), int(samples.size()));
    if (rc != 0) {
        qCCritical(lcWhisperCpp, "[WhisperCpp] Failed to run whisper_full (%d)", rc);
        return false;
    }
    qCInfo(lcWhisperCpp, "[WhisperCpp] Transcription completed successfully");
    return true;
}

QString WhisperContext::transcriptionOnExecutor() const
{
    if (!m_context) {
        qCCritical(lcWhisperCpp, "[WhisperCpp] No context available for getting transcription");
        return {};
    }
    const int segments = whisper_full_n_segments(m_context.get());
    qCInfo(lcWhisperCpp, "[WhisperCpp] Extracting %d segments", segments);
    // Bytes first: a multi-byte character may be split across segments.
    QByteArray bytes;
    for (int i = 0; i < segments; ++i) {
        if (const char *text = whisper_full_get_segment_text(m_context.get(), i))
            bytes += text;
    }
    const QString text = QString::fromUtf8(bytes);
    qCInfo(lcWhisperCpp, "[WhisperCpp] Transcription text length: %lld characters", qint64(text.size()));
    return text;
}
