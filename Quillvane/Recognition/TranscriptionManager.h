#pragma once

#include "Core/DictationServices.h"
#include "RecognitionEngines.h"

#include <QString>
#include <QUrl>

#include <optional>

class RecognitionStop;

// What a transcription runs on. The pointers must outlive every transcription started with them; each engine and
// service calls its completion on the main thread, after its call returned.
struct TranscriptionEngines
{
    WhisperCppEngine *whisperCpp = nullptr;     // null: every whisper.cpp transcription fails
    ParakeetEngine *parakeet = nullptr;         // null: Parakeet fails at once, so whisper.cpp takes over
    TranslationProvider *translation = nullptr; // null: nothing is translated
    TranslationAvailability *translationAvailability = nullptr; // null: no route configured
    // The application's quit, which the engines were given too; null: nothing stops a transcription.
    const RecognitionStop *stop = nullptr;
};

// Turns one finished recording into the text the dictation controller delivers: picks the engine from the
// controller's settings, falls back from Parakeet to whisper.cpp on any Parakeet failure, filters the text and,
// when TranslationDecision says so, has it translated. Keeps nothing between dictations. Main thread only: the
// engines bring their results back to it.
class TranscriptionManager
{
public:
    TranscriptionManager() = delete;

    // The completion runs exactly once, on the main thread, after this returned: with the filtered (or translated)
    // text, possibly empty, or with nothing when whisper.cpp failed. The settings are read as the steps need them;
    // settings destroyed meanwhile read as their defaults. Once the engines' stop is requested (the application
    // quits), an answer goes no further: no fallback, no translation, and the completion never runs.
    static void transcribe(const TranscriptionEngines &engines, const QUrl &audioURL,
                           const DictationSettings &settings, bool isAIEnhancementEnabled, TextCompletion completion);

    // The text's dominant language: "en", "fr", "es", "ko", or another BCP 47 code; nothing for an empty text or
    // one whose language cannot be told.
    static std::optional<QString> detectLanguage(const QString &text);
};

// The controller's TranscriptionService, served by the transcription manager.
class TranscriptionManagerService : public TranscriptionService
{
public:
    explicit TranscriptionManagerService(TranscriptionEngines engines)
        : m_engines(engines)
    {
    }

    void transcribe(const QUrl &audioURL, const DictationSettings &settings, bool isAIEnhancementEnabled,
                    TextCompletion completion) override
    {
        TranscriptionManager::transcribe(m_engines, audioURL, settings, isAIEnhancementEnabled, std::move(completion));
    }

private:
    TranscriptionEngines m_engines;
};
