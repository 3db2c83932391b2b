/*
 * Tests the loader that builds a list of LanguageInfo entries from a JSON array of objects with
 * code, englishName and an optional nativeName. It reads a given file or, with no argument, the
 * bundled list. A missing or malformed file gives the nine fixed fallback languages in their own
 * order; a good one is sorted by English name. The fixture writes each JSON text into one file in
 * a temporary directory.
 */
#include "Core/LanguageInfo.h"

#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class LanguageInfoTest : public ::testing::Test
{
protected:
    // Every call rewrites the same file, so each test reads only what it wrote last.
    QString write(const QByteArray &json)
    {
        const QString path = m_dir.filePath("WhisperLanguages.json");
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(json);
        return path;
    }

    static QStringList names(const QList<LanguageInfo> &list)
    {
        QStringList result;
        for (const auto &info : list)
            result << info.englishName;
        return result;
    }

    QTemporaryDir m_dir;
};

TEST_F(LanguageInfoTest, MissingOrBadResourceGivesTheNineFallbackLanguagesUnsorted)
{
    const QStringList fallback = {"English", "French",   "Spanish",  "German", "Italian",
                                  "Portuguese", "Korean", "Japanese", "Chinese"};
    // The whole file is refused for one bad entry: text that is not JSON, an object instead of an
    // array, an entry without englishName, or a name of the wrong type.
    const QByteArray bad[] = {
        "not json",
        R"({"code": "en", "englishName": "English"})",
        R"([{"code": "en", "englishName": "English"}, {"code": "fr"}])",
        R"([{"code": "en", "englishName": 3}])",
        R"([{"code": "en", "englishName": "English", "nativeName": 5}])",
    };
    EXPECT_EQ(names(LanguageInfo::loadWhisperLanguages(m_dir.filePath("absent.json"))), fallback);
    for (const QByteArray &json : bad)
        EXPECT_EQ(names(LanguageInfo::loadWhisperLanguages(write(json))), fallback) << json.constData();
    // Index 6 of the fallback list is Korean, whose native name must come through exactly.
    EXPECT_EQ(LanguageInfo::fallbackLanguages().at(6).nativeName, QStringLiteral("한국어"));
}

TEST_F(LanguageInfoTest, NativeNameMayBeNullOrAbsent)
{
    const auto list = LanguageInfo::loadWhisperLanguages(write(R"([
        {"code": "a", "englishName": "A", "nativeName": null},
        {"code": "b", "englishName": "B", "other": 1},
        {"code": "c", "englishName": "C", "nativeName": "Cé"}])"));
    ASSERT_EQ(list.size(), 3);
    EXPECT_FALSE(list[0].nativeName);
    EXPECT_FALSE(list[1].nativeName);
    EXPECT_EQ(list[2].nativeName, QStringLiteral("Cé"));
    // An entry without a native name writes no nativeName key at all, rather than a null.
    EXPECT_FALSE(list[0].toJson().contains("nativeName"));
}

TEST_F(LanguageInfoTest, SortIsCaseInsensitiveAndStable)
{
    // Pins the default locale so the expected order holds on any machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto list = LanguageInfo::loadWhisperLanguages(write(R"([
        {"code": "zu", "englishName": "zulu"},
        {"code": "x1", "englishName": "Same"},
        {"code": "af", "englishName": "Afrikaans"},
        {"code": "x2", "englishName": "Same"},
        {"code": "bg", "englishName": "bulgarian"}])"));
    QStringList codes;
    for (const auto &info : list)
        codes << info.code;
    // Lowercase names sort among capitalised ones, and the two equal names keep their file order,
    // x1 before x2.
    EXPECT_EQ(codes, QStringList({"af", "bg", "x1", "x2", "zu"}));
}

TEST_F(LanguageInfoTest, EmptyArrayGivesEmptyList)
{
    // An empty array is valid and gives no languages, not the fallback.
    EXPECT_TRUE(LanguageInfo::loadWhisperLanguages(write("[]")).isEmpty());
}

TEST_F(LanguageInfoTest, BundledListLoadsWithEveryEntryComplete)
{
    const auto list = LanguageInfo::loadWhisperLanguages();
    ASSERT_GE(list.size(), 99);
    QSet<QString> codes;
    for (const auto &info : list) {
        EXPECT_FALSE(info.code.isEmpty());
        EXPECT_TRUE(info.nativeName && !info.nativeName->isEmpty()) << info.code.toStdString();
        codes.insert(info.code);
    }
    // No code appears twice.
    EXPECT_EQ(codes.size(), list.size());
    for (const char *code : {"en", "fr", "es", "ko", "yue", "haw"})
        EXPECT_TRUE(codes.contains(code)) << code;
    // The bundled list comes back sorted.
    EXPECT_EQ(list.first().englishName, "Afrikaans");
}

} // namespace
