#include "TranslationDecision.h"

#include "TranscriptionManager.h"

#include "Core/DictationServices.h"

std::optional<QString> TranslationDecision::dueTarget(const QString &text, bool rewriteFollows,
                                                      bool translationWasEnabled, const DictationSettings *settings)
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
    return target;
}

std::optional<QString> TranslationDecision::targetForTranscription(const QString &text, bool rewriteFollows,
                                                                   bool translationWasEnabled,
                                                                   const DictationSettings *settings,
                                                                   TranslationAvailability *availability)
{
    const std::optional<QString> target = dueTarget(text, rewriteFollows, translationWasEnabled, settings);
    if (!target || !availability)
        return std::nullopt;
    // A key last seen in a locked keyring is read again (without a prompt): the keyring may have been unlocked
    // since without the store saying so, and the read's answer sets the status either way.
    if (!availability->canUseTranslation() && !availability->isTranslationKeyLocked())
        return std::nullopt;
    return target;
}

std::optional<QString> TranslationDecision::targetForRewrite(const DictationSettings &settings)
{
    if (!settings.isAdvancedTranslationEnabled())
        return std::nullopt;
    return settings.translationTargetLanguageCode();
}
