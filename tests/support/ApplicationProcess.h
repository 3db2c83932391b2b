#pragma once

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

// The application binary itself, started as a user starts it, inside the test desktop.
class ApplicationProcess
{
public:
    static constexpr int kTimeoutMs = 10000;

    // Its standard error goes to the test's unless the channels are merged, when lines() holds both.
    explicit ApplicationProcess(const QProcessEnvironment &environment,
                                QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel);
    // Kills it when still running.
    ~ApplicationProcess();

    ApplicationProcess(const ApplicationProcess &) = delete;
    ApplicationProcess &operator=(const ApplicationProcess &) = delete;

    // The environment of a launch after the first (no window of its own, no update check), with its folders and
    // settings file under home.
    static QProcessEnvironment returningUserEnvironment(const QString &home);
    static QString settingsFile(const QString &home);
    // The application's own folder (recordings, models) under such a home.
    static QString appFolder(const QString &home);

    // Whether some process owns the application's name on the session bus.
    static bool busNameHasOwner();

    // Started through this command instead, which runs the application in its own process (as exec does: it keeps
    // the process id), given the application's path as its last argument.
    void setLauncher(const QStringList &command);

    ::testing::AssertionResult start();
    // Up with its tray item and the bus name: ready for the user.
    ::testing::AssertionResult waitUntilReady();

    QString trayItem();
    // What it printed so far, one entry a line.
    QStringList lines();
    ::testing::AssertionResult waitForLine(const QString &line);
    // Waits for the process to end; fails unless it exited by itself with the code within the time.
    ::testing::AssertionResult waitForExit(int expectedCode, int timeoutMs = kTimeoutMs);
    void signal(int number);
    bool isRunning() const;
    // How it ended, once it has: "crashed (signal 11)", "exited with code 0".
    QString ending();
    // The process's id, as the audio server sees it in its clients' streams; -1 when it does not run.
    qint64 processId() const;

    // Its main thread answered a call to the application's object within the time (an introspection, which only
    // that thread can answer: the bus's own thread answers pings).
    ::testing::AssertionResult answers(int timeoutMs = 1000);

private:
    QProcess m_process;
    QStringList m_lines;
};
