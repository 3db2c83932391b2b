#pragma once

#include "SpeechRecognizer.h"

#include <QString>

#include <memory>
#include <mutex>

class ProcessorLoad;
struct parakeet_context;

// One loaded Parakeet TDT model, run by whisper.cpp's Parakeet recogniser on the processor: the only place that
// calls that library. One call at a time: a transcription and a release of the same context take turns, and each
// runs on the caller's thread. An exception thrown inside the library never gets out: it becomes that call's
// failure.
class ParakeetContext final : public SpeechRecognizer
{
public:
    // Fewer samples than 0.1 s never reach the library (with none at all it decodes garbage or the previous run).
    static constexpr qsizetype kMinimumSamples = 1600;

    ~ParakeetContext() override;
    ParakeetContext(const ParakeetContext &) = delete;
    ParakeetContext &operator=(const ParakeetContext &) = delete;

    // Checks the file's structure, then loads it: modelLoad when the file is missing, damaged or refused.
    // `threads`: what a transcription runs with, or fewer when the calling thread may use fewer cores or, with
    // `processorLoad`, when other work keeps the CPUs busy (engineThreadCount).
    static Result<std::shared_ptr<ParakeetContext>, ParakeetError>
    load(const QString &path, int threads, std::shared_ptr<ProcessorLoad> processorLoad = {});

    // Greedy decoding of the whole audio; the segment texts joined as they are.
    Result<QString, ParakeetError> transcribe(std::span<const float> samples) override;
    void release() override;
    bool isLoaded() const;

private:
    ParakeetContext(parakeet_context *context, int threads, std::shared_ptr<ProcessorLoad> processorLoad);
    void freeContext();

    mutable std::mutex m_mutex;
    parakeet_context *m_context; // guarded by m_mutex
    const int m_threads;
    const std::shared_ptr<ProcessorLoad> m_processorLoad;
};
