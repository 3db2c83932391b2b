#pragma once

#include "ParakeetError.h"
#include "Result.h"
#include "SpeechSegment.h"

#include <span>
#include <vector>

// A loaded voice-activity detector (Silero). Shared like the recogniser; one call at a time per instance.
class VoiceActivityDetector
{
public:
    virtual ~VoiceActivityDetector() = default;

    // The speech in 16 kHz mono samples, in time order; none when it hears no speech.
    virtual Result<std::vector<SpeechSegment>, ParakeetError> segments(std::span<const float> samples) = 0;
};
