#pragma once

#include "RecognitionEngines.h"

// Stands in until the Parakeet wrapper exists: every transcription fails, so the manager falls back to whisper.cpp.
class UnavailableParakeetEngine : public ParakeetEngine
{
public:
    void transcribe(const QString &audioPath, Completion completion) override;
    void releaseAfterFailure() override {}
};
