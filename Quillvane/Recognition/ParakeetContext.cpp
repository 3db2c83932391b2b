#include "ParakeetContext.h"

#include "AudioWindows.h"
#include "EngineThreadCount.h"
#include "LibraryCall.h"
#include "LibraryLog.h"
#include "ModelFileReader.h"
#include "ParakeetModelValidator.h"
#include "RecognitionStop.h"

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

} // namespace

ParakeetContext::ParakeetContext(parakeet_context *context, size_t windowSamples, int threads,
                                 std::shared_ptr<ProcessorLoad> processorLoad, std::shared_ptr<RecognitionStop> stop)
    : m_context(context)
    , m_windowSamples(windowSamples)
    , m_threads(threads)
    , m_processorLoad(std::move(processorLoad))
    , m_stop(std::move(stop))
{
}

ParakeetContext::~ParakeetContext()
{
    freeContext();
}

Result<std::shared_ptr<ParakeetContext>, ParakeetError>
ParakeetContext::load(const QString &path, int threads, std::shared_ptr<ProcessorLoad> processorLoad,
                      std::shared_ptr<RecognitionStop> stop)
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
    {
        const RecognitionStop::Call call = RecognitionStop::begin(stop.get());
        if (!call) {
            qCInfo(lcParakeetContext, "🦜 Model not loaded: the application quits");
            return loadError(QString::fromLatin1(RecognitionStop::kDescription));
        }
        libraryCall("parakeet_init_with_params", [&] { context = parakeet_init_with_params(&loader, params); });
    }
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
        new ParakeetContext(context, windowSamples, threads, std::move(processorLoad), std::move(stop)));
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
    const RecognitionStop::Call call = RecognitionStop::begin(m_stop.get());
    const auto stopped = [] {
        qCInfo(lcParakeetContext, "🦜 Recognition stopped: the application quits");
        return recognitionError(QString::fromLatin1(RecognitionStop::kDescription));
    };
    if (!call)
        return stopped();
    // Asked once, here, on the thread whose affinity the library's workers inherit, just before the first run; every
    // window of the recording runs with it.
    const int threads = engineThreadCount(m_threads, m_processorLoad.get());

    parakeet_full_params params{};
    if (!libraryCall("parakeet_full_default_params",
                     [&] { params = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY); }))
        return recognitionError(QStringLiteral("the library failed"));
    params.n_threads = threads;
    params.no_context = true;
    params.abort_callback = RecognitionStop::abortCallback;
    params.abort_callback_user_data = m_stop.get();

    QElapsedTimer timer;
    timer.start();
    int windows = 0;
    size_t heard = 0; // what is heard again after a cut at a word counts twice
    // One run of the library for each window, in order; a failure ends the recognition with it.
    // A quit ends the recognition before its next window, and the run under way at the library's next check.
    const AudioWindows::RecogniseWindow recogniseWindow =
        [&](AudioWindows::Window window) -> Result<std::vector<AudioWindows::Piece>, ParakeetError> {
        if (RecognitionStop::requested(m_stop.get()))
            return stopped();
        ++windows;
        heard += window.end - window.begin;
        auto pieces = recognizeWindow(params, samples.subspan(window.begin, window.end - window.begin));
        if (!pieces && RecognitionStop::requested(m_stop.get()))
            return stopped();
        return pieces;
    };
    Result<std::vector<AudioWindows::Piece>, ParakeetError> pieces = [&] {
        const ReleaseWorkersAtEnd release;
        return AudioWindows::recognise(samples, m_windowSamples, size_t(kMinimumSamples), pauses, recogniseWindow);
    }();
    if (!pieces)
        return *pieces.error();
    QByteArray text;
    if (!libraryCall("parakeet_token_to_text", [&] { text = textOf(pieces.value()); }))
        return recognitionError(QStringLiteral("the recogniser failed"));
    qCInfo(lcParakeetContext,
           "🦜 Recognised %lld samples in %lld ms with %d threads (%d windows, %lld samples heard)",
           qint64(samples.size()), qint64(timer.elapsed()), threads, windows, qint64(heard));
    return QString::fromUtf8(text);
}

Result<std::vector<AudioWindows::Piece>, ParakeetError>
ParakeetContext::recognizeWindow(const parakeet_full_params &params, std::span<const float> samples)
{
    parakeet_context *context = m_context;
    int rc = -1;
    if (!libraryCall("parakeet_full",
                     [&] { rc = parakeet_full(context, params, samples.data(), int(samples.size())); }))
        return recognitionError(QStringLiteral("the recogniser failed"));
    if (rc != 0) {
        // A run a quit ended is no failure; the caller says so.
        if (!RecognitionStop::requested(m_stop.get()))
            qCCritical(lcParakeetContext, "🦜 parakeet_full failed (%d)", rc);
        return recognitionError(QStringLiteral("the recogniser failed (%1)").arg(rc));
    }

    std::vector<AudioWindows::Piece> pieces;
    const bool read = libraryCall("parakeet_full_get_token_data", [&] {
        for (int i = 0, segments = parakeet_full_n_segments(context); i < segments; ++i) {
            for (int t = 0, tokens = parakeet_full_n_tokens(context, i); t < tokens; ++t) {
                const parakeet_token_data token = parakeet_full_get_token_data(context, i, t);
                // Times in spectrogram frames of one hop each, from the window's first sample.
                pieces.push_back(
                    {token.id, size_t(std::max<int64_t>(token.t1, 0)) * PARAKEET_HOP_LENGTH, token.is_word_start});
            }
        }
    });
    if (!read)
        return recognitionError(QStringLiteral("the recogniser failed"));
    return pieces;
}

QByteArray ParakeetContext::textOf(const std::vector<AudioWindows::Piece> &pieces) const
{
    // As the library writes a run's text: each piece's word-start mark becomes a space, except while the text is
    // still empty. So the windows join as the words of one run do, whatever the letters they end in.
    QByteArray text;
    std::string piece(64, '\0'); // longer than a piece of any vocabulary, as a rule; grown when not
    for (const AudioWindows::Piece &p : pieces) {
        const char *vocabulary = parakeet_token_to_str(m_context, p.token);
        if (!vocabulary)
            continue;
        // The library gives the whole length, and as much as fits with its terminating zero.
        const bool first = text.isEmpty();
        int length = parakeet_token_to_text(vocabulary, first, piece.data(), int(piece.size()));
        if (length >= int(piece.size())) {
            piece.resize(size_t(length) + 1);
            length = parakeet_token_to_text(vocabulary, first, piece.data(), int(piece.size()));
        }
        text.append(piece.data(), std::clamp<qsizetype>(length, 0, qsizetype(piece.size()) - 1));
    }
    return text;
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
