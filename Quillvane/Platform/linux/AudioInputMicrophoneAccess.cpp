#include "AudioInputMicrophoneAccess.h"

#include "Platform/Logging.h"

#include <QPointer>

QUILLVANE_LOGGING_CATEGORY(lcAudioInputMicrophoneAccess, "platform", "AudioInputMicrophoneAccess")

AudioInputMicrophoneAccess::AudioInputMicrophoneAccess(AudioCaptureFactory captureFactory, QObject *parent)
    : QObject(parent)
    , m_captureFactory(std::move(captureFactory))
{
}

MicrophoneAccess::Status AudioInputMicrophoneAccess::authorizationStatus() const
{
    if (m_granted)
        return Status::authorized;
    const std::unique_ptr<AudioCapture> capture = m_captureFactory ? m_captureFactory() : nullptr;
    return capture && !capture->deviceId().isEmpty() ? Status::notDetermined : Status::denied;
}

void AudioInputMicrophoneAccess::requestAccess(Completion completion)
{
    bool granted = m_granted;
    if (!granted) {
        std::unique_ptr<AudioCapture> capture = m_captureFactory ? m_captureFactory() : nullptr;
        // The start itself says whether there is an input, also one the audio server is only now telling of.
        if (capture) {
            granted = capture->start([](std::span<const qint16>) {});
            if (granted)
                capture->stop();
            else
                qCWarning(lcAudioInputMicrophoneAccess) << "The audio input does not open:" << capture->errorString();
        }
        m_granted = granted;
    }
    // The answer comes later, as a system's answer to a request would.
    QMetaObject::invokeMethod(
        this, [granted, completion = std::move(completion)] { completion(granted); }, Qt::QueuedConnection);
}
