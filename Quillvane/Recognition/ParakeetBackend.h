#pragma once

#include "ParakeetError.h"
#include "Result.h"
#include "SpeechRecognizer.h"
#include "VoiceActivityDetector.h"

#include <QString>

#include <memory>

// What the Parakeet wrapper builds its engines with: the recogniser and the voice-activity detector, each made from
// its model file, which is downloaded first when it is not on disk. The wrapper's logic is tested against fakes of
// this; LibraryParakeetBackend runs whisper.cpp's Parakeet recogniser and Silero detector.
//
// The two loads block; they are called on the wrapper's worker threads, never on the thread that serves downloads.
class ParakeetBackend
{
public:
    virtual ~ParakeetBackend() = default;

    // The folder that holds the recogniser's model file.
    virtual QString recognizerDirectory() const = 0;
    // Fetches the recogniser's model file when missing (one transfer per file, joined by later callers), checks
    // its structure and loads it. A file whose download failed is not fetched again until retryFetches(): the
    // load fails at once with that download's failure.
    virtual Result<std::shared_ptr<SpeechRecognizer>, ParakeetError> loadRecognizer() = 0;
    // The same for the detector's model file.
    virtual Result<std::shared_ptr<VoiceActivityDetector>, ParakeetError> loadDetector() = 0;
    // The person asked for the models: the next loads fetch the files whose downloads failed again. Any thread.
    virtual void retryFetches() = 0;
    // Stops the transfers in progress (their loads fail as cancelled) and removes their temporary files; later
    // loads fetch again. Called on the thread that serves downloads.
    virtual void stopFetches() = 0;
    // Ends every fetch in progress with a failure and refuses new ones, so that no worker waits on a transfer
    // once the wrapper is going away. Called on the thread that serves downloads.
    virtual void cancelFetches() = 0;
};
