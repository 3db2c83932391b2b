#pragma once

#include "Platform/AudioCapture.h"

#include <QAudioDevice>
#include <QByteArray>
#include <QObject>

#include <memory>
#include <mutex>
#include <vector>

class QThread;

// The audio input through Qt Multimedia (PulseAudio, or PipeWire's PulseAudio server). PulseAudio converts the
// device's own format to 16 kHz mono 16-bit for us; an input that still refuses that format fails to start rather
// than recording something the recogniser would misread.
//
// The stream is read on a thread of its own, so a main thread that is busy (a repaint, a slow handler, a loaded
// machine) never keeps the audio waiting: the samples queue here, in order, until the handler gets them on the
// thread that started the capture.
class QtAudioCapture : public QObject, public AudioCapture
{
    Q_OBJECT

public:
    // Records the given input (see chooseInput()); a null device fails the start.
    explicit QtAudioCapture(QAudioDevice device, QObject *parent = nullptr);
    ~QtAudioCapture() override;

    bool start(SampleHandler handler) override;
    void stop() override;

    QByteArray deviceId() const override { return m_device.id(); }
    QString deviceDescription() const override { return m_device.description(); }
    QString errorString() const override;

    // QUILLVANE_AUDIO_INPUT when set (a device id; a missing one gives no device, so a test never records the
    // wrong input), else the audio server's default source (PulseDefaultSource: QMediaDevices::defaultAudioInput()
    // does not follow it) when it is one of Qt's inputs, else Qt's default input. Asks the server nothing.
    static QAudioDevice chooseInput(const QByteArray &serverDefaultSource);

private:
    class Reader;

    // On the reading thread: what the stream delivered.
    void received(const char *data, qint64 size);
    // On the starting thread: hands the queued samples to the handler.
    void deliver();
    void setError(const QString &error);

    QAudioDevice m_device;
    std::unique_ptr<QThread> m_thread;
    Reader *m_reader = nullptr; // lives on m_thread
    SampleHandler m_handler;
    QByteArray m_partialSample;
    std::vector<qint16> m_samples;

    mutable std::mutex m_mutex; // guards what the two threads share below
    QByteArray m_pending;
    bool m_deliveryPosted = false;
    QString m_error;
};
