#pragma once

#include <QString>

// Desktop notifications. Never blocks, also when no notification server runs.
class Notifier
{
public:
    virtual ~Notifier() = default;
    // Alert and sound notifications; the answer is not needed by anyone.
    virtual void requestAuthorization() = 0;
    virtual void post(const QString &title, const QString &body) = 0;
};
