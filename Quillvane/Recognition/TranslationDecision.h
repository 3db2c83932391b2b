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

    // The transcribed (and filtered) text: translated when it is due (below) and a translation route is configured,
    // or the DeepL key was last seen in a locked keyring (the translation then reads it again, without a prompt).
    // A null availability means no translation.
    static std::optional<QString> targetForTranscription(const QString &text, bool rewriteFollows,
                                                         bool translationWasEnabled, const DictationSettings *settings,
                                                         TranslationAvailability *availability);
    // Whether the transcribed text calls for a translation, whatever the route: no rewrite follows (the rewritten
    // text is translated instead), live translation was on when the transcription started, a target is set now,
    // and the text's language can be told and differs from the target (compared exactly). Null settings (the
    // controller is gone) mean none.
    static std::optional<QString> dueTarget(const QString &text, bool rewriteFollows, bool translationWasEnabled,
                                            const DictationSettings *settings);
    // A rewritten text: translated when live translation is on and a target is set. Its language is not detected and
    // no route is checked; a translation that cannot be made fails, and the rewritten text goes out.
    static std::optional<QString> targetForRewrite(const DictationSettings &settings);
};
