/*
 * Loads a Silero voice-activity model through whisper.cpp and splits 16 kHz samples into speech
 * segments. load checks the file's structure, then hands the open file to the library through a
 * reader. segments checks the samples, overrides the library's default parameters with the stored
 * ones, and runs the detector under the context's mutex. Every library call goes through
 * libraryCall, whose false result counts as a failure. The model load and the detection are both
 * counted with the stop while they run, and refused once it is requested.
 */
#include "SileroVadContext.h"

#include "EngineThreadCount.h"
#include "LibraryCall.h"
#include "LibraryLog.h"
#include "ModelFileReader.h"
#include "RecognitionStop.h"
#include "VadModelValidator.h"

#include "Platform/Logging.h"

#include <QFile>

#include <whisper.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

QUILLVANE_LOGGING_CATEGORY(lcSileroVadContext, "recognition", "SileroVadContext")

namespace {

// Adds this file's logging category and marker to the shared wrapper.
template <typename Call> bool libraryCall(const char *name, Call &&call) noexcept
{
    return ::libraryCall(lcSileroVadContext, "🦜 ", name, std::forward<Call>(call));
}

ParakeetError failure(ParakeetError::Kind kind, const QString &description)
{
    return {kind, description};
}

} // namespace

SileroVadContext::SileroVadContext(whisper_vad_context *context, Parameters parameters,
                                   std::shared_ptr<RecognitionStop> stop)
    : m_context(context)
    , m_parameters(parameters)
    , m_stop(std::move(stop))
{
}

SileroVadContext::~SileroVadContext()
{
    whisper_vad_context *context = std::exchange(m_context, nullptr);
    libraryCall("whisper_vad_free", [context] { whisper_vad_free(context); });
}

Result<std::shared_ptr<SileroVadContext>, ParakeetError>
SileroVadContext::load(const QString &path, int threads, Parameters parameters, std::shared_ptr<RecognitionStop> stop)
{
    const auto loadError = [](const QString &description) {
        return failure(ParakeetError::Kind::modelLoad, description);
    };
    LibraryLog::install();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return loadError(QStringLiteral("cannot open the VAD model: %1").arg(file.errorString()));
    // A damaged file is rejected before the library parses it; the file stays open so its handle
    // can feed the loader.
    if (const QString problem = VadModelValidator::problem(file); !problem.isEmpty()) {
        qCCritical(lcSileroVadContext) << "🦜 Damaged VAD model:" << problem;
        return loadError(QStringLiteral("damaged VAD model: %1").arg(problem));
    }

    whisper_vad_context_params params{};
    if (!libraryCall("whisper_vad_default_context_params", [&] { params = whisper_vad_default_context_params(); }))
        return loadError(QStringLiteral("the library failed"));
    // Fixed for the life of the context: asked on the loading thread, whose affinity the workers inherit.
    params.n_threads = engineThreadCount(threads);
    // The detector stays on the processor.
    params.use_gpu = false;

    // The library reads through the same open handle that was validated.
    ModelFileReader reader(file.handle());
    whisper_model_loader loader = reader.loader<whisper_model_loader>();
    whisper_vad_context *context = nullptr;
    {
        // The Call lives only around the init: it is counted while the uninterruptible load runs
        // and ends with the block, so waitUntilIdle does not wait for the steps after it.
        const RecognitionStop::Call call = RecognitionStop::begin(stop.get());
        if (!call)
            return loadError(QString::fromLatin1(RecognitionStop::kDescription));
        libraryCall("whisper_vad_init_with_params", [&] { context = whisper_vad_init_with_params(&loader, params); });
    }
    // Null when the library refused the model, or when libraryCall reported a failure and left it
    // unset.
    if (!context)
        return loadError(QStringLiteral("the library refused the VAD model"));
    qCInfo(lcSileroVadContext, "🦜 VAD model loaded (%d threads)", params.n_threads);
    // Built with new because the constructor is private.
    return std::shared_ptr<SileroVadContext>(new SileroVadContext(context, parameters, std::move(stop)));
}

Result<std::vector<SpeechSegment>, ParakeetError> SileroVadContext::segments(std::span<const float> samples)
{
    const auto segmentationError = [](const QString &description) {
        return failure(ParakeetError::Kind::voiceActivity, description);
    };
    // Empty input gives no segments and never reaches the library.
    if (samples.empty())
        return std::vector<SpeechSegment>();
    // The library takes the count as an int: more than 2,147,483,647 samples (about 37 hours at 16
    // kHz) would not fit.
    if (samples.size() > size_t(std::numeric_limits<int>::max()))
        return segmentationError(QStringLiteral("too many samples"));
    // NaN or infinity is refused before the detector sees it.
    for (float sample : samples) {
        if (!std::isfinite(sample))
            return segmentationError(QStringLiteral("samples that are not finite numbers"));
    }

    whisper_vad_params params{};
    if (!libraryCall("whisper_vad_default_params", [&] { params = whisper_vad_default_params(); }))
        return segmentationError(QStringLiteral("the library failed"));
    // Only these five fields are overridden; the rest keep the library's defaults.
    params.threshold = m_parameters.threshold;
    params.min_speech_duration_ms = m_parameters.minimumSpeechMs;
    params.min_silence_duration_ms = m_parameters.minimumSilenceMs;
    params.max_speech_duration_s = m_parameters.maximumSpeechSeconds;
    params.speech_pad_ms = m_parameters.speechPaddingMs;

    // Held across the detection and the reading of its segments, so only one segmentation at a
    // time uses the context.
    std::lock_guard lock(m_mutex);
    whisper_vad_context *context = m_context;
    whisper_vad_segments *found = nullptr;
    {
        const RecognitionStop::Call call = RecognitionStop::begin(m_stop.get());
        if (!call)
            return segmentationError(QString::fromLatin1(RecognitionStop::kDescription));
        libraryCall("whisper_vad_segments_from_samples", [&] {
            found = whisper_vad_segments_from_samples(context, params, samples.data(), int(samples.size()));
            releaseEngineWorkers();
        });
    }
    if (!found)
        return segmentationError(QStringLiteral("the detector failed"));

    std::vector<SpeechSegment> result;
    // Start and end are copied as the library reports them, in centiseconds with the padding; a
    // negative count reserves nothing.
    const bool read = libraryCall("whisper_vad_segments", [&] {
        const int count = whisper_vad_segments_n_segments(found);
        result.reserve(size_t(std::max(count, 0)));
        for (int i = 0; i < count; ++i)
            result.push_back(
                {whisper_vad_segments_get_segment_t0(found, i), whisper_vad_segments_get_segment_t1(found, i)});
    });
    // Freed even when reading the segments failed.
    libraryCall("whisper_vad_free_segments", [found] { whisper_vad_free_segments(found); });
    if (!read)
        return segmentationError(QStringLiteral("the detector failed"));
    return result;
}
