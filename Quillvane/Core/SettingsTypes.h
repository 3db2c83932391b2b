#pragma once

#include "RawValueEnum.h"

class SettingsStore;

// Which speech engine transcribes. Only this choice of the three is kept across launches.
class TranscriptionEngine : public RawValueEnum<TranscriptionEngine>
{
public:
    enum Value { parakeetV3, whisperCpp, whisperCppSmall };
    static constexpr const char *kRawValues[] = {"parakeetV3", "whisperCpp", "whisperCppSmall"};

    constexpr TranscriptionEngine(Value value = parakeetV3) : m_value(value) {}
    constexpr Value value() const { return m_value; }
    constexpr operator Value() const { return m_value; }

    // Label in the status menu and on the engine cards.
    QString displayName() const;

    // The stored engine; absent or unrecognised reads as parakeetV3. Never writes.
    static TranscriptionEngine load();
    static TranscriptionEngine load(const SettingsStore &store);
    void save() const;
    void save(SettingsStore &store) const;

private:
    Value m_value;
};

// The spoken language of a dictation. The raw value is also its shown name.
class TranscriptionLanguage : public RawValueEnum<TranscriptionLanguage>
{
public:
    // `auto` is a C++ keyword, hence autoDetect.
    enum Value { autoDetect, french, english, spanish, korean };
    static constexpr const char *kRawValues[] = {"Auto Detect", "French", "English", "Spanish", "Korean"};

    constexpr TranscriptionLanguage(Value value = autoDetect) : m_value(value) {}
    constexpr Value value() const { return m_value; }
    constexpr operator Value() const { return m_value; }

    // The language code handed to the engine; none means automatic detection.
    std::optional<QString> code() const;

private:
    Value m_value;
};

// The interface language picked during the first-launch setup; each raw value is written in its own language.
class AppLanguage : public RawValueEnum<AppLanguage>
{
public:
    enum Value { system, french, english, spanish, korean };
    static constexpr const char *kRawValues[] = {"System Language", "Français", "English", "Español", "한국어"};

    constexpr AppLanguage(Value value = system) : m_value(value) {}
    constexpr Value value() const { return m_value; }
    constexpr operator Value() const { return m_value; }

private:
    Value m_value;
};

// The rewrite the language model applies to a dictated text.
class EnhancementType : public RawValueEnum<EnhancementType>
{
public:
    enum Value { email, note, summary };
    static constexpr const char *kRawValues[] = {"Email", "Note", "Summary"};

    constexpr EnhancementType(Value value = email) : m_value(value) {}
    constexpr Value value() const { return m_value; }
    constexpr operator Value() const { return m_value; }

private:
    Value m_value;
};
