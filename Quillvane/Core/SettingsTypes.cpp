/*
 * Gives the engine its shown label and its persistence in the settings store, and maps each spoken
 * language to the code the engine receives.
 */
#include "SettingsTypes.h"

#include "Platform/SettingsStore.h"

QString TranscriptionEngine::displayName() const
{
    switch (m_value) {
    case parakeetV3:
        return QStringLiteral("Quillvane Ultra Fast");
    case whisperCpp:
        return QStringLiteral("Quillvane Efficient");
    case whisperCppSmall:
        return QStringLiteral("Quillvane Small");
    }
    // This is reached only for a value outside the enumeration, which gets an empty label.
    return {};
}

TranscriptionEngine TranscriptionEngine::load()
{
    return load(SettingsStore::standard());
}

TranscriptionEngine TranscriptionEngine::load(const SettingsStore &store)
{
    // The match is exact, so any stored string that is not one of the three raw values reads as
    // parakeetV3, and nothing is written back.
    return fromRawValue(store.value(SettingsKeys::selectedEngine)).value_or(parakeetV3);
}

void TranscriptionEngine::save() const
{
    save(SettingsStore::standard());
}

void TranscriptionEngine::save(SettingsStore &store) const
{
    store.setValue(SettingsKeys::selectedEngine, rawValue());
}

std::optional<QString> TranscriptionLanguage::code() const
{
    switch (m_value) {
    case autoDetect:
        return std::nullopt;
    case french:
        return QStringLiteral("fr");
    case english:
        return QStringLiteral("en");
    case spanish:
        return QStringLiteral("es");
    case korean:
        return QStringLiteral("ko");
    }
    // A value outside the enumeration is treated like autoDetect.
    return std::nullopt;
}
