#pragma once

#include "Platform/MicrophoneAccess.h"

#include <QList>

#include <utility>

// The microphone of unit tests: the status is what the test sets; a request is answered when the test calls
// answer(), on the caller's thread, as the system's answer would come later.
class FakeMicrophoneAccess : public MicrophoneAccess
{
public:
    Status authorizationStatus() const override { return status; }
    void requestAccess(Completion completion) override
    {
        ++requests;
        pending.append(std::move(completion));
    }
    // Answers every waiting request; a grant also makes the status authorised.
    void answer(bool granted)
    {
        if (granted)
            status = Status::authorized;
        const QList<Completion> answers = std::exchange(pending, {});
        for (const Completion &completion : answers)
            completion(granted);
    }

    Status status = Status::notDetermined;
    int requests = 0;
    QList<Completion> pending;
};
