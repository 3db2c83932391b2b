#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <span>

// The audio input, captured as 16 kHz mono signed 16-bit samples. One object per recording.
class AudioCapture
{
public:
    static constexpr int kSampleRate = 16000;

    // Receives the samples in capture order, on the thread that called start().
    using SampleHandler = std::function<void(std::span<const qint16> samples)>;

    virtual ~AudioCapture() = default;

    // Opens the input and starts handing samples to the handler. False (with errorString() set) when there is no
    // input or it cannot be opened in this format.
    virtual bool start(SampleHandler handler) = 0;
    // Hands over what has already been captured, then ends the capture; the handler is not called after it
    // returns. Harmless when not started.
    virtual void stop() = 0;

    // The input used (or that start() would use); empty when there is none.
    virtual QByteArray deviceId() const = 0;
    virtual QString deviceDescription() const = 0;

    virtual QString errorString() const = 0;
};

// Makes the capture for one recording; null when none can be made.
using AudioCaptureFactory = std::function<std::unique_ptr<AudioCapture>()>;
