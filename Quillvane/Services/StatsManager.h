#pragma once

#include <QObject>
#include <QString>

class Obfuscator;

// The four running totals of delivered dictations (typing time saved, words, seconds of audio, transcriptions),
// kept across launches in the obfuscated entries, and the two texts the dashboard shows from them. The totals are
// read once, at construction, so it must be made after the statistics migration; every change is saved at once.
// Main thread.
class StatsManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double totalTimeSavedSeconds READ totalTimeSavedSeconds NOTIFY totalTimeSavedSecondsChanged)
    Q_PROPERTY(qint64 totalWordCount READ totalWordCount NOTIFY totalWordCountChanged)
    Q_PROPERTY(double totalAudioDurationSeconds READ totalAudioDurationSeconds NOTIFY totalAudioDurationSecondsChanged)
    Q_PROPERTY(qint64 totalTranscriptions READ totalTranscriptions NOTIFY totalTranscriptionsChanged)

public:
    // Typing speed the saved time is measured against, in words per minute.
    static constexpr int typingWPM = 40;
    // Share of the typing time added on top of it for corrections and pauses.
    static constexpr double overheadRate = 0.4;

    explicit StatsManager(Obfuscator &store, QObject *parent = nullptr);

    double totalTimeSavedSeconds() const { return m_totalTimeSavedSeconds; }
    qint64 totalWordCount() const { return m_totalWordCount; }
    double totalAudioDurationSeconds() const { return m_totalAudioDurationSeconds; }
    qint64 totalTranscriptions() const { return m_totalTranscriptions; }

    // "1h30min", "59min", "< 1min".
    QString formattedTimeSaved() const;
    // Words per minute of recorded audio, truncated; 0 without audio.
    qint64 speakingWPM() const;
    // "150 wpm", or "Calculating speed..." below 1 wpm.
    QString formattedSpeed() const;

    // Adds one delivered dictation and saves. A duration that is not a finite, non-negative number counts as 0 s.
    void recordTranscription(qint64 wordCount, double audioDuration);

    void load();
    // Writes the four totals and saves the settings file at once.
    void save();

    // Words separated by runs of white space and line breaks (any Unicode space, line or paragraph separator,
    // tab through carriage return, next line).
    static qint64 countWords(const QString &text);

signals:
    // Emitted on every assignment, also when the value stays the same.
    void totalTimeSavedSecondsChanged(double seconds);
    void totalWordCountChanged(qint64 words);
    void totalAudioDurationSecondsChanged(double seconds);
    void totalTranscriptionsChanged(qint64 transcriptions);

private:
    void setTotalTimeSavedSeconds(double value);
    void setTotalWordCount(qint64 value);
    void setTotalAudioDurationSeconds(double value);
    void setTotalTranscriptions(qint64 value);

    Obfuscator &m_store;
    double m_totalTimeSavedSeconds = 0.0;
    qint64 m_totalWordCount = 0;
    double m_totalAudioDurationSeconds = 0.0;
    qint64 m_totalTranscriptions = 0;
};
