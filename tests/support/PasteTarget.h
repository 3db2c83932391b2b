#pragma once

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

// A line edit in another process (qv-paste-target) that has the keyboard focus: what a
// paste delivers shows up in texts(), the keys it got in keys().
class PasteTarget
{
public:
    ~PasteTarget();

    // Starts it with qv-paste-target's options (a window class of another application, a selection of its own) and
    // gives its window the focus.
    ::testing::AssertionResult start(const QStringList &arguments = {});
    // The texts the line edit has had, in order.
    QStringList texts();
    // The key combinations it got, in order, as QKeySequence writes them ("Ctrl+V", "Shift+Ins").
    QStringList keys();
    // What the primary selection held at each Shift+Insert it got.
    QStringList primarySelections();
    // What the primary selection holds now, as this process reads it.
    static QString primarySelection();
    // Waits until the primary selection holds `text` (given back after a paste).
    static ::testing::AssertionResult waitForPrimarySelection(const QString &text, int timeoutMs = 10000);
    // Its window, once started.
    QString windowId() const { return m_windowId; }
    // Waits until some text arrived, woken by the target's output.
    ::testing::AssertionResult waitForText(int timeoutMs = 10000);

    // What the target stamped, on the CLOCK_MONOTONIC time line, in order.
    struct Stamp
    {
        QString what;
        qint64 atNs = 0;
    };
    QList<Stamp> stamps();

private:
    void readLines();

    QProcess m_process;
    QString m_windowId;
    QStringList m_texts;
    QStringList m_keys;
    QStringList m_primarySelections;
    QList<Stamp> m_stamps;
};
