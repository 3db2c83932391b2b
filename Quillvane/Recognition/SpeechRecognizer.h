#pragma once

#include "ParakeetError.h"
#include "Result.h"

#include <QString>

#include <span>

// A loaded on-device speech recogniser (the Parakeet engine's). Shared between the tasks that use it; each
// instance runs one call at a time, so a release waits for a transcription in progress and never frees what it
// uses.
class SpeechRecognizer
{
public:
    virtual ~SpeechRecognizer() = default;

    // The text of 16 kHz mono samples in [-1, 1], as the recogniser gives it (possibly empty or only spaces).
    // `pauses`: offsets into the samples where nobody speaks, ascending (the joins between the voice-activity
    // detector's speech segments): where audio longer than the recogniser takes at once is cut first.
    virtual Result<QString, ParakeetError> transcribe(std::span<const float> samples,
                                                      std::span<const size_t> pauses = {}) = 0;
    // Frees the loaded models at once (after a transcription in progress); later transcriptions fail.
    virtual void release() = 0;
};
