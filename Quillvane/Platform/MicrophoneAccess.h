#pragma once

#include <functional>

// Whether the application may record from the microphone, and the request for it. On Linux nothing grants or
// refuses access: access means the sound server has an audio input, and asking for it asks the server.
class MicrophoneAccess
{
public:
    enum class Status {
        // Not asked yet (an input exists, or the sound server has not said yet).
        notDetermined,
        // Asked, and the server had an input.
        authorized,
        // No input to record from.
        denied,
    };

    using Completion = std::function<void(bool granted)>;

    virtual ~MicrophoneAccess() = default;

    virtual Status authorizationStatus() const = 0;
    // Asks for access. The answer reaches the completion on the main thread, after this returns.
    virtual void requestAccess(Completion completion) = 0;
};
