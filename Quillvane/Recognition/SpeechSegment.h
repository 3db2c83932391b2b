#pragma once

// One stretch of speech found by the voice-activity detector, in centiseconds from the start of the audio, as the
// detector reports it (the padding included).
struct SpeechSegment
{
    float start = 0.0f;
    float end = 0.0f;

    bool operator==(const SpeechSegment &other) const = default;
};
