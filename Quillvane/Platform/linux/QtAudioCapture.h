#pragma once

#include "Platform/AudioCapture.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QObject>

#include <memory>
#include <vector>

// The audio input through Qt Multimedia (PulseAudio, or PipeWire's PulseAudio server). PulseAudio converts the
// device's own format to 16 kHz mono 16-bit for us; an input that still refuses that format fails to start rather
// than recording something the recogniser would misread.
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
    QString errorString() const override { return m_error; }

    // QUILLVANE_AUDIO_INPUT when set (a device id; a missing one gives no device, so a test never records the
    // wrong input), else the audio server's default source (PulseDefaultSource: QMediaDevices::defaultAudioInput()
    // does not follow it) when it is one of Qt's inputs, else Qt's default input. Asks the server nothing.
    static QAudioDevice chooseInput(const QByteArray &serverDefaultSource);

private:
    void readAvailable();
    void handle(const QByteArray &bytes);

    QAudioDevice m_device;
    // Qt's PulseAudio source runs the event loop in its destructor, which must never happen in the middle of a stop
    // or start (it takes a millisecond or two there and could run a queued shortcut press or a repaint): the event
    // loop deletes it.
    struct DeleteLater
    {
        void operator()(QObject *object) const { object->deleteLater(); }
    };
    std::unique_ptr<QAudioSource, DeleteLater> m_source;
    QIODevice *m_io = nullptr;
    SampleHandler m_handler;
    QByteArray m_partialSample;
    std::vector<qint16> m_samples;
    QString m_error;
};
