/*
 * Tests the settings enums: how TranscriptionEngine is read from and saved to the standard store
 * under "selectedEngine", the order and raw values of each type's cases, exact parsing of raw
 * values, language codes, engine labels, and equality and hashing by raw value. Loading never
 * writes, so a bad stored entry stays until the next save overwrites it.
 */
#include "Core/SettingsTypes.h"
#include "Platform/SettingsStore.h"
#include "support/TemporaryEnvironment.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// stored empty means the key is absent; otherwise the QVariant is written as it stands.
struct EngineLoadCase
{
    std::optional<QVariant> stored;
    TranscriptionEngine expected;
};

class EngineLoad : public ::testing::TestWithParam<EngineLoadCase>
{
};

// Any absent or unrecognised entry loads as parakeetV3, and load leaves the store exactly as it
// found it.
TEST_P(EngineLoad, ReadsStoredRawValueAndNeverWrites)
{
    TemporaryEnvironment env;
    auto &store = SettingsStore::standard();
    if (GetParam().stored)
        store.setValue("selectedEngine", *GetParam().stored);

    EXPECT_EQ(TranscriptionEngine::load(), GetParam().expected);
    // A bad entry stays as it was until the next assignment; an absent one stays absent.
    EXPECT_EQ(store.contains("selectedEngine"), GetParam().stored.has_value());
    if (GetParam().stored) {
        EXPECT_EQ(store.object("selectedEngine"), *GetParam().stored);
    }
}

// Matching is exact: a different case, a prefix, a leading space or an empty string all fall back.
// So does the right text stored as a QByteArray, so only a string value counts.
INSTANTIATE_TEST_SUITE_P(
    Table, EngineLoad,
    ::testing::Values(EngineLoadCase{std::nullopt, TranscriptionEngine::parakeetV3},
                      EngineLoadCase{QVariant(QStringLiteral("whisperCppSmall")), TranscriptionEngine::whisperCppSmall},
                      EngineLoadCase{QVariant(QStringLiteral("whisperCpp")), TranscriptionEngine::whisperCpp},
                      EngineLoadCase{QVariant(QStringLiteral("WhisperCpp")), TranscriptionEngine::parakeetV3},
                      EngineLoadCase{QVariant(QStringLiteral("whisper")), TranscriptionEngine::parakeetV3},
                      EngineLoadCase{QVariant(QStringLiteral(" whisperCpp")), TranscriptionEngine::parakeetV3},
                      EngineLoadCase{QVariant(QString()), TranscriptionEngine::parakeetV3},
                      EngineLoadCase{QVariant(QByteArray("whisperCpp")), TranscriptionEngine::parakeetV3}));

// The raw string goes through the file and back, not just through memory.
TEST(TranscriptionEngineTest, SaveThenLoadSurvivesReopeningTheStore)
{
    TemporaryEnvironment env;
    TranscriptionEngine(TranscriptionEngine::whisperCpp).save();
    env.reopenSettings();
    EXPECT_EQ(TranscriptionEngine::load(), TranscriptionEngine::whisperCpp);
    EXPECT_EQ(SettingsStore::standard().string("selectedEngine"), QStringLiteral("whisperCpp"));
}

// allCases lists cases in declaration order; language raw values are names written in that
// language.
TEST(SettingsTypesTest, CasesAreInDeclarationOrderWithTheirRawValues)
{
    QStringList engines, languages, appLanguages;
    for (const auto &e : TranscriptionEngine::allCases())
        engines << e.rawValue();
    for (const auto &l : TranscriptionLanguage::allCases())
        languages << l.rawValue();
    for (const auto &a : AppLanguage::allCases())
        appLanguages << a.rawValue();
    EXPECT_EQ(engines, QStringList({"parakeetV3", "whisperCpp", "whisperCppSmall"}));
    EXPECT_EQ(languages, QStringList({"Auto Detect", "French", "English", "Spanish", "Korean"}));
    EXPECT_EQ(appLanguages, QStringList({"System Language", "Français", "English", "Español", "한국어"}));
}

// A raw value that does not match exactly, in case or accents, gives an empty result rather than a
// nearest case.
TEST(SettingsTypesTest, RawValueConstructionIsExact)
{
    EXPECT_FALSE(TranscriptionLanguage::fromRawValue(u"french"));
    EXPECT_EQ(TranscriptionLanguage::fromRawValue(u"French"), TranscriptionLanguage::french);
    EXPECT_EQ(AppLanguage::fromRawValue(QStringLiteral("한국어")), AppLanguage::korean);
    EXPECT_FALSE(AppLanguage::fromRawValue(u"Francais"));
}

TEST(SettingsTypesTest, LanguageCodesAndEngineLabels)
{
    // Auto-detect has no language code.
    EXPECT_FALSE(TranscriptionLanguage(TranscriptionLanguage::autoDetect).code());
    EXPECT_EQ(TranscriptionLanguage(TranscriptionLanguage::english).code(), QStringLiteral("en"));
    EXPECT_EQ(TranscriptionLanguage(TranscriptionLanguage::korean).code(), QStringLiteral("ko"));
    EXPECT_EQ(TranscriptionEngine(TranscriptionEngine::parakeetV3).displayName(), "Quillvane Ultra Fast");
    EXPECT_EQ(TranscriptionEngine(TranscriptionEngine::whisperCppSmall).displayName(), "Quillvane Small");
}

// Equal raw values collapse in the set, three inserts leaving two, and the hash with seed 7 equals
// that of the raw string with the same seed.
TEST(SettingsTypesTest, EqualityAndHashFollowTheRawValue)
{
    QSet<TranscriptionEngine> set{TranscriptionEngine::whisperCpp, TranscriptionEngine::whisperCpp,
                                  TranscriptionEngine::parakeetV3};
    EXPECT_EQ(set.size(), 2);
    EXPECT_EQ(qHash(TranscriptionEngine(TranscriptionEngine::whisperCpp), 7), qHash(QStringLiteral("whisperCpp"), 7));
}

} // namespace
