#pragma once

#include <functional>

// Whether the application may record from the microphone, and the request for it. On Linux nothing grants or
// refuses access: access means an audio input exists and opens, and asking for it opens the input once.
class MicrophoneAccess
{
public:
    enum class Status {
        // An input exists but has not been opened yet.
        notDetermined,
        // An input has been opened.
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
