#pragma once

#include "DictationSettings.h"
#include "SettingsTypes.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class ShortcutManager;

// What the dictation controller needs from the recognition and text services, the heads-up window and the sound
// cues. Each is an interface so the controller can be driven by fakes; a service that is not available is null.
//
// Every service that takes a TextCompletion (fakes included) calls it exactly once, on the main thread, after the
// call returned, never inside it. Callers rely on it: they act on the answer where it arrives, with no hop of their
// own.

using TextCompletion = std::function<void(std::optional<QString>)>;

// A rewrite's or a translation's answer that holds some text besides whitespace. One that holds none counts as a
// failure: the text it was to replace goes on as it was, never a blank in place of words.
inline bool holdsText(const std::optional<QString> &answer)
{
    return answer && !answer->trimmed().isEmpty();
}

class TranscriptionService
{
public:
    virtual ~TranscriptionService() = default;
    // Transcribes the recording off the main thread; the completion gets the filtered text, or nothing on failure.
    // The settings are read while it runs. With enhancement on, translation is left to the controller.
    virtual void transcribe(const QUrl &audioURL, const DictationSettings &settings, bool isAIEnhancementEnabled,
                            TextCompletion completion) = 0;
};

class EngineWarmUp
{
public:
    virtual ~EngineWarmUp() = default;
    // Starts loading the engine in the background; reports nothing.
    virtual void warmUp() = 0;
};

class TranslationProvider
{
public:
    virtual ~TranslationProvider() = default;
    // The completion gets the translated text, or nothing on failure (an empty translation of a text with words
    // is one).
    virtual void translate(const QString &text, const QString &targetLanguage, TextCompletion completion) = 0;
    // Its key lies in a locked keyring, as last seen (a dictation never unlocks it): why a translation gave nothing.
    virtual bool isTranslationKeyLocked() { return false; }
};

class EnhancementProvider
{
public:
    virtual ~EnhancementProvider() = default;
    // The completion gets the rewritten text, or nothing on failure (an empty rewrite is one).
    virtual void enhance(const QString &text, EnhancementType type, TextCompletion completion) = 0;
    // Its key lies in a locked keyring, as last seen (a dictation never unlocks it): why a rewrite gave nothing.
    virtual bool isEnhancementKeyLocked() { return false; }
};

class TranslationAvailability
{
public:
    virtual ~TranslationAvailability() = default;
    // The relay service is on or a DeepL key is configured.
    virtual bool canUseTranslation() = 0;
    // Why not: the DeepL key lies in a locked keyring, as last seen.
    virtual bool isTranslationKeyLocked() { return false; }
};

class StatisticsRecorder
{
public:
    virtual ~StatisticsRecorder() = default;
    // Moves statistics of older versions into the current store, once per installation.
    virtual void migrateIfNeeded() = 0;
    virtual int countWords(const QString &text) = 0;
    virtual void recordTranscription(int wordCount, double audioDuration) = 0;
};

// The heads-up window as the controller drives it; RecordingHUDWindowManager is the real one.
class HUDManager
{
public:
    virtual ~HUDManager() = default;
    virtual void showHUD(ShortcutManager &manager) = 0;
    // Fades out (with the end cue when sound feedback is on), then always calls the completion on the main thread.
    virtual void hideHUD(std::function<void()> completion) = 0;
    virtual void cleanup() = 0;
    virtual void observeScreenChanges() = 0;
};

class SoundCues
{
public:
    virtual ~SoundCues() = default;
    virtual bool isEnabled() const = 0;
    // The recording-start cue would play now: the cues are on and its sound is loaded.
    virtual bool canPlayAppear() const = 0;
    // Plays the recording-start cue; skipped while the cues are still loading.
    virtual void playAppear() = 0;
};
