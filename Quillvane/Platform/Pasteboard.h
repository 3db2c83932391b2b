#pragma once

#include <QString>

// The general clipboard. The application stays its owner, so what it puts there outlives the paste.
class Pasteboard
{
public:
    virtual ~Pasteboard() = default;
    virtual void setText(const QString &text) = 0;
    virtual QString text() const = 0;
};
