#pragma once

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

// A line edit in another process (qv-paste-target) that has the keyboard focus: what a
// paste delivers shows up in texts().
class PasteTarget
{
public:
    ~PasteTarget();

    // Starts it and gives its window the focus.
    ::testing::AssertionResult start();
    // The texts the line edit has had, in order.
    QStringList texts();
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
    QList<Stamp> m_stamps;
};
