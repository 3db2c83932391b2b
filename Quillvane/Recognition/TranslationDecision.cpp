#include "TranslationDecision.h"

#include "TranscriptionManager.h"

#include "Core/DictationServices.h"
#include "Platform/Logging.h"

QUILLVANE_LOGGING_CATEGORY(lcTranslationDecision, "recognition", "TranslationDecision")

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
    if (!availability || !availability->canUseTranslation()) {
        if (availability && availability->isTranslationKeyLocked())
            qCInfo(lcTranslationDecision) << "Not translated: the DeepL key is in a locked keyring (a dictation does "
                                             "not bring up its unlock prompt)";
        return std::nullopt;
    }
    return target;
}

std::optional<QString> TranslationDecision::targetForRewrite(const DictationSettings &settings)
{
    if (!settings.isAdvancedTranslationEnabled())
        return std::nullopt;
    return settings.translationTargetLanguageCode();
}
