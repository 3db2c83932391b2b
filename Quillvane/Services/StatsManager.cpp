#include "StatsManager.h"

#include "Obfuscator.h"
#include "Platform/SettingsKeys.h"

#include <cmath>
#include <limits>

namespace {

// Stored totals may hold anything a hand-edited file gives (infinities, NaN, huge values): they are clamped to the
// integer range before any conversion, and NaN counts as 0.
qint64 clampedToInteger(double value)
{
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    if (std::isnan(value))
        return 0;
    // 2^63 itself is out of range, so it and anything above give the maximum; -2^63 is exactly the
    // minimum and still casts.
    if (value >= kLimit)
        return std::numeric_limits<qint64>::max();
    if (value < -kLimit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value);
}

qint64 saturatingAdd(qint64 total, qint64 amount)
{
    qint64 sum = 0;
    if (!__builtin_add_overflow(total, amount, &sum))
        return sum;
    // Overflow can only happen in the direction of amount's sign, so that sign picks the bound:
    // max plus 1 stays max.
    return amount > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

bool isWordSeparator(QChar c)
{
    const char16_t u = c.unicode();
    // Tab through carriage return and next line are control characters, not in the separator
    // categories, so they are tested by code.
    if ((u >= 0x09 && u <= 0x0D) || u == 0x85)
        return true;
    switch (c.category()) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

StatsManager::StatsManager(Obfuscator &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    load();
}

QString StatsManager::formattedTimeSaved() const
{
    // 5400 s gives "1h30min", 3599 s gives "59min" and 59 s gives "< 1min". A negative stored
    // total also ends at "< 1min".
    const qint64 seconds = clampedToInteger(m_totalTimeSavedSeconds);
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds % 3600) / 60;
    if (seconds >= 3600)
        return QStringLiteral("%1h%2min").arg(hours).arg(minutes);
    if (seconds % 3600 >= 60)
        return QStringLiteral("%1min").arg(minutes);
    return QStringLiteral("< 1min");
}

qint64 StatsManager::speakingWPM() const
{
    // Written as a negation so that NaN also returns 0. 150 words over 60 s give 150.
    if (!(m_totalAudioDurationSeconds > 0))
        return 0;
    return clampedToInteger(double(m_totalWordCount) / (m_totalAudioDurationSeconds / 60));
}

QString StatsManager::formattedSpeed() const
{
    const qint64 wpm = speakingWPM();
    if (wpm < 1)
        return QStringLiteral("Calculating speed...");
    return QStringLiteral("%1 wpm").arg(wpm);
}

void StatsManager::recordTranscription(qint64 wordCount, double audioDuration)
{
    // A recording's length is never negative or endless; such a value would stay in the totals for good.
    const double audioSeconds = std::isfinite(audioDuration) && audioDuration > 0 ? audioDuration : 0.0;

    // Left to right as written: typing + typing × overhead − audio, not typing × 1.4.
    const double typingMinutes = double(wordCount) / typingWPM;
    // 100 words and 30 s of audio: 2.5 + 1.0 − 0.5 = 3.0 min, adding 180 s.
    const double savedMinutes = typingMinutes + typingMinutes * overheadRate - audioSeconds / 60;
    // A dictation that took longer than typing adds nothing rather than lowering the total.
    setTotalTimeSavedSeconds(m_totalTimeSavedSeconds + (savedMinutes > 0 ? savedMinutes * 60 : 0.0));
    setTotalWordCount(saturatingAdd(m_totalWordCount, wordCount));
    setTotalAudioDurationSeconds(m_totalAudioDurationSeconds + audioSeconds);
    setTotalTranscriptions(saturatingAdd(m_totalTranscriptions, 1));
    save();
}

void StatsManager::load()
{
    // Run from the constructor, when nothing can be connected yet, so these emissions reach no
    // receiver; a missing or unreadable entry gives 0.
    setTotalTimeSavedSeconds(m_store.readStoredTotal(SettingsKeys::totalTimeSaved));
    setTotalWordCount(m_store.readStoredTotal(SettingsKeys::totalWordCount));
    setTotalAudioDurationSeconds(m_store.readStoredTotal(SettingsKeys::totalAudioDuration));
    setTotalTranscriptions(m_store.readStoredTotal(SettingsKeys::totalTranscriptions));
}

void StatsManager::save()
{
    m_store.writeStoredTotal(SettingsKeys::totalTimeSaved, m_totalTimeSavedSeconds);
    m_store.writeStoredTotal(SettingsKeys::totalWordCount, m_totalWordCount);
    m_store.writeStoredTotal(SettingsKeys::totalAudioDuration, m_totalAudioDurationSeconds);
    m_store.writeStoredTotal(SettingsKeys::totalTranscriptions, m_totalTranscriptions);
    // In the file at once: a dictation counted must not wait for the next turn of the event loop or for the quit.
    m_store.sync();
}

qint64 StatsManager::countWords(const QString &text)
{
    // A word starts at each non-separator that follows a separator or the start: "  a b\n" counts
    // 2, and an empty text counts 0.
    qint64 words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool separator = isWordSeparator(c);
        if (!separator && !inWord)
            ++words;
        inWord = !separator;
    }
    return words;
}

void StatsManager::setTotalTimeSavedSeconds(double value)
{
    m_totalTimeSavedSeconds = value;
    emit totalTimeSavedSecondsChanged(value);
}

void StatsManager::setTotalWordCount(qint64 value)
{
    m_totalWordCount = value;
    emit totalWordCountChanged(value);
}

void StatsManager::setTotalAudioDurationSeconds(double value)
{
    m_totalAudioDurationSeconds = value;
    emit totalAudioDurationSecondsChanged(value);
}

void StatsManager::setTotalTranscriptions(qint64 value)
{
    m_totalTranscriptions = value;
    emit totalTranscriptionsChanged(value);
}
