#pragma once

#include "Result.h"

#include <QDebug>

// The failures of the whisper.cpp engine. They carry no message: the log says what went wrong, and the callers only
// tell "no text" from text.
enum class WhisperCppError {
    modelLoadFailed,     // no model file, a damaged one, or the library refused it
    transcriptionFailed, // the run failed or the audio held nothing to transcribe
    invalidAudioFormat,  // the recording is unreadable or not 16 kHz mono PCM
};

const char *toString(WhisperCppError error);

inline QDebug operator<<(QDebug debug, WhisperCppError error)
{
    return debug << toString(error);
}
