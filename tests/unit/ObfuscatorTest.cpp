#include "Services/Obfuscator.h"
#include "Platform/SettingsStore.h"
#include "Services/StatsManager.h"
#include "support/FakeDeviceSerialSource.h"
#include "support/LocaleTest.h"
#include "support/TemporaryEnvironment.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

QString base64(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// Every locale test here runs once in the C locale and once under a comma-decimal one: what is written and read
// must not change.
class ObfuscatorLocaleTest : public LocaleTest
{
};
INSTANTIATE_LOCALE_TESTS(ObfuscatorLocaleTest);

enum class Form { real, integer };

TEST_P(ObfuscatorLocaleTest, EdgeCases)
{
    const QString serialId = QStringLiteral("C02XK1ABJG5J");
    const auto uuidShape = QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-"
                                                             "[0-9A-F]{12}$"));
    // What a test plants as the stored value of the total, given the identifier in use.
    using Plant = std::function<QString(const QString &identifier)>;
    const auto wrapped = [](const char *text) -> Plant {
        return [text](const QString &id) { return base64(id + QLatin1String(text) + id); };
    };
    const Plant endMissing = [](const QString &id) { return base64(id + "7"); };
    const Plant startMissing = [](const QString &id) { return base64("7" + id); };
    const Plant twice = [](const QString &id) { return base64(id + id); };
    const Plant notBase64 = [](const QString &) { return QStringLiteral("not Base64!"); };
    const Plant unpadded = [](const QString &id) { return base64(id + "7" + id).remove(QLatin1Char('=')); };
    const Plant lineBreak = [](const QString &id) { return base64(id + "7" + id).insert(4, QLatin1Char('\n')); };
    const Plant notUtf8 = [](const QString &id) {
        return QString::fromLatin1((id.toUtf8() + "\xff" + id.toUtf8()).toBase64());
    };
    const QString stored = QStringLiteral("STORED");
    const std::nullopt_t none = std::nullopt;
    const struct Row
    {
        const char *what;
        std::optional<QString> serial;
        std::optional<QString> storedIdentifier;
        std::optional<double> written; // through the writer; else planted
        Plant planted;
        Form form;
        double expected;
        std::optional<QString> expectedIdentifier; // nothing: a new upper-case UUID
    } rows[] = {
        // clang-format off
        {"serial number: trimmed, the stored identifier untouched", " C02XK1ABJG5J\n", stored, 42, {}, Form::integer, 42, serialId},
        {"no serial number, nothing stored: a new UUID", none, none, 0.0, {}, Form::real, 0.0, none},
        {"an empty serial number counts as none", " \t", stored, 42, {}, Form::integer, 42, stored},
        {"stored identifier empty: plain Base64", none, QString(), 42, {}, Form::integer, 42, QString()},
        {"0.0 round trip", serialId, none, 0.0, {}, Form::real, 0.0, serialId},
        {"90.5 round trip", serialId, none, 90.5, {}, Form::real, 90.5, serialId},
        {"42 round trip", serialId, none, 42, {}, Form::integer, 42, serialId},
        {"+7 as Int", serialId, none, none, wrapped("+7"), Form::integer, 7, serialId},
        {"7.0 as Int", serialId, none, none, wrapped("7.0"), Form::integer, 0, serialId},
        {"' 7' as Int", serialId, none, none, wrapped(" 7"), Form::integer, 0, serialId},
        {"' 7' as Double", serialId, none, none, wrapped(" 7"), Form::real, 0, serialId},
        {"7.5 as Double", serialId, none, none, wrapped("7.5"), Form::real, 7.5, serialId},
        {"7,5 as Double", serialId, none, none, wrapped("7,5"), Form::real, 0, serialId},
        {"identifier missing at the end", serialId, none, none, endMissing, Form::integer, 0, serialId},
        {"identifier missing at the start", serialId, none, none, startMissing, Form::integer, 0, serialId},
        {"identifier twice, nothing between", serialId, none, none, twice, Form::real, 0, serialId},
        {"not Base64", serialId, none, none, notBase64, Form::integer, 0, serialId},
        {"Base64 without its padding", serialId, none, none, unpadded, Form::integer, 0, serialId},
        {"Base64 with a line break", serialId, none, none, lineBreak, Form::integer, 0, serialId},
        {"not UTF-8", serialId, none, none, notUtf8, Form::integer, 0, serialId},
        // clang-format on
    };

    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        TemporaryEnvironment env;
        SettingsStore &store = SettingsStore::standard();
        if (row.storedIdentifier)
            store.setValue(SettingsKeys::deviceIdentifier, *row.storedIdentifier);
        FakeDeviceSerialSource serial(row.serial);
        Obfuscator obfuscator(store, serial);

        const QString identifier = obfuscator.deviceIdentifier();
        if (row.expectedIdentifier)
            EXPECT_EQ(identifier, *row.expectedIdentifier);
        else
            EXPECT_TRUE(uuidShape.match(identifier).hasMatch()) << identifier.toStdString();
        // Written only when neither a serial number nor a stored identifier exists.
        EXPECT_EQ(store.value(SettingsKeys::deviceIdentifier), row.storedIdentifier     ? row.storedIdentifier
                                                               : row.expectedIdentifier ? std::nullopt
                                                                                        : std::optional(identifier));

        const QString name = row.form == Form::real ? SettingsStore::nameOf(SettingsKeys::totalTimeSaved)
                                                    : SettingsStore::nameOf(SettingsKeys::totalWordCount);
        if (row.written) {
            if (row.form == Form::real)
                obfuscator.writeStoredTotal(SettingsKeys::totalTimeSaved, *row.written);
            else
                obfuscator.writeStoredTotal(SettingsKeys::totalWordCount, qint64(*row.written));
        } else {
            store.setValue(obfuscator.entryKey(name), row.planted(identifier));
        }
        // Nothing in the clear: neither the name nor the value text is stored as it is.
        EXPECT_FALSE(store.contains(name));

        // Read as a later process does: a fresh store over the same file and a fresh identifier.
        env.reopenSettings();
        SettingsStore &reopened = SettingsStore::standard();
        Obfuscator reader(reopened, serial);
        EXPECT_EQ(reader.deviceIdentifier(), identifier);
        if (row.form == Form::real)
            EXPECT_EQ(reader.readStoredTotal(SettingsKeys::totalTimeSaved), row.expected);
        else
            EXPECT_EQ(reader.readStoredTotal(SettingsKeys::totalWordCount), qint64(row.expected));
    }
}

// The exact entries: a key and value are Base64 of the text between two identifiers, and values are locale-free
// number texts.
TEST_P(ObfuscatorLocaleTest, StoredEntriesAreTheWrappedNameAndValueText)
{
    TemporaryEnvironment env;
    SettingsStore &store = SettingsStore::standard();
    FakeDeviceSerialSource serial(QStringLiteral("ID"));
    Obfuscator obfuscator(store, serial);
    obfuscator.writeStoredTotal(SettingsKeys::totalTimeSaved, 0.0);
    obfuscator.writeStoredTotal(SettingsKeys::totalAudioDuration, 1234.5);
    obfuscator.writeStoredTotal(SettingsKeys::totalWordCount, -42);

    EXPECT_EQ(store.string(base64("IDstats_totalTimeSavedID")), base64("ID0.0ID"));
    EXPECT_EQ(store.string(base64("IDstats_totalAudioDurationID")), base64("ID1234.5ID"));
    EXPECT_EQ(store.string(base64("IDstats_totalWordCountID")), base64("ID-42ID"));
    EXPECT_EQ(obfuscator.decode(base64("ID0.0ID")), QStringLiteral("0.0"));

    // Stored as text, even where the settings file could hold a number.
    EXPECT_EQ(store.object(base64("IDstats_totalWordCountID")).typeId(), QMetaType::QString);
}

// A wrong or different identifier finds nothing; the entries stay where they are.
TEST_P(ObfuscatorLocaleTest, AnotherIdentifierFindsNothing)
{
    TemporaryEnvironment env;
    SettingsStore &store = SettingsStore::standard();
    FakeDeviceSerialSource first(QStringLiteral("FIRST")), second(QStringLiteral("SECOND"));
    Obfuscator writer(store, first);
    writer.writeStoredTotal(SettingsKeys::totalTranscriptions, 5);
    Obfuscator reader(store, second);
    EXPECT_EQ(reader.readStoredTotal(SettingsKeys::totalTranscriptions), 0);
    EXPECT_EQ(writer.readStoredTotal(SettingsKeys::totalTranscriptions), 5);
    // The value alone under the reader's key does not decode either.
    store.setValue(reader.entryKey(SettingsStore::nameOf(SettingsKeys::totalTranscriptions)), writer.encode("5"));
    EXPECT_EQ(reader.readStoredTotal(SettingsKeys::totalTranscriptions), 0);
}

// The value texts as the number readers see them, in both locales.
TEST_P(ObfuscatorLocaleTest, NumberTexts)
{
    const struct
    {
        double value;
        const char *text;
    } written[] = {
        {0.0, "0.0"},   {42.0, "42.0"}, {90.5, "90.5"},  {0.1, "0.1"},
        {-3.0, "-3.0"}, {-0.0, "-0.0"}, {1e21, "1e+21"}, {1.0 / 3, "0.3333333333333333"},
    };
    for (const auto &w : written) {
        EXPECT_EQ(Obfuscator::doubleText(w.value), QLatin1String(w.text));
        EXPECT_EQ(Obfuscator::parseDouble(QLatin1String(w.text)), w.value) << w.text;
    }
    // Shortest text that reads back to the very same double.
    for (double v : {0.1 + 0.2, 5e-324, std::numeric_limits<double>::max(), 123456.789e-7})
        EXPECT_EQ(Obfuscator::parseDouble(Obfuscator::doubleText(v)), v);

    const struct
    {
        const char *text;
        std::optional<double> value;
    } doubles[] = {
        {"7.5", 7.5},        {"7", 7.0},          {"+7", 7.0}, {"0x1p3", 8.0},
        {"1e999", HUGE_VAL}, {"-inf", -HUGE_VAL}, {"7,5", {}}, {" 7", {}},
        {"\t7", {}},         {"7 ", {}},          {"", {}},    {"seven", {}},
        {"7.5.1", {}},       {"\xd9\xa3", {}},
    };
    for (const auto &d : doubles)
        EXPECT_EQ(Obfuscator::parseDouble(QString::fromUtf8(d.text)), d.value) << d.text;
    EXPECT_FALSE(Obfuscator::parseDouble(QString(QChar(0)) + "7"));
    EXPECT_FALSE(Obfuscator::parseDouble(QString("7") + QChar(0)));
    ASSERT_TRUE(Obfuscator::parseDouble("nan"));
    EXPECT_TRUE(std::isnan(*Obfuscator::parseDouble("nan")));

    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    const struct
    {
        const char *text;
        std::optional<qint64> value;
    } integers[] = {
        {"42", 42},
        {"+7", 7},
        {"-0", 0},
        {"007", 7},
        {"9223372036854775807", kMax},
        {"-9223372036854775808", kMin},
        {"9223372036854775808", {}},
        {"-9223372036854775809", {}},
        {"99999999999999999999", {}},
        {"7.0", {}},
        {" 7", {}},
        {"7 ", {}},
        {"", {}},
        {"+", {}},
        {"-", {}},
        {"1e3", {}},
        {"\xd9\xa3", {}}, // an Arabic-Indic three
    };
    for (const auto &i : integers)
        EXPECT_EQ(Obfuscator::parseInteger(QString::fromUtf8(i.text)), i.value) << i.text;
    EXPECT_EQ(Obfuscator::integerText(kMin), QLatin1String("-9223372036854775808"));
}

// Base64 uses "/" and "+", and "/" separates groups in the settings file; an entry written is found again after a
// reopening, under a name that the file format leaves alone.
TEST(ObfuscatorTest, KeysWithSlashAndPlusAreStoredAndFoundAgain)
{
    // Chosen so that the wrapped names hold "+" and "/", one of them as the last letter.
    for (const char *identifier : {"aa~a?", "???"}) {
        SCOPED_TRACE(identifier);
        TemporaryEnvironment env;
        FakeDeviceSerialSource serial(QString::fromLatin1(identifier));
        QString fileName;
        {
            SettingsStore &store = SettingsStore::standard();
            fileName = store.fileName();
            Obfuscator obfuscator(store, serial);
            obfuscator.writeStoredTotal(SettingsKeys::totalWordCount, 1234);
            obfuscator.writeStoredTotal(SettingsKeys::totalTimeSaved, 90.5);
            EXPECT_TRUE(obfuscator.encode(SettingsStore::nameOf(SettingsKeys::totalWordCount)).contains('/'));
        }
        env.reopenSettings();
        {
            QSettings file(fileName, QSettings::IniFormat);
            EXPECT_TRUE(file.childGroups().isEmpty()) << file.childGroups().join(' ').toStdString();
            EXPECT_EQ(file.childKeys().size(), 2);
        }
        Obfuscator reader(SettingsStore::standard(), serial);
        EXPECT_EQ(reader.readStoredTotal(SettingsKeys::totalWordCount), 1234);
        EXPECT_EQ(reader.readStoredTotal(SettingsKeys::totalTimeSaved), 90.5);
    }

    // The stored form is fixed: later versions must find what this one wrote.
    TemporaryEnvironment env;
    FakeDeviceSerialSource serial(QStringLiteral("aa~a?"));
    Obfuscator obfuscator(SettingsStore::standard(), serial);
    EXPECT_EQ(obfuscator.encode(QStringLiteral("stats_totalWordCount")),
              QLatin1String("YWF+YT9zdGF0c190b3RhbFdvcmRDb3VudGFhfmE/"));
    EXPECT_EQ(obfuscator.entryKey(QStringLiteral("stats_totalWordCount")),
              QLatin1String("YWF+YT9zdGF0c190b3RhbFdvcmRDb3VudGFhfmE%2F"));
    obfuscator.writeStoredTotal(SettingsKeys::totalWordCount, 7);
    const QString fileName = SettingsStore::standard().fileName();
    env.reopenSettings();
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(),
              QByteArray("[General]\nYWF%2BYT9zdGF0c190b3RhbFdvcmRDb3VudGFhfmE%252F=\"YWF+YT83YWF+YT8=\"\n"));
}

TEST(ObfuscatorTest, SettingsNamesEscapeOnlyPercentAndSlash)
{
    EXPECT_EQ(Obfuscator::settingsName(QStringLiteral("a/b+c==")), QLatin1String("a%2Fb+c=="));
    EXPECT_EQ(Obfuscator::settingsName(QStringLiteral("%2F/")), QLatin1String("%252F%2F"));
}

// The identifier is worked out once per process; a new UUID is kept for every later process.
TEST(ObfuscatorTest, IdentifierIsCachedAndAFallbackUuidOutlivesTheProcess)
{
    TemporaryEnvironment env;
    FakeDeviceSerialSource serial;
    QString first;
    {
        Obfuscator obfuscator(SettingsStore::standard(), serial);
        first = obfuscator.deviceIdentifier();
        serial.serial = QStringLiteral("LATER");
        EXPECT_EQ(obfuscator.deviceIdentifier(), first);
        EXPECT_EQ(obfuscator.encode("x"), base64(first + "x" + first));
        EXPECT_EQ(serial.reads, 1);
    }
    serial.serial.reset();
    env.reopenSettings();
    Obfuscator later(SettingsStore::standard(), serial);
    EXPECT_EQ(later.deviceIdentifier(), first);
    EXPECT_EQ(SettingsStore::standard().value(SettingsKeys::deviceIdentifier), first);
}

// Identifier and text compare by UTF-16 code units, as they were joined: an identifier whose first character is a
// combining mark, or whose last is a prepended one (Arabic number sign), would fuse with the text beside it into one
// user-perceived character. All four totals still come back in a later process.
TEST(ObfuscatorTest, DecodeComparesAndCutsCodeUnits)
{
    for (const QString &identifier :
         {QStringLiteral("\u0301ID"), QStringLiteral("ID\u0600"), QStringLiteral("\u0301\U0001F600\u0600")}) {
        SCOPED_TRACE(identifier.toStdString());
        TemporaryEnvironment env;
        FakeDeviceSerialSource serial(identifier);
        {
            Obfuscator obfuscator(SettingsStore::standard(), serial);
            ASSERT_EQ(obfuscator.deviceIdentifier(), identifier);
            StatsManager stats(obfuscator);
            stats.recordTranscription(200, 60);
        }
        env.reopenSettings();
        Obfuscator obfuscator(SettingsStore::standard(), serial);
        StatsManager stats(obfuscator);
        EXPECT_EQ(stats.totalTimeSavedSeconds(), 360.0);
        EXPECT_EQ(stats.totalWordCount(), 200);
        EXPECT_EQ(stats.totalAudioDurationSeconds(), 60.0);
        EXPECT_EQ(stats.totalTranscriptions(), 1);
        // A mark next to the identifier belongs to the text; a text that is the identifier again is empty.
        EXPECT_EQ(obfuscator.decode(base64(identifier + QStringLiteral("\u0301") + "7" + identifier)),
                  QStringLiteral("\u03017"));
        EXPECT_EQ(obfuscator.decode(base64(identifier + identifier)), QString());
    }

    TemporaryEnvironment env;
    FakeDeviceSerialSource overlapping(QStringLiteral("aa"));
    Obfuscator other(SettingsStore::standard(), overlapping);
    EXPECT_EQ(other.decode(base64("aaa")), QString()); // begins and ends with "aa", the two overlapping
    EXPECT_EQ(other.decode(base64("aaxaa")), QStringLiteral("x"));
    // A canonically equivalent spelling is another identifier: only this one's own entries are read.
    FakeDeviceSerialSource accented(QStringLiteral("ID\u00e9"));
    Obfuscator precomposed(SettingsStore::standard(), accented);
    EXPECT_FALSE(precomposed.decode(base64(QStringLiteral("IDe\u0301") + "7" + QStringLiteral("IDe\u0301"))));
}

} // namespace
