#pragma once

#include <QString>
#include <QStringList>

// Modal alerts, behind a seam so tests can answer them.
class AlertPresenter
{
public:
    enum class Style { warning, informational, critical };
    // standalone: a window of its own. overMainWindow: over the window the user works in (the preferences window)
    // when it is shown, else standalone.
    enum class Placement { standalone, overMainWindow };

    virtual ~AlertPresenter() = default;
    // Runs until dismissed; returns the index of the button chosen (0 = first).
    virtual int runModal(const QString &messageText, const QString &informativeText, Style style,
                         const QStringList &buttons, Placement placement) = 0;
    int runModal(const QString &messageText, const QString &informativeText, Style style, const QStringList &buttons)
    {
        return runModal(messageText, informativeText, style, buttons, Placement::standalone);
    }
};
