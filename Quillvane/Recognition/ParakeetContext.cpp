#include "ParakeetContext.h"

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

} // namespace

ParakeetContext::ParakeetContext(parakeet_context *context, int threads,
                                 std::shared_ptr<ProcessorLoad> processorLoad)
    : m_context(context)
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
    qCInfo(lcParakeetContext, "🦜 Model loaded in %lld ms", qint64(timer.elapsed()));
    return std::shared_ptr<ParakeetContext>(new ParakeetContext(context, threads, std::move(processorLoad)));
}

bool ParakeetContext::isLoaded() const
{
    std::lock_guard lock(m_mutex);
    return m_context != nullptr;
}

Result<QString, ParakeetError> ParakeetContext::transcribe(std::span<const float> samples)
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
    // Asked here, on the thread whose affinity the library's workers inherit, just before the run.
    const int threads = engineThreadCount(m_threads, m_processorLoad.get());

    parakeet_full_params params{};
    if (!libraryCall("parakeet_full_default_params",
                     [&] { params = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY); }))
        return recognitionError(QStringLiteral("the library failed"));
    params.n_threads = threads;
    params.no_context = true;

    parakeet_context *context = m_context;
    QElapsedTimer timer;
    timer.start();
    int rc = -1;
    if (!libraryCall("parakeet_full",
                     [&] {
                         rc = parakeet_full(context, params, samples.data(), int(samples.size()));
                         releaseEngineWorkers();
                     }))
        return recognitionError(QStringLiteral("the recogniser failed"));
    if (rc != 0) {
        qCCritical(lcParakeetContext, "🦜 parakeet_full failed (%d)", rc);
        return recognitionError(QStringLiteral("the recogniser failed (%1)").arg(rc));
    }

    // Bytes first: a multi-byte character may be split across segments.
    QByteArray bytes;
    int segments = 0;
    if (!libraryCall("parakeet_full_n_segments", [&] { segments = parakeet_full_n_segments(context); }))
        return recognitionError(QStringLiteral("the recogniser failed"));
    for (int i = 0; i < segments; ++i) {
        const char *text = nullptr;
        if (!libraryCall("parakeet_full_get_segment_text", [&] { text = parakeet_full_get_segment_text(context, i); }))
            return recognitionError(QStringLiteral("the recogniser failed"));
        if (text)
            bytes += text;
    }
    qCInfo(lcParakeetContext, "🦜 Recognised %lld samples in %lld ms with %d threads (%d segments)",
           qint64(samples.size()), qint64(timer.elapsed()), threads, segments);
    return QString::fromUtf8(bytes);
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
