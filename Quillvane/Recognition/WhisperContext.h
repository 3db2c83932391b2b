#pragma once

#include "WhisperCppError.h"

#include "Platform/SerialExecutor.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class ProcessorLoad;
class RecognitionStop;
struct whisper_context;

// Decoding beyond the fixed parameters. The defaults are the library's own (greedy best of 5, segment timestamps,
// temperature fallback); the reference comparisons switch them to whisper-cli's plain mode.
struct WhisperDecoding
{
    bool timestamps = true;
    bool temperatureFallback = true;
    int bestOf = 0; // 0 keeps the library's default

    static WhisperDecoding plain() { return {false, false, 1}; }
};

// One loaded whisper.cpp model: the only place that calls the library. Every call for one context runs on the
// instance's own single-thread executor, one at a time in the order asked, so a transcription never overlaps a load
// and a text request never reads segments a run is writing. Results come back as futures, fulfilled on that
// executor. An exception thrown inside the library never gets out: it becomes the failure of that call.
//
// Built for the processor: no GPU, no flash attention. Destroy an instance from any thread other than its
// executor's (it waits for queued work); the last reference dropped inside a continuation on the executor is
// handled too.
class WhisperContext
{
public:
    using Decoding = WhisperDecoding;

    // Fewer samples than 0.1 s: whisper.cpp skips them but still runs language detection, and with none at all it
    // decodes the previous recording's spectrogram again. They never reach the library.
    static constexpr qsizetype kMinimumSamples = 1600;
    static constexpr int kSampleRate = 16000;

    ~WhisperContext();
    WhisperContext(const WhisperContext &) = delete;
    WhisperContext &operator=(const WhisperContext &) = delete;

    // A new instance with the model loaded on its executor, or null (modelLoadFailed) when the file is missing,
    // damaged or refused by the library. With `load`, each run takes no more threads than other work leaves CPUs
    // free (engineThreadCount). Once `stop` is requested, nothing is loaded and a run under way fails at the
    // library's next check.
    static QFuture<std::shared_ptr<WhisperContext>> createContext(const QString &path,
                                                                  std::shared_ptr<ProcessorLoad> load = {},
                                                                  std::shared_ptr<RecognitionStop> stop = {});

    // Checks the file, then loads it. False when no model could be loaded; an instance loads once.
    QFuture<bool> loadModel(const QString &path);
    // Greedy full transcription with `threads` threads, or fewer when the executor may run on fewer cores or other
    // work keeps the CPUs busy.
    // `language` absent or exactly "auto" lets the library detect it. False on a library failure (an exception
    // thrown inside it included), without a model, or for audio that is empty, under 0.1 s or not finite (never
    // handed over).
    QFuture<bool> fullTranscribe(std::vector<float> samples, std::optional<QString> language, int threads,
                                 Decoding decoding = {});
    // The segments of the latest run, joined as they are; empty without a model or segments.
    QFuture<QString> getTranscription();
    // fullTranscribe then getTranscription in one turn of the executor, so no other run can come between them.
    QFuture<Result<QString, WhisperCppError>> transcribe(std::vector<float> samples, std::optional<QString> language,
                                                         int threads, Decoding decoding = {});

    bool isLoaded() const { return m_loaded.load(); }

    // What whisper.cpp's `language` parameter gets: nothing (null, detection) for absent or exactly "auto";
    // otherwise the code's UTF-8 bytes, the empty string included.
    static std::optional<QByteArray> languageParameter(const std::optional<QString> &language);
    // Why these samples must not reach the library; empty when they can.
    static QString samplesProblem(std::span<const float> samples);

private:
    friend class WhisperContextTestAccess;

    WhisperContext();

    // Without the structure check only for tests, which reach the library's own failures through it.
    bool loadOnExecutor(const QString &path, bool checkStructure = true);
    bool fullTranscribeOnExecutor(std::span<const float> samples, const std::optional<QString> &language, int threads,
                                  const Decoding &decoding);
    // Nothing when the library failed while the segments were read.
    std::optional<QString> transcriptionOnExecutor() const;

    struct Free
    {
        void operator()(whisper_context *context) const;
    };

    SerialExecutor m_executor{QStringLiteral("WhisperContext")};
    std::unique_ptr<whisper_context, Free> m_context; // touched only on the executor (and in the destructor)
    std::atomic<bool> m_loaded{false};
    std::shared_ptr<ProcessorLoad> m_processorLoad; // set before the first call; asked on the executor
    std::shared_ptr<RecognitionStop> m_stop;        // set before the first call
};
