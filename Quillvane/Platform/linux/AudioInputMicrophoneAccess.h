#pragma once

#include "Platform/AudioCapture.h"
#include "Platform/MicrophoneAccess.h"

#include <QObject>

#include <functional>
#include <memory>

// Microphone access as Linux has it: the audio input the recorder would use exists and opens. The request opens
// it once, drops what it captured and closes it again; after one success access stays granted for this object's
// life. A failed open leaves the status undetermined, so asking again tries again (the device may have been busy).
class AudioInputMicrophoneAccess final : public QObject, public MicrophoneAccess
{
    Q_OBJECT

public:
    explicit AudioInputMicrophoneAccess(AudioCaptureFactory captureFactory, QObject *parent = nullptr);

    Status authorizationStatus() const override;
    void requestAccess(Completion completion) override;

private:
    AudioCaptureFactory m_captureFactory;
    bool m_granted = false;
};
