#pragma once

#include <QString>
#include <QStringList>

// Modal alerts, behind a seam so tests can answer them.
class AlertPresenter
{
public:
    enum class Style { warning, informational, critical };

    virtual ~AlertPresenter() = default;
    // Runs until dismissed; returns the index of the button chosen (0 = first).
    virtual int runModal(const QString &messageText, const QString &informativeText, Style style,
                         const QStringList &buttons) = 0;
};
