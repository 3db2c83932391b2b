#pragma once

#include "Recognition/RecognitionEngines.h"

#include <QCoreApplication>

// A Parakeet engine whose every transcription fails, so the transcription manager falls back to whisper.cpp.
// Answers on the main thread after the call returned, as the engines do.
class FailingParakeetEngine : public ParakeetEngine
{
public:
    void transcribe(const QString &, Completion completion) override
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [completion = std::move(completion)] { completion(std::nullopt); },
            Qt::QueuedConnection);
    }
    void releaseAfterFailure() override {}
};
