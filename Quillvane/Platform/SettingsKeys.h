#pragma once

#include <QtGlobal>

#include <array>
#include <concepts>

// The keys of the user defaults, one kind per stored type. A key names its entry and says what a read gives when
// the entry is absent or holds something that is not of the key's type; SettingsStore's typed reads and writes take
// only these, so a key is spelled once and read with one default everywhere.

// true/false; INI text "true"/"yes"/"false"/"no" and numbers (0 is false) read as Booleans too.
struct BoolSetting
{
    const char *name;
    bool defaultValue;
};

// Text; a number or a Boolean reads as its text.
struct TextSetting
{
    const char *name;
    const char *defaultValue;
};

// Text whose absence means something other than any text, the empty one included: absent reads as nothing.
struct OptionalTextSetting
{
    const char *name;
};

// Bytes stored as data (JSON of a value type); text or anything else reads as nothing.
struct DataSetting
{
    const char *name;
};

// A double; the text of a number reads as the number.
struct NumberSetting
{
    const char *name;
    double defaultValue;
};

// A signed 64-bit integer; whole numbers are read exactly, others truncated towards zero and clamped.
struct IntegerSetting
{
    const char *name;
    qint64 defaultValue;
};

// Any of the kinds above.
template <typename Key>
concept SettingsKey = requires(const Key &key)
{
    {
        key.name
        } -> std::convertible_to<const char *>;
};

// Every entry the application reads or writes, in one table.
namespace SettingsKeys {

// The dictation shortcut, as CustomShortcut's JSON; absent, undecodable or no shortcut (CustomShortcut::load) means
// Shift+Ctrl+B.
inline constexpr DataSetting customShortcut{"CustomShortcut"};
// The translation shortcut, as CustomShortcut's JSON; absent, undecodable or no shortcut means none.
inline constexpr DataSetting translateShortcut{"TranslateShortcut"};
// The first-launch setup has stored a shortcut.
inline constexpr BoolSetting hasConfiguredShortcut{"HasConfiguredShortcut", false};
// TranscriptionEngine's raw value; an unknown one reads as the default too.
inline constexpr TextSetting selectedEngine{"selectedEngine", "parakeetV3"};
inline constexpr BoolSetting soundFeedbackEnabled{"soundFeedbackEnabled", true};
// Where the update checker looks; no feed is built in.
inline constexpr TextSetting updateFeedURL{"UpdateFeedURL", ""};

// Silence removal before Parakeet; only read.
inline constexpr BoolSetting isVADEnabled{"IsVADEnabled", true};

// Translations through the relay service; written only with false.
inline constexpr BoolSetting useIntegratedService{"useIntegratedService", false};
// The relay's translate address; only read, and an empty one counts as none.
inline constexpr TextSetting integratedServiceURL{"integratedServiceURL", ""};
inline constexpr BoolSetting keychainMigrationCompleted{"KeychainMigrationCompleted", false};
// The statistics' fallback device identifier, used as stored (the empty text included); written once.
inline constexpr OptionalTextSetting deviceIdentifier{"QuillvaneDeviceIdentifier"};
inline constexpr BoolSetting obfuscationMigrationCompleted{"QuillvaneObfuscationMigrationCompleted_v2", false};

// The usage totals by name. The statistics store keeps them as an encoding layer over the same store: it writes
// each under an encoded name with an encoded value, through SettingsStore's entries outside this table. Plain
// entries under these names are what older versions wrote; the statistics migration reads and removes them once.
inline constexpr NumberSetting totalTimeSaved{"stats_totalTimeSaved", 0.0};
inline constexpr IntegerSetting totalWordCount{"stats_totalWordCount", 0};
inline constexpr NumberSetting totalAudioDuration{"stats_totalAudioDuration", 0.0};
inline constexpr IntegerSetting totalTranscriptions{"stats_totalTranscriptions", 0};

inline constexpr std::array kAllNames = {
    customShortcut.name,        translateShortcut.name,
    hasConfiguredShortcut.name, selectedEngine.name,
    soundFeedbackEnabled.name,  updateFeedURL.name,
    isVADEnabled.name,          useIntegratedService.name,
    integratedServiceURL.name,  keychainMigrationCompleted.name,
    deviceIdentifier.name,      obfuscationMigrationCompleted.name,
    totalTimeSaved.name,        totalWordCount.name,
    totalAudioDuration.name,    totalTranscriptions.name,
};

} // namespace SettingsKeys
