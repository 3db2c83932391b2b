/*
 * Wraps one whisper.cpp context so that each library call goes through libraryCall, which logs it
 * and turns an exception into a failed call, and runs on the instance's SerialExecutor. The public
 * methods only queue work: createContext builds an instance, sets its processor load and stop
 * object, then queues loadOnExecutor and maps a failed load to a null pointer. fullTranscribe,
 * getTranscription and transcribe queue fullTranscribeOnExecutor and transcriptionOnExecutor, and
 * the text read comes from the library state the latest whisper_full left. Loads and runs are
 * bracketed by RecognitionStop::begin, and whisper_full also gets the stop object as its abort
 * callback's data.
 */
#include "WhisperContext.h"

#include "EngineThreadCount.h"
#include "LibraryCall.h"
#include "LibraryLog.h"
#include "ModelFileReader.h"
#include "RecognitionStop.h"
#include "WhisperModelValidator.h"

#include "Platform/Logging.h"

#include <QElapsedTimer>
#include <QFile>

#include <whisper.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

QUILLVANE_LOGGING_CATEGORY(lcWhisperCpp, "recognition", "WhisperContext")

const char *toString(WhisperCppError error)
{
    // Maps each WhisperCppError to its enumerator name for logs; a value outside the enum falls
    // through the switch to "unknown".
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

// Binds this file's logging category and prefix, so each call site names only the library function
// and supplies the work.
template <typename Call> bool libraryCall(const char *name, Call &&call) noexcept
{
    return ::libraryCall(lcWhisperCpp, "[WhisperCpp] ", name, std::forward<Call>(call));
}

} // namespace

void WhisperContext::Free::operator()(whisper_context *context) const
{
    // Runs when the unique_ptr holding the context is reset or destroyed; the log line is written
    // only when libraryCall reports the free succeeded.
    if (libraryCall("whisper_free", [context] { whisper_free(context); }))
        qCInfo(lcWhisperCpp, "[WhisperCpp] Context freed");
}

WhisperContext::WhisperContext() = default;

WhisperContext::~WhisperContext()
{
    // The queued calls use the context: they finish first. When the last reference went away on the executor
    // itself (a continuation of one of our results), the calls queued behind could never run and are dropped.
    m_executor.finishQueued();
    // The context is freed here, after the queue is drained and while the executor still exists.
    m_context.reset();
}

QFuture<std::shared_ptr<WhisperContext>> WhisperContext::createContext(const QString &path,
                                                                       std::shared_ptr<ProcessorLoad> load,
                                                                       std::shared_ptr<RecognitionStop> stop)
{
    qCInfo(lcWhisperCpp) << "[WhisperCpp] Creating context from model:" << path;
    // Built with new because the constructor is private, which std::make_shared cannot reach.
    std::shared_ptr<WhisperContext> context(new WhisperContext);
    // Load and stop are set before loadModel queues the first job, so they are in place before
    // anything runs on the executor.
    context->m_processorLoad = std::move(load);
    context->m_stop = std::move(stop);
    // The continuation captures the shared_ptr, keeping the instance alive until the load ends;
    // false becomes a null pointer.
    return context->loadModel(path).then(
        [context](bool loaded) { return loaded ? context : std::shared_ptr<WhisperContext>(); });
}

QFuture<bool> WhisperContext::loadModel(const QString &path)
{
    // Captures this, not a shared_ptr: the destructor's finishQueued keeps the instance alive for
    // work already queued.
    return m_executor.run<bool>([this, path] { return loadOnExecutor(path); });
}

QFuture<bool> WhisperContext::fullTranscribe(std::vector<float> samples, std::optional<QString> language, int threads,
                                             Decoding decoding)
{
    // The samples are moved into the queued job, so the caller's vector is not needed once the
    // call returns.
    return m_executor.run<bool>([this, samples = std::move(samples), language = std::move(language), threads,
                                 decoding] { return fullTranscribeOnExecutor(samples, language, threads, decoding); });
}

QFuture<QString> WhisperContext::getTranscription()
{
    // A library failure while reading segments becomes an empty string here, the same as no
    // segments; transcribe keeps the two apart.
    return m_executor.run<QString>([this] { return transcriptionOnExecutor().value_or(QString()); });
}

QFuture<Result<QString, WhisperCppError>>
WhisperContext::transcribe(std::vector<float> samples, std::optional<QString> language, int threads, Decoding decoding)
{
    return m_executor.run<Result<QString, WhisperCppError>>([this, samples = std::move(samples),
                                                             language = std::move(language), threads,
                                                             decoding]() -> Result<QString, WhisperCppError> {
        // Both steps run inside one queued job, so no other run's whisper_full can replace the
        // segments between them.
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
    // Only the exact string "auto" means detection; "Auto" or " auto" go on as codes and meet the
    // whisper_lang_id check in the run.
    if (!language || *language == QLatin1String("auto"))
        return std::nullopt;
    return language->toUtf8();
}

// Checks run cheapest first: emptiness, the 1600-sample floor (0.1 s at 16 kHz), the int limit
// whisper_full's length argument needs, then a full scan for NaN or infinity.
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
    LibraryLog::install();
    // An instance loads once: a second loadModel keeps the first model and reports false.
    if (m_context) {
        qCWarning(lcWhisperCpp, "[WhisperCpp] A model is already loaded; keeping it");
        return false;
    }

    QFile file(path);
    QString problem;
    // The file stays open past these checks: the structure check reads it, and the loader below
    // reads through its descriptor.
    if (!file.open(QIODevice::ReadOnly))
        problem = file.errorString();
    else if (checkStructure)
        problem = WhisperModelValidator::problem(file);
    if (!problem.isEmpty()) {
        qCCritical(lcWhisperCpp) << "[WhisperCpp] Failed to load model at" << path << "-" << problem;
        return false;
    }

    whisper_context_params params{};
    // Defaults come first, so every field not set below keeps the library's own value.
    if (!libraryCall("whisper_context_default_params", [&] { params = whisper_context_default_params(); }))
        return false;
    // Processor build: the library defaults to the GPU and flash attention; set both off explicitly.
    params.use_gpu = false;
    params.flash_attn = false;
    qCInfo(lcWhisperCpp, "[WhisperCpp] Processor build - using the CPU only, without flash attention");

    // The model reaches the library through a loader over the open descriptor, not by path; file
    // stays open until init returns, which its scope covers.
    ModelFileReader reader(file.handle());
    whisper_model_loader loader = reader.loader<whisper_model_loader>();

    QElapsedTimer timer;
    timer.start();
    whisper_context *context = nullptr;
    {
        // With no call given (stop already requested), nothing is loaded; the braces end the call
        // as soon as init returns.
        const RecognitionStop::Call call = RecognitionStop::begin(m_stop.get());
        if (!call) {
            qCInfo(lcWhisperCpp, "[WhisperCpp] Model not loaded: the application quits");
            return false;
        }
        // A failed or throwing init leaves context null, which the check below turns into false.
        libraryCall("whisper_init_with_params", [&] { context = whisper_init_with_params(&loader, params); });
    }
    if (!context) {
        qCCritical(lcWhisperCpp) << "[WhisperCpp] Failed to load model at" << path;
        return false;
    }
    // m_loaded is set only after m_context holds the context, so isLoaded, read from any thread,
    // reports true only for a context in place.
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
    // Asked here, on the thread whose affinity the library's workers inherit, just before the run.
    const int threadCount = engineThreadCount(threads, m_processorLoad.get());
    qCInfo(lcWhisperCpp) << "[WhisperCpp] Starting transcription with" << threadCount
                         << "threads, language:" << language.value_or(QStringLiteral("auto"));

    whisper_full_params params{};
    if (!libraryCall("whisper_full_default_params",
                     [&] { params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY); }))
        return false;
    // Owned here for the whole run: params.language points into it.
    std::optional<QByteArray> languageBytes = languageParameter(language);
    // A throwing whisper_lang_id counts as unknown, as does any negative id.
    const auto knownLanguage = [](const char *code) {
        int id = -1;
        return libraryCall("whisper_lang_id", [&] { id = whisper_lang_id(code); }) && id >= 0;
    };
    // An empty code skips this check and is passed on as an empty string, as languageParameter
    // gives it.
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
    // Fixed for every run: no translation, no text carried between runs, no console printing, a
    // first decoding temperature of 0, and abort checks through the stop object.
    params.n_threads = threadCount;
    params.translate = false;
    params.no_context = true;
    params.print_progress = false;
    params.print_realtime = false;
    params.temperature = 0.0f;
    params.abort_callback = RecognitionStop::abortCallback;
    params.abort_callback_user_data = m_stop.get();
    // Decoding only overrides defaults: plain() turns off timestamps and temperature fallback and
    // sets best_of to 1, while the default Decoding leaves all three as
    // whisper_full_default_params set them.
    if (!decoding.timestamps)
        params.no_timestamps = true;
    if (!decoding.temperatureFallback)
        params.temperature_inc = 0.0f;
    if (decoding.bestOf > 0)
        params.greedy.best_of = decoding.bestOf;

    whisper_context *context = m_context.get();
    // This call covers the timings reset, whisper_full and the return-code checks, until the
    // function returns.
    const RecognitionStop::Call call = RecognitionStop::begin(m_stop.get());
    const auto stopped = [] {
        qCInfo(lcWhisperCpp, "[WhisperCpp] Transcription stopped: the application quits");
        return false;
    };
    if (!call)
        return stopped();
    int rc = -1;
    if (!libraryCall("whisper_reset_timings", [context] { whisper_reset_timings(context); }) ||
        !libraryCall("whisper_full",
                     [&] {
                         // int(samples.size()) is exact, since samplesProblem refused anything
                         // above int's maximum.
                         rc = whisper_full(context, params, samples.data(), int(samples.size()));
                         releaseEngineWorkers();
                     })) {
        qCCritical(lcWhisperCpp, "[WhisperCpp] Failed to run whisper_full");
        return false;
    }
    // A non-zero code after a stop request is taken as the abort callback's doing and logged as a
    // stop, not as an error.
    if (rc != 0 && RecognitionStop::requested(m_stop.get()))
        return stopped();
    if (rc != 0) {
        qCCritical(lcWhisperCpp, "[WhisperCpp] Failed to run whisper_full (%d)", rc);
        return false;
    }
    qCInfo(lcWhisperCpp, "[WhisperCpp] Transcription completed successfully");
    return true;
}

std::optional<QString> WhisperContext::transcriptionOnExecutor() const
{
    // Without a context the result is an empty string, not a failure.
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
    // Segments are read by index from the latest whisper_full's results; a null text pointer adds
    // nothing.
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
