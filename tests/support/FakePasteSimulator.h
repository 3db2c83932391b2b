#pragma once

#include "Platform/PasteSimulator.h"

#include <QList>
#include <QStringList>

#include <functional>

// Counts the pastes and keeps what each pasted; onPost lets a test look at the clipboard at the moment of the paste.
// With deferOutcome set a paste waits for finish(), as the real one does while modifier keys are still held.
class FakePasteSimulator : public PasteSimulator
{
public:
    bool canPostSyntheticKeys() const override { return canPostKeys; }
    void postPaste(const QString &text, Completion done) override
    {
        if (deferOutcome) {
            pending.append({text, std::move(done)});
            return;
        }
        done(post(text));
    }
    // Ends the oldest waiting paste: the keys were released in time and it is posted, or they were not.
    void finish(bool released)
    {
        const Pending paste = pending.takeFirst();
        paste.done(released && post(paste.text));
    }

    struct Pending
    {
        QString text;
        Completion done;
    };

    bool canPostKeys = true;
    bool deferOutcome = false;
    int posts = 0;
    // The text of each paste posted, in order.
    QStringList texts;
    std::function<void()> onPost;
    QList<Pending> pending;

private:
    bool post(const QString &text)
    {
        if (!canPostKeys)
            return false;
        ++posts;
        texts << text;
        if (onPost)
            onPost();
        return true;
    }
};
