#include "ParakeetContext.h"

#include "AudioWindows.h"
#include "EngineThreadCount.h"
#include "LibraryCall.h"
#include "LibraryLog.h"
#include "ModelFileReader.h"
#include "ParakeetModelValidator.h"

#include "Platform/Logging.h"

#include <QElapsedTimer>
#include <QFile>

#include <parakeet.h>

#include <cmath>
#include <limits>
#include <utility>

QUILLVANE_LOGGING_CATEGORY(lcParakeetContext, "recognition", "ParakeetContext")

namespace {

template <typename Call> bool libraryCall(const char *name, Call &&call) noexcept
{
    return ::libraryCall(lcParakeetContext, "🦜 ", name, std::forward<Call>(call));
}

ParakeetError loadError(const QString &description)
{
    return {ParakeetError::Kind::modelLoad, description};
}

ParakeetError recognitionError(const QString &description)
{
    return {ParakeetError::Kind::recognition, description};
}

// Ends the calling thread's team of engine workers when a recognition ends, however it ends: once after all its
// windows, which share the team.
struct ReleaseWorkersAtEnd
{
    ~ReleaseWorkersAtEnd() { releaseEngineWorkers(); }
};

bool isSpace(char c)
{
    return QChar::isSpace(char32_t(uchar(c)));
}

} // namespace

ParakeetContext::ParakeetContext(parakeet_context *context, size_t windowSamples, int threads,
                                 std::shared_ptr<ProcessorLoad> processorLoad)
    : m_context(context)
    , m_windowSamples(windowSamples)
    , m_threads(threads)
    , m_processorLoad(std::move(processorLoad))
{
}

ParakeetContext::~ParakeetContext()
{
    freeContext();
}

Result<std::shared_ptr<ParakeetContext>, ParakeetError>
ParakeetContext::load(const QString &path, int threads, std::shared_ptr<ProcessorLoad> processorLoad)
{
    LibraryLog::install();
    qCInfo(lcParakeetContext) << "🦜 Loading Parakeet model from" << path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCCritical(lcParakeetContext) << "🦜 Cannot open the model:" << file.errorString();
        return loadError(QStringLiteral("cannot open the model: %1").arg(file.errorString()));
    }
    if (const QString problem = ParakeetModelValidator::problem(file); !problem.isEmpty()) {
        qCCritical(lcParakeetContext) << "🦜 Damaged model:" << problem;
        return loadError(QStringLiteral("damaged model: %1").arg(problem));
    }

    parakeet_context_params params{};
    if (!libraryCall("parakeet_context_default_params", [&] { params = parakeet_context_default_params(); }))
        return loadError(QStringLiteral("the library failed"));
    // Processor build: the library defaults to the GPU.
    params.use_gpu = false;

    ModelFileReader reader(file.handle());
    parakeet_model_loader loader = reader.loader<parakeet_model_loader>();

    QElapsedTimer timer;
    timer.start();
    parakeet_context *context = nullptr;
    libraryCall("parakeet_init_with_params", [&] { context = parakeet_init_with_params(&loader, params); });
    if (!context) {
        qCCritical(lcParakeetContext, "🦜 The library refused the model");
        return loadError(QStringLiteral("the library refused the model"));
    }
    int audioContext = 0;
    if (!libraryCall("parakeet_model_n_audio_ctx", [&] { audioContext = parakeet_model_n_audio_ctx(context); }) ||
        audioContext < ParakeetModelValidator::kMinimumAudioContext) {
        libraryCall("parakeet_free", [context] { parakeet_free(context); });
        return loadError(QStringLiteral("the library refused the model"));
    }
    // n frames take up to n * hop - 1 samples: the library centres its frames, padding half a window on both sides.
    const size_t windowSamples = size_t(audioContext) * PARAKEET_HOP_LENGTH - 1;
    static_assert(ParakeetModelValidator::kMinimumAudioContext * PARAKEET_HOP_LENGTH - 1 >= 2 * kMinimumSamples,
                  "the shortest context leaves room for a window and a rest of the shortest length each");
    qCInfo(lcParakeetContext, "🦜 Model loaded in %lld ms (audio context %d frames)", qint64(timer.elapsed()),
           audioContext);
    return std::shared_ptr<ParakeetContext>(
        new ParakeetContext(context, windowSamples, threads, std::move(processorLoad)));
}

bool ParakeetContext::isLoaded() const
{
    std::lock_guard lock(m_mutex);
    return m_context != nullptr;
}

Result<QString, ParakeetError> ParakeetContext::transcribe(std::span<const float> samples,
                                                           std::span<const size_t> pauses)
{
    if (samples.size() < size_t(kMinimumSamples) || samples.size() > size_t(std::numeric_limits<int>::max()))
        return recognitionError(QStringLiteral("%1 samples cannot be recognised").arg(samples.size()));
    for (float sample : samples) {
        if (!std::isfinite(sample))
            return recognitionError(QStringLiteral("samples that are not finite numbers"));
    }

    std::lock_guard lock(m_mutex);
    if (!m_context)
        return recognitionError(QStringLiteral("the models were released"));
    // Asked once, here, on the thread whose affinity the library's workers inherit, just before the first run; every
    // window of the recording runs with it.
    const int threads = engineThreadCount(m_threads, m_processorLoad.get());

    parakeet_full_params params{};
    if (!libraryCall("parakeet_full_default_params",
                     [&] { params = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY); }))
        return recognitionError(QStringLiteral("the library failed"));
    params.n_threads = threads;
    params.no_context = true;

    const std::vector<AudioWindows::Window> windows =
        AudioWindows::plan(samples, m_windowSamples, size_t(kMinimumSamples), pauses);
    QElapsedTimer timer;
    timer.start();
    // Bytes first: a multi-byte character may be split across segments.
    QByteArray bytes;
    {
        const ReleaseWorkersAtEnd release;
        for (const AudioWindows::Window &window : windows) {
            if (std::optional<ParakeetError> error =
                    recognizeWindow(params, samples.subspan(window.begin, window.end - window.begin), bytes))
                return *error;
        }
    }
    qCInfo(lcParakeetContext, "🦜 Recognised %lld samples in %lld ms with %d threads (%lld windows)",
           qint64(samples.size()), qint64(timer.elapsed()), threads, qint64(windows.size()));
    return QString::fromUtf8(bytes);
}

std::optional<ParakeetError> ParakeetContext::recognizeWindow(const parakeet_full_params &params,
                                                              std::span<const float> samples, QByteArray &text)
{
    parakeet_context *context = m_context;
    int rc = -1;
    if (!libraryCall("parakeet_full",
                     [&] { rc = parakeet_full(context, params, samples.data(), int(samples.size())); }))
        return recognitionError(QStringLiteral("the recogniser failed"));
    if (rc != 0) {
        qCCritical(lcParakeetContext, "🦜 parakeet_full failed (%d)", rc);
        return recognitionError(QStringLiteral("the recogniser failed (%1)").arg(rc));
    }

    QByteArray window;
    bool wordStart = false; // the window's first word begins with the library's word-start mark
    const bool read = libraryCall("parakeet_full_get_segment_text", [&] {
        const int segments = parakeet_full_n_segments(context);
        for (int i = 0; i < segments; ++i) {
            if (const char *segment = parakeet_full_get_segment_text(context, i))
                window += segment;
        }
        // The library drops a run's first word-start mark (no space before the first word); after earlier text the
        // same word would have had its space. The first piece that gives text tells, as the library converts it
        // after other text.
        if (text.isEmpty() || window.isEmpty())
            return;
        for (int i = 0; i < segments; ++i) {
            for (int t = 0, tokens = parakeet_full_n_tokens(context, i); t < tokens; ++t) {
                char first[8] = {};
                const char *piece = parakeet_full_get_token_text(context, i, t);
                if (piece && parakeet_token_to_text(piece, false, first, int(sizeof first)) > 0) {
                    wordStart = first[0] == ' ';
                    return;
                }
            }
        }
    });
    if (!read)
        return recognitionError(QStringLiteral("the recogniser failed"));
    if (wordStart && !isSpace(text.back()) && !isSpace(window.front()))
        text += ' ';
    text += window;
    return std::nullopt;
}

void ParakeetContext::release()
{
    std::lock_guard lock(m_mutex);
    freeContext();
}

void ParakeetContext::freeContext()
{
    if (!m_context)
        return;
    parakeet_context *context = std::exchange(m_context, nullptr);
    if (libraryCall("parakeet_free", [context] { parakeet_free(context); }))
        qCInfo(lcParakeetContext, "🦜 Parakeet models released");
}
