#pragma once

#include "Platform/AudioCapture.h"

#include <QAudioDevice>
#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class QThread;

// The audio input through Qt Multimedia (PulseAudio, or PipeWire's PulseAudio server). PulseAudio converts the
// device's own format to 16 kHz mono 16-bit for us; an input that still refuses that format fails to start rather
// than recording something the recogniser would misread.
//
// The stream is read on a thread of its own, so a main thread that is busy (a repaint, a slow handler, a loaded
// machine) never keeps the audio waiting: the samples queue here, in order, until the handler gets them on the
// thread that started the capture.
//
// Inputs come and go (a headset unplugged). An input that goes away while it is recorded is no longer read: Qt 6.4
// neither says so nor stops reading the dead stream, so the reading thread looks for the input among Qt's own on
// every block period and ends the capture itself, keeping what it had. An input Qt no longer lists is not opened:
// Qt's source waits for good for the stream of an input that is gone. As one may still go in the moment between
// that look and the opening, the caller waits for the reading thread to open or close at most a bound; a thread
// that does not answer is left behind rather than waited for.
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
    struct Shared;

    // Runs the work on the reading thread and waits for it, at most a bound; false when it did not end in time.
    bool runOnReader(std::function<void(Reader &reader)> work);
    // Leaves a reading thread that did not answer to itself: nothing it does later reaches this capture.
    void abandonReader();
    // On the starting thread: hands the queued samples to the handler.
    void deliver();
    void setError(const QString &error);

    QAudioDevice m_device;
    std::unique_ptr<QThread> m_thread;
    Reader *m_reader = nullptr; // lives on m_thread
    SampleHandler m_handler;
    QByteArray m_partialSample;
    std::vector<qint16> m_samples;
    // What the reading thread hands over; shared with it, as a thread left behind may outlive this capture.
    std::shared_ptr<Shared> m_shared;
};
