#pragma once

#include "PulseConnection.h"

#include "Platform/MicrophoneAccess.h"

#include <QObject>

#include <memory>
#include <vector>

// Microphone access as Linux has it: the sound server has the audio input the recorder would use. Nothing grants or
// refuses it, so the request opens nothing: it asks the connection, once that is made (a connection still being made
// is waited for, within its bound), whether the server lists that input. After one success access stays granted for
// this object's life; a failure leaves the status undetermined, so asking again looks again (an input may have been
// plugged in, or the server started, meanwhile).
class AudioInputMicrophoneAccess final : public QObject, public MicrophoneAccess
{
    Q_OBJECT

public:
    explicit AudioInputMicrophoneAccess(std::shared_ptr<PulseConnection> connection, QObject *parent = nullptr);
    // An answer still due is dropped.
    ~AudioInputMicrophoneAccess() override;

    // Undetermined while the server has not answered (away, or the connection being made): only it can tell.
    Status authorizationStatus() const override;
    void requestAccess(Completion completion) override;

private:
    std::shared_ptr<PulseConnection> m_connection;
    bool m_granted = false;
    std::vector<PulseConnection::Handle> m_requests; // waiting for the connection
};
