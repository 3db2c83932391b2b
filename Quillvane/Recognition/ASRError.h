#pragma once

#include <QDebug>

// The Parakeet wrapper's own failures, without messages.
enum class ASRError {
    notInitialized,   // no recogniser to transcribe with
    invalidAudioData, // the recording is unreadable, or too short to hold a WAV header and one sample
};

const char *toString(ASRError error);

inline QDebug operator<<(QDebug debug, ASRError error)
{
    return debug << toString(error);
}
