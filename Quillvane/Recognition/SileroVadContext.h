#pragma once

#include "VoiceActivityDetector.h"

#include <QString>

#include <memory>
#include <mutex>

class RecognitionStop;
struct whisper_vad_context;

// One loaded Silero voice-activity model, run by whisper.cpp's detector on the processor: the only place that calls
// the detector's part of the library. One call at a time, on the caller's thread; an exception thrown inside the
// library becomes that call's failure.
class SileroVadContext final : public VoiceActivityDetector
{
public:
    // How speech is told from silence.
    struct Parameters
    {
        float threshold = 0.7f;             // speech probability from which a stretch counts as speech
        int minimumSpeechMs = 150;          // shorter speech is dropped
        int minimumSilenceMs = 750;         // shorter pauses do not end a segment
        float maximumSpeechSeconds = 14.0f; // longer speech is split
        int speechPaddingMs = 100;          // added before and after each segment
    };

    ~SileroVadContext() override;
    SileroVadContext(const SileroVadContext &) = delete;
    SileroVadContext &operator=(const SileroVadContext &) = delete;

    // Checks the file's structure, then loads it: modelLoad when the file is missing, damaged or refused. Once `stop`
    // is requested, nothing is loaded or segmented (the library's detector cannot be interrupted).
    static Result<std::shared_ptr<SileroVadContext>, ParakeetError>
    load(const QString &path, int threads, Parameters parameters, std::shared_ptr<RecognitionStop> stop = {});

    Result<std::vector<SpeechSegment>, ParakeetError> segments(std::span<const float> samples) override;

private:
    SileroVadContext(whisper_vad_context *context, Parameters parameters, std::shared_ptr<RecognitionStop> stop);

    std::mutex m_mutex;
    whisper_vad_context *m_context; // guarded by m_mutex
    const Parameters m_parameters;
    const std::shared_ptr<RecognitionStop> m_stop;
};
