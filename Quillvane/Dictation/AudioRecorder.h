#pragma once

#include "Platform/AudioCapture.h"

#include <QFile>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

class Timer;
class TimerFactory;

// The input level while recording, each value 0.0 (silence, below -60 dBFS) to 1.0 (full scale).
struct AudioMeter
{
    Q_GADGET
    Q_PROPERTY(double averagePower MEMBER averagePower)
    Q_PROPERTY(double peakPower MEMBER peakPower)

public:
    double averagePower = 0.0;
    double peakPower = 0.0;

    bool operator==(const AudioMeter &) const = default;

    // Maps a power in dBFS linearly from -60 dB (0.0) to 0 dB (1.0), clamped at both ends.
    static double level(double decibels);
};

// Records the audio input into one new WAV file per dictation (16 kHz mono 16-bit, the canonical 44-byte header)
// in the recordings folder, and publishes the input level about thirty times a second while it records.
// Main thread only.
class AudioRecorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl audioFileURL READ audioFileURL NOTIFY audioFileURLChanged)
    Q_PROPERTY(AudioMeter audioMeter READ audioMeter NOTIFY audioMeterChanged)

public:
    using CaptureFactory = AudioCaptureFactory;

    // Each recording's capture comes from the factory (the system's input is PlatformBackends'). The meter readings
    // run on the given timers, which must outlive the recorder.
    AudioRecorder(TimerFactory &timers, CaptureFactory captureFactory, QObject *parent = nullptr);
    // A recording still running is stopped and its file finished, so quitting mid-dictation leaves a valid file.
    ~AudioRecorder() override;

    // The file of the latest start (also one that failed); empty before the first start, kept after a stop.
    QUrl audioFileURL() const { return m_audioFileURL; }
    AudioMeter audioMeter() const { return m_audioMeter; }
    bool isRecording() const { return m_capture != nullptr; }
    // Why the latest start failed, for the user; empty after a successful start.
    QString lastError() const { return m_lastError; }
    // Why the latest recording's file lost what came after some point, for the user ("the disk is full", else the
    // system's own words); empty when it holds everything the input delivered. Kept after the stop, until the next
    // start.
    QString cutShortReason() const { return m_cutShortReason; }

    // AppFolder::recordingsPath(), read on each use.
    QString recordingsDirectory() const;
    // Creates the folder with its parents when nothing is at its path. Whatever already stands there is left
    // alone, even a file; writing the recording then fails instead.
    bool createRecordingsDirectoryIfNeeded(QString *error = nullptr) const;

    // Starts a new recording in a new file; a recording still running is finished first. The completion runs
    // exactly once, before this returns: true when the input is being recorded.
    void startRecording(std::function<void(bool started)> completion);
    // Ends the recording, finishes its file and sets the meter back to idle. Nothing happens when not recording.
    void stopRecording();

signals:
    void audioFileURLChanged(const QUrl &url);
    void audioMeterChanged(const AudioMeter &meter);
    // The recording's first samples are in its file: what is said from now on is recorded. Once per recording, on
    // the main thread; an input that wakes slowly (a USB, webcam or Bluetooth microphone) or a server that hangs
    // makes it come long after the start.
    void inputStarted();

private:
    void receiveSamples(std::span<const qint16> samples);
    void scheduleMeterReading();
    void takeMeterReading();
    void finishRecording();
    void setAudioFileURL(const QUrl &url);
    void setAudioMeter(const AudioMeter &meter);
    void failStart(const QString &error, const std::function<void(bool)> &completion);
    void writeHeaderSizes();
    // Nothing more goes into the file: the rest of the recording is not listened to, and the meter shows so.
    void stopWriting(const QString &reason);

    CaptureFactory m_captureFactory;
    std::unique_ptr<AudioCapture> m_capture;
    // Tells the sample handlers of finished recordings apart from the current one.
    quint64 m_recordingSerial = 0;
    quint64 m_activeSerial = 0;
    bool m_inputStarted = false;

    QFile m_file;
    quint64 m_dataBytes = 0;
    quint64 m_bytesAtLastHeaderUpdate = 0;
    bool m_writeFailed = false;

    std::unique_ptr<Timer> m_meterTimer;
    double m_sumOfSquares = 0.0;
    quint64 m_samplesSinceReading = 0;
    int m_peakSinceReading = 0;
    int m_readingsWithoutSamples = 0;

    QUrl m_audioFileURL;
    AudioMeter m_audioMeter;
    QString m_lastError;
    QString m_cutShortReason;
};
