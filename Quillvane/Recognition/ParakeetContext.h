#pragma once

#include "AudioWindows.h"
#include "SpeechRecognizer.h"

#include <QString>

#include <memory>
#include <mutex>

class ProcessorLoad;
class RecognitionStop;
struct parakeet_context;
struct parakeet_full_params;

// One loaded Parakeet TDT model, run by whisper.cpp's Parakeet recogniser on the processor: the only place that
// calls that library. One call at a time: a transcription and a release of the same context take turns, and each
// runs on the caller's thread. An exception thrown inside the library never gets out: it becomes that call's
// failure.
class ParakeetContext final : public SpeechRecognizer
{
public:
    // Fewer samples than 0.1 s never reach the library (with none at all it decodes garbage or the previous run):
    // not as a recording, and not as a window of one (the model's context is at least a second).
    static constexpr qsizetype kMinimumSamples = 1600;

    ~ParakeetContext() override;
    ParakeetContext(const ParakeetContext &) = delete;
    ParakeetContext &operator=(const ParakeetContext &) = delete;

    // Checks the file's structure, then loads it: modelLoad when the file is missing, damaged or refused.
    // `threads`: what a transcription runs with, or fewer when the calling thread may use fewer cores or, with
    // `processorLoad`, when other work keeps the CPUs busy (engineThreadCount). Once `stop` is requested, nothing is
    // loaded and a recognition under way fails at the library's next check or before its next window.
    static Result<std::shared_ptr<ParakeetContext>, ParakeetError>
    load(const QString &path, int threads, std::shared_ptr<ProcessorLoad> processorLoad = {},
         std::shared_ptr<RecognitionStop> stop = {});

    // Greedy decoding, the library's text. Audio longer than windowSamples() is recognised in windows no longer
    // (AudioWindows::recognise: cut at `pauses`, else where the recogniser ended a word), one run each, with the
    // threads chosen once; the pieces each window keeps are written as the library writes those of one run.
    Result<QString, ParakeetError> transcribe(std::span<const float> samples,
                                              std::span<const size_t> pauses = {}) override;
    void release() override;
    bool isLoaded() const;
    // The most samples the model takes in one run: its audio context (in spectrogram frames of 10 ms), as samples
    // that give no more frames. Shorter audio is recognised exactly as one run of the library.
    size_t windowSamples() const { return m_windowSamples; }

private:
    ParakeetContext(parakeet_context *context, size_t windowSamples, int threads,
                    std::shared_ptr<ProcessorLoad> processorLoad, std::shared_ptr<RecognitionStop> stop);
    void freeContext();
    // One run of the library on `samples`: the pieces it heard, with their ends. Called with m_mutex held.
    Result<std::vector<AudioWindows::Piece>, ParakeetError> recognizeWindow(const parakeet_full_params &params,
                                                                            std::span<const float> samples);
    // The text of pieces heard by this context, in order. Called with m_mutex held.
    QByteArray textOf(const std::vector<AudioWindows::Piece> &pieces) const;

    mutable std::mutex m_mutex;
    parakeet_context *m_context; // guarded by m_mutex
    const size_t m_windowSamples;
    const int m_threads;
    const std::shared_ptr<ProcessorLoad> m_processorLoad;
    const std::shared_ptr<RecognitionStop> m_stop;
};
