#pragma once

#include "Core/SettingsTypes.h"
#include "WhisperCppError.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The engines as the transcription manager drives them, so it can be tested with fakes and so the Parakeet wrapper
// can arrive later without touching it.

class ParakeetEngine
{
public:
    using Completion = std::function<void(std::optional<QString>)>;

    virtual ~ParakeetEngine() = default;
    // Transcribes the recording at `audioPath`. The completion runs once, on the main thread after this returned,
    // with the text (possibly empty) or with nothing when the engine failed.
    virtual void transcribe(const QString &audioPath, Completion completion) = 0;
    // After a failed transcription: frees the recogniser's models and forgets the recogniser and the voice-activity
    // detector, so that the next use loads them again.
    virtual void releaseAfterFailure() = 0;
};

class WhisperCppEngine
{
public:
    using Completion = std::function<void(Result<QString, WhisperCppError>)>;

    virtual ~WhisperCppEngine() = default;
    // Called on the main thread. Transcribes the recording with `language` (absent or "auto": detected); `engine`
    // picks the model to load when none is loaded yet. The completion runs once, on the main thread after this
    // returned, with the unfiltered text or the error.
    virtual void transcribe(const QUrl &audioURL, const std::optional<QString> &language, TranscriptionEngine engine,
                            Completion completion) = 0;
};
