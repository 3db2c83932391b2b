#pragma once

#include "Platform/PasteSimulator.h"

#include <QList>

#include <functional>

// Counts the pastes; onPost lets a test look at the clipboard at the moment of the paste. With deferOutcome set a
// paste waits for finish(), as the real one does while modifier keys are still held.
class FakePasteSimulator : public PasteSimulator
{
public:
    bool canPostSyntheticKeys() const override { return canPostKeys; }
    void postPaste(Completion done) override
    {
        if (deferOutcome) {
            pending.append(std::move(done));
            return;
        }
        done(post());
    }
    // Ends the oldest waiting paste: the keys were released in time and it is posted, or they were not.
    void finish(bool released)
    {
        const Completion done = pending.takeFirst();
        done(released && post());
    }

    bool canPostKeys = true;
    bool deferOutcome = false;
    int posts = 0;
    std::function<void()> onPost;
    QList<Completion> pending;

private:
    bool post()
    {
        if (!canPostKeys)
            return false;
        ++posts;
        if (onPost)
            onPost();
        return true;
    }
};
