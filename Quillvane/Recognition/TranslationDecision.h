#pragma once

#include <QString>

#include <optional>

class DictationSettings;
class TranslationAvailability;

// Whether a dictation's text is translated, and into which language. Asked at two moments of a dictation, by the
// transcription manager for the text as transcribed and by the delivery for a rewritten text; the rule for both is
// here and nowhere else.
class TranslationDecision
{
public:
    TranslationDecision() = delete;

    // The transcribed (and filtered) text: translated when no rewrite follows (the rewritten text is translated
    // instead), live translation was on when the transcription started, a target is set now, the text's language
    // can be told and differs from the target (compared exactly), and a translation route is configured. Null
    // settings (the controller is gone) and a null availability mean no translation.
    static std::optional<QString> targetForTranscription(const QString &text, bool rewriteFollows,
                                                         bool translationWasEnabled, const DictationSettings *settings,
                                                         TranslationAvailability *availability);
    // A rewritten text: translated when live translation is on and a target is set. Its language is not detected and
    // no route is checked; a translation that cannot be made fails, and the rewritten text goes out.
    static std::optional<QString> targetForRewrite(const DictationSettings &settings);
};
