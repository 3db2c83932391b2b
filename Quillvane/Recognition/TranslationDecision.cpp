#include "TranslationDecision.h"

#include "TranscriptionManager.h"

#include "Core/DictationServices.h"

std::optional<QString> TranslationDecision::targetForTranscription(const QString &text, bool rewriteFollows,
                                                                   bool translationWasEnabled,
                                                                   const DictationSettings *settings,
                                                                   TranslationAvailability *availability)
{
    if (rewriteFollows || !translationWasEnabled || !settings)
        return std::nullopt;
    // Read now, after the engine returned: a change made during the transcription counts.
    const std::optional<QString> target = settings->translationTargetLanguageCode();
    if (!target)
        return std::nullopt;
    const std::optional<QString> detected = TranscriptionManager::detectLanguage(text);
    if (!detected || *detected == *target)
        return std::nullopt;
    if (!availability || !availability->canUseTranslation())
        return std::nullopt;
    return target;
}

std::optional<QString> TranslationDecision::targetForRewrite(const DictationSettings &settings)
{
    if (!settings.isAdvancedTranslationEnabled())
        return std::nullopt;
    return settings.translationTargetLanguageCode();
}
