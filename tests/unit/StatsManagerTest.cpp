#include "Services/StatsManager.h"
#include "Platform/DeviceSerialSource.h"
#include "Platform/PlatformBackends.h"
#include "Platform/SettingsStore.h"
#include "Services/Obfuscator.h"
#include "support/FakeDeviceSerialSource.h"
#include "support/LocaleTest.h"
#include "support/TemporaryEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// A settings file of its own and the device identifier of a computer with a serial number.
struct Fixture
{
    TemporaryEnvironment env;
    FakeDeviceSerialSource serial{QStringLiteral("C02XK1ABJG5J")};
    Obfuscator obfuscator{SettingsStore::standard(), serial};
};

TEST(StatsManagerTest, DictationsAddToTheTotals)
{
    Fixture f;
    StatsManager stats(f.obfuscator);
    QSignalSpy saved(&stats, &StatsManager::totalTimeSavedSecondsChanged);
    QSignalSpy words(&stats, &StatsManager::totalWordCountChanged);
    QSignalSpy audio(&stats, &StatsManager::totalAudioDurationSecondsChanged);
    QSignalSpy transcriptions(&stats, &StatsManager::totalTranscriptionsChanged);

    const struct
    {
        qint64 words;
        double audio;
        double addedSeconds;
    } dictations[] = {
        {200, 60, 360.0}, {120, 30, 222.0},
        {80, 30, 138.0},  {10, 600, 0.0}, // spoken more slowly than typed: no time saved, the rest still counts
        {0, 0, 0.0},
    };
    double savedTotal = 0, audioTotal = 0;
    qint64 wordTotal = 0, count = 0;
    for (const auto &d : dictations) {
        SCOPED_TRACE(d.words);
        stats.recordTranscription(d.words, d.audio);
        savedTotal += d.addedSeconds;
        audioTotal += d.audio;
        wordTotal += d.words;
        ++count;
        EXPECT_EQ(stats.totalTimeSavedSeconds(), savedTotal);
        EXPECT_EQ(stats.totalWordCount(), wordTotal);
        EXPECT_EQ(stats.totalAudioDurationSeconds(), audioTotal);
        EXPECT_EQ(stats.totalTranscriptions(), count);
        // Every dictation is four changes, the saved time's included when it adds nothing.
        EXPECT_EQ(saved.size(), count);
        EXPECT_EQ(words.size(), count);
        EXPECT_EQ(audio.size(), count);
        EXPECT_EQ(transcriptions.size(), count);
    }
    EXPECT_EQ(saved.last().at(0).toDouble(), 720.0);
}

// Left to right as written: 7 words over 1 s gives 0.175 + 0.07 − 1/60 minutes, not 0.175 × 1.4 − 1/60.
TEST(StatsManagerTest, SavedTimeFollowsTheFormulaInItsOrder)
{
    Fixture f;
    StatsManager stats(f.obfuscator);
    stats.recordTranscription(7, 1.0);
    const double typing = 7.0 / 40;
    EXPECT_EQ(stats.totalTimeSavedSeconds(), (typing + typing * 0.4 - 1.0 / 60) * 60);
}

// A duration that is no length at all counts as a recording whose duration could not be read.
TEST(StatsManagerTest, UnusableDurationsCountAsNoAudio)
{
    Fixture f;
    StatsManager stats(f.obfuscator);
    for (double duration : {kNaN, kInf, -kInf, -5.0})
        stats.recordTranscription(40, duration);
    EXPECT_EQ(stats.totalAudioDurationSeconds(), 0.0);
    EXPECT_EQ(stats.totalTimeSavedSeconds(), 4 * 84.0);
    EXPECT_EQ(stats.totalWordCount(), 160);
    EXPECT_EQ(stats.totalTranscriptions(), 4);
}

TEST(StatsManagerTest, TimeSavedText)
{
    const struct
    {
        double seconds;
        const char *text;
    } cases[] = {
        {0, "< 1min"},
        {59, "< 1min"},
        {59.9, "< 1min"},
        {60, "1min"},
        {3599, "59min"},
        {3599.99, "59min"},
        {3600, "1h0min"},
        {5400, "1h30min"},
        {7261, "2h1min"},
        {86399, "23h59min"},
        {86400, "24h0min"},
        {-30, "< 1min"},
        {-7200, "< 1min"},
        {kNaN, "< 1min"},
        {-kInf, "< 1min"},
        {1e300, "2562047788015215h30min"},
        {kInf, "2562047788015215h30min"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        Fixture f;
        f.obfuscator.writeStoredTotal(SettingsKeys::totalTimeSaved, c.seconds);
        StatsManager stats(f.obfuscator);
        EXPECT_EQ(stats.formattedTimeSaved(), QLatin1String(c.text));
    }
}

TEST(StatsManagerTest, SpeakingSpeed)
{
    const struct
    {
        qint64 words;
        double audio;
        qint64 wpm;
        const char *text;
    } cases[] = {
        {0, 0, 0, "Calculating speed..."},
        {150, 0, 0, "Calculating speed..."},
        {150, 60, 150, "150 wpm"},
        {1, 120, 0, "Calculating speed..."}, // half a word a minute
        {100, 45, 133, "133 wpm"},
        {100, kNaN, 0, "Calculating speed..."},
        {100, kInf, 0, "Calculating speed..."},
        {100, -60, 0, "Calculating speed..."},
        {kMax, 1e-300, kMax, "9223372036854775807 wpm"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words);
        Fixture f;
        f.obfuscator.writeStoredTotal(SettingsKeys::totalWordCount, c.words);
        f.obfuscator.writeStoredTotal(SettingsKeys::totalAudioDuration, c.audio);
        StatsManager stats(f.obfuscator);
        EXPECT_EQ(stats.speakingWPM(), c.wpm);
        EXPECT_EQ(stats.formattedSpeed(), QLatin1String(c.text));
    }
}

// Totals already at the top of the range stay there instead of wrapping round.
TEST(StatsManagerTest, CountsStopAtTheTopOfTheRange)
{
    Fixture f;
    f.obfuscator.writeStoredTotal(SettingsKeys::totalWordCount, kMax - 1);
    f.obfuscator.writeStoredTotal(SettingsKeys::totalTranscriptions, kMax);
    StatsManager stats(f.obfuscator);
    stats.recordTranscription(5, 1.0);
    EXPECT_EQ(stats.totalWordCount(), kMax);
    EXPECT_EQ(stats.totalTranscriptions(), kMax);
}

TEST(StatsManagerTest, CountWords)
{
    const struct
    {
        const char16_t *text;
        qint64 words;
    } cases[] = {
        {u"", 0},
        {u"   \n\r\n\t ", 0},
        {u"Hello world", 2},
        {u"  several   spaces,\ta tab\nand a line break  ", 8},
        // No-break, ideographic and Ogham spaces; line and paragraph separators; next line; vertical tab, form feed.
        {u"a\u00a0b\u3000c\u1680d\u2028e\u2029f\u0085g\u000bh\u000ci\u2003j", 10},
        {u"zero\u200bwidth", 1}, // a format character, not a space
        {u"\u00a0\u2028", 0},
        {u"\U0001F44B \U0001F30D", 2},
        {u"l'été-là", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StatsManager::countWords(QString::fromUtf16(c.text)), c.words)
            << QString::fromUtf16(c.text).toStdString();
}

class StatsManagerLocaleTest : public LocaleTest
{
};
INSTANTIATE_LOCALE_TESTS(StatsManagerLocaleTest);

// What one process records, the next one reads: through a fresh settings object and a fresh identifier.
TEST_P(StatsManagerLocaleTest, TotalsSurviveANewProcess)
{
    TemporaryEnvironment env;
    FakeDeviceSerialSource serial(QStringLiteral("C02XK1ABJG5J"));
    {
        Obfuscator obfuscator(SettingsStore::standard(), serial);
        StatsManager stats(obfuscator);
        stats.recordTranscription(123, 45.25);
        stats.recordTranscription(7, 0.1);
    }
    env.reopenSettings();
    Obfuscator obfuscator(SettingsStore::standard(), serial);
    StatsManager stats(obfuscator);
    EXPECT_EQ(stats.totalWordCount(), 130);
    EXPECT_EQ(stats.totalAudioDurationSeconds(), 45.25 + 0.1);
    EXPECT_EQ(stats.totalTranscriptions(), 2);
    const double first = (123.0 / 40 + 123.0 / 40 * 0.4 - 45.25 / 60) * 60;
    const double second = (7.0 / 40 + 7.0 / 40 * 0.4 - 0.1 / 60) * 60;
    EXPECT_EQ(stats.totalTimeSavedSeconds(), first + second);
    EXPECT_EQ(stats.formattedTimeSaved(), QLatin1String("3min"));
}

// The totals as the statistics reader, a process of its own, reads them from the settings file.
QJsonObject totalsReadByAnotherProcess(const QString &fileName)
{
    QProcess reader;
    reader.start(QStringLiteral(QUILLVANE_STATS_READER_PATH), {fileName});
    if (!reader.waitForFinished(30000) || reader.exitCode() != 0) {
        ADD_FAILURE() << "the reader failed: " << reader.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
}

// The same in a real second process, with this computer's own identifier on both sides: after this process's
// statistics are gone, and already while they live, before the event loop turned (as after a crash or a kill), for
// each dictation is in the file as soon as it is counted.
TEST(StatsManagerTest, TotalsAreReadByAnotherProcess)
{
    for (const bool whileRunning : {false, true}) {
        SCOPED_TRACE(whileRunning ? "while the statistics live" : "after they are gone");
        TemporaryEnvironment env;
        const auto serial = PlatformBackends::makeDeviceSerialSource();
        auto obfuscator = std::make_unique<Obfuscator>(SettingsStore::standard(), *serial);
        auto stats = std::make_unique<StatsManager>(*obfuscator);
        stats->recordTranscription(200, 60);
        const QString fileName = SettingsStore::standard().fileName();
        if (!whileRunning) {
            stats.reset();
            obfuscator.reset();
            env.reopenSettings();
        }

        const QJsonObject totals = totalsReadByAnotherProcess(fileName);
        EXPECT_EQ(totals.value("totalTimeSavedSeconds").toDouble(), 360.0);
        EXPECT_EQ(totals.value("totalWordCount").toInteger(), 200);
        EXPECT_EQ(totals.value("totalAudioDurationSeconds").toDouble(), 60.0);
        EXPECT_EQ(totals.value("totalTranscriptions").toInteger(), 1);
    }
}

} // namespace
