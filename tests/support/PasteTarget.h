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
    // Waits until some text arrived.
    ::testing::AssertionResult waitForText(int timeoutMs = 10000);

private:
    void readLines();

    QProcess m_process;
    QString m_windowId;
    QStringList m_texts;
};
