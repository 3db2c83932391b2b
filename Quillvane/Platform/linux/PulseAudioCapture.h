#pragma once

#include "Platform/AudioCapture.h"

#include <QByteArray>
#include <QObject>

#include <memory>
#include <vector>

class PulseConnection;

// The audio input as a record stream on the shared connection to the PulseAudio server (PipeWire's too): 16 kHz mono
// signed 16-bit, which the server converts to from the device's own format. The stream is read on the connection's
// event thread, so a busy main thread never keeps the audio waiting: the samples queue here, in order, until the
// handler gets them on the thread that started the capture.
//
// Nothing here waits for the server. start() answers from what the connection already knows (it is up, the input is
// listed); the stream then comes up on the event thread. What goes wrong after that (the input unplugged, the server
// gone or restarted, an input that went in the moment before the stream came up) ends the capture with one log line
// and keeps what was captured, as an unplugged microphone does. The stream is never moved to another input: a
// recording holds what the user chose to record or nothing.
class PulseAudioCapture : public QObject, public AudioCapture
{
    Q_OBJECT

public:
    // Records the given input; an empty name fails the start. The description is for messages.
    PulseAudioCapture(std::shared_ptr<PulseConnection> connection, QByteArray device, QString description,
                      QObject *parent = nullptr);
    ~PulseAudioCapture() override;

    bool start(SampleHandler handler) override;
    void stop() override;

    QByteArray deviceId() const override { return m_device; }
    QString deviceDescription() const override { return m_description; }
    QString errorString() const override;

    // QUILLVANE_AUDIO_INPUT when set (a source's name; a missing one gives none, so a test never records the wrong
    // input), else the server's default source when it is a microphone, else the first microphone it lists. From
    // what the connection knows; asks the server nothing.
    static std::unique_ptr<PulseAudioCapture> forDefaultInput(std::shared_ptr<PulseConnection> connection);
    // The name of the input that one records; empty when there is none. Safe on any thread.
    static QByteArray defaultInputName(const PulseConnection &connection);

private:
    struct Stream;

    // On the starting thread: hands the queued samples to the handler.
    void deliver();

    std::shared_ptr<PulseConnection> m_connection;
    QByteArray m_device;
    QString m_description;
    std::shared_ptr<Stream> m_stream;
    SampleHandler m_handler;
    QByteArray m_partialSample;
    std::vector<qint16> m_samples;
    QString m_error;
};
