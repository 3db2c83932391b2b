#pragma once

#include "SettingsTypes.h"

#include <QString>

#include <memory>
#include <optional>

// The dictation settings a transcription reads, as they stand at the moment of each read. The dictation controller
// implements it; the transcription manager (and the fakes of its tests) see nothing else of the controller. Main
// thread only.
class DictationSettings
{
public:
    virtual ~DictationSettings() = default;

    virtual TranscriptionEngine selectedEngine() const = 0;
    // The spoken language's code; nothing means detected.
    virtual std::optional<QString> selectedLanguageCode() const = 0;
    virtual bool isAdvancedTranslationEnabled() const = 0;
    virtual std::optional<QString> translationTargetLanguageCode() const = 0;

    // Expires when these settings are destroyed: work that may outlive them (a transcription still running when
    // the controller goes) checks it before each read.
    std::weak_ptr<const void> lifetime() const { return m_lifetime; }

private:
    std::shared_ptr<const void> m_lifetime = std::make_shared<int>(0);
};
