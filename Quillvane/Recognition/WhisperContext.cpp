#include "WhisperContext.h"

#include "EngineThreadCount.h"
#include "WhisperModelValidator.h"

#include "Platform/Logging.h"

#include <QElapsedTimer>
#include <QFile>

#include <whisper.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <vector>

QUILLVANE_LOGGING_CATEGORY(lcWhisperCpp, "recognition", "WhisperContext")
// The library's own chatter (model dimensions, buffer sizes), under the class that calls it; warnings and errors
// show by default.
QUILLVANE_LOGGING_CATEGORY(lcWhisperLibrary, "recognition", "WhisperContext.library", QtWarningMsg)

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

// whisper.cpp is C++ inside and throws on input it cannot handle (a vocabulary lookup by key, an allocation). An
// exception must never leave a library call: on the executor's thread it would end the process. Every call goes
// through here, and a throw becomes that call's failure.
template <typename Call> bool libraryCall(const char *name, Call &&call) noexcept
{
    try {
        call();
        return true;
    } catch (const std::exception &e) {
        qCCritical(lcWhisperCpp, "[WhisperCpp] %s threw: %s", name, e.what());
    } catch (...) {
        qCCritical(lcWhisperCpp, "[WhisperCpp] %s threw", name);
    }
    return false;
}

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
    std::call_once(once, [] { libraryCall("whisper_log_set", [] { whisper_log_set(forwardLibraryLog, nullptr); }); });
}

// Feeds the library from the descriptor of the file that was just checked, so what it loads is what was checked
// even if the path is replaced meanwhile. The header and the vocabulary arrive as some hundred thousand reads of a
// few bytes: they come from a large buffer. Tensor data goes straight from the file into the library's memory,
// whose pages are populated in one call first: faulting them in one at a time during the copy costs as much as
// the copy itself.
class ModelFileReader
{
public:
    explicit ModelFileReader(int descriptor)
        : m_descriptor(descriptor)
        , m_buffer(kBufferSize)
    {
    }

    size_t read(char *output, size_t size)
    {
        size_t done = take(output, size);
        if (done < size && size - done >= kDirectRead) {
            prefault(output + done, size - done);
            done += fill(output + done, size - done);
        }
        while (done < size && !m_fileEnd) {
            m_begin = 0;
            m_end = fill(m_buffer.data(), m_buffer.size());
            done += take(output + done, size - done);
        }
        if (done < size) {
            // Like the library's own stream loader: a short read marks the end, and the rest is zeroed rather
            // than left uninitialised.
            std::memset(output + done, 0, size - done);
            m_hitEnd = true;
        }
        return size;
    }

    bool atEnd() const { return m_hitEnd; }

private:
    static constexpr size_t kBufferSize = 1 << 20;
    static constexpr size_t kDirectRead = 64 << 10;

    size_t take(char *output, size_t size)
    {
        const size_t n = std::min(size, m_end - m_begin);
        std::memcpy(output, m_buffer.data() + m_begin, n);
        m_begin += n;
        return n;
    }

    // Reads at the file offset until `size` bytes or the end of the file; an error counts as the end. Reaching it
    // is not yet the end the library sees: that comes with the first request the file cannot fill.
    size_t fill(char *output, size_t size)
    {
        size_t done = 0;
        while (done < size) {
            const ssize_t got = ::pread(m_descriptor, output + done, size - done, off_t(m_offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                m_fileEnd = true;
                break;
            }
            done += size_t(got);
            m_offset += quint64(got);
        }
        return done;
    }

    static void prefault(char *output, size_t size)
    {
#ifdef MADV_POPULATE_WRITE
        static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
        const uintptr_t first = (uintptr_t(output) + page - 1) & ~(page - 1);
        const uintptr_t last = (uintptr_t(output) + size) & ~(page - 1);
        if (last > first) // best effort: kernels before 5.14 refuse it, and the copy faults the pages in instead
            ::madvise(reinterpret_cast<void *>(first), last - first, MADV_POPULATE_WRITE);
#else
        Q_UNUSED(output);
        Q_UNUSED(size);
#endif
    }

    int m_descriptor;
    quint64 m_offset = 0;
    std::vector<char> m_buffer;
    size_t m_begin = 0;
    size_t m_end = 0;
    bool m_fileEnd = false;
    bool m_hitEnd = false;
};

size_t loaderRead(void *context, void *output, size_t size)
{
    return static_cast<ModelFileReader *>(context)->read(static_cast<char *>(output), size);
}

bool loaderEof(void *context)
{
    return static_cast<ModelFileReader *>(context)->atEnd();
}

void loaderClose(void *) {}

} // namespace

void WhisperContext::Free::operator()(whisper_context *context) const
{
    if (libraryCall("whisper_free", [context] { whisper_free(context); }))
        qCInfo(lcWhisperCpp, "[WhisperCpp] Context freed");
}

WhisperContext::WhisperContext() = default;

WhisperContext::~WhisperContext()
{
    // The queued calls use the context: they finish first. When the last reference went away on the executor
    // itself (a continuation of one of our results), the calls queued behind could never run and are dropped.
    m_executor.finishQueued();
    m_context.reset();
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
    return m_executor.run<bool>([this, path] { return loadOnExecutor(path); });
}

QFuture<bool> WhisperContext::fullTranscribe(std::vector<float> samples, std::optional<QString> language, int threads,
                                             Decoding decoding)
{
    return m_executor.run<bool>([this, samples = std::move(samples), language = std::move(language), threads,
                                 decoding] { return fullTranscribeOnExecutor(samples, language, threads, decoding); });
}

QFuture<QString> WhisperContext::getTranscription()
{
    return m_executor.run<QString>([this] { return transcriptionOnExecutor().value_or(QString()); });
}

QFuture<Result<QString, WhisperCppError>>
WhisperContext::transcribe(std::vector<float> samples, std::optional<QString> language, int threads, Decoding decoding)
{
    return m_executor.run<Result<QString, WhisperCppError>>([this, samples = std::move(samples),
                                                             language = std::move(language), threads,
                                                             decoding]() -> Result<QString, WhisperCppError> {
        if (!fullTranscribeOnExecutor(samples, language, threads, decoding))
            return WhisperCppError::transcriptionFailed;
        std::optional<QString> text = transcriptionOnExecutor();
        if (!text)
            return WhisperCppError::transcriptionFailed;
        return *std::move(text);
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

bool WhisperContext::loadOnExecutor(const QString &path, bool checkStructure)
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
    else if (checkStructure)
        problem = WhisperModelValidator::problem(file);
    if (!problem.isEmpty()) {
        qCCritical(lcWhisperCpp) << "[WhisperCpp] Failed to load model at" << path << "-" << problem;
        return false;
    }

    whisper_context_params params{};
    if (!libraryCall("whisper_context_default_params", [&] { params = whisper_context_default_params(); }))
        return false;
    // Processor build: the library defaults to the GPU and flash attention; set both off explicitly.
    params.use_gpu = false;
    params.flash_attn = false;
    qCInfo(lcWhisperCpp, "[WhisperCpp] Processor build - using the CPU only, without flash attention");

    ModelFileReader reader(file.handle());
    whisper_model_loader loader{};
    loader.context = &reader;
    loader.read = loaderRead;
    loader.eof = loaderEof;
    loader.close = loaderClose;

    QElapsedTimer timer;
    timer.start();
    whisper_context *context = nullptr;
    libraryCall("whisper_init_with_params", [&] { context = whisper_init_with_params(&loader, params); });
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
    // Asked here, on the thread whose affinity the library's workers inherit.
    const int threadCount = engineThreadCount(threads);
    qCInfo(lcWhisperCpp) << "[WhisperCpp] Starting transcription with" << threadCount
                         << "threads, language:" << language.value_or(QStringLiteral("auto"));

    whisper_full_params params{};
    if (!libraryCall("whisper_full_default_params",
                     [&] { params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY); }))
        return false;
    // Owned here for the whole run: params.language points into it.
    std::optional<QByteArray> languageBytes = languageParameter(language);
    const auto knownLanguage = [](const char *code) {
        int id = -1;
        return libraryCall("whisper_lang_id", [&] { id = whisper_lang_id(code); }) && id >= 0;
    };
    if (languageBytes && !languageBytes->isEmpty() && !knownLanguage(languageBytes->constData())) {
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
    params.n_threads = threadCount;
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

    whisper_context *context = m_context.get();
    int rc = -1;
    if (!libraryCall("whisper_reset_timings", [context] { whisper_reset_timings(context); }) ||
        !libraryCall("whisper_full",
                     [&] { rc = whisper_full(context, params, samples.data(), int(samples.size())); })) {
        qCCritical(lcWhisperCpp, "[WhisperCpp] Failed to run whisper_full");
        return false;
    }
    if (rc != 0) {
        qCCritical(lcWhisperCpp, "[WhisperCpp] Failed to run whisper_full (%d)", rc);
        return false;
    }
    qCInfo(lcWhisperCpp, "[WhisperCpp] Transcription completed successfully");
    return true;
}

std::optional<QString> WhisperContext::transcriptionOnExecutor() const
{
    if (!m_context) {
        qCCritical(lcWhisperCpp, "[WhisperCpp] No context available for getting transcription");
        return QString();
    }
    whisper_context *context = m_context.get();
    int segments = 0;
    if (!libraryCall("whisper_full_n_segments", [&] { segments = whisper_full_n_segments(context); }))
        return std::nullopt;
    qCInfo(lcWhisperCpp, "[WhisperCpp] Extracting %d segments", segments);
    // Bytes first: a multi-byte character may be split across segments.
    QByteArray bytes;
    for (int i = 0; i < segments; ++i) {
        const char *text = nullptr;
        if (!libraryCall("whisper_full_get_segment_text", [&] { text = whisper_full_get_segment_text(context, i); }))
            return std::nullopt;
        if (text)
            bytes += text;
    }
    const QString text = QString::fromUtf8(bytes);
    qCInfo(lcWhisperCpp, "[WhisperCpp] Transcription text length: %lld characters", qint64(text.size()));
    return text;
}
