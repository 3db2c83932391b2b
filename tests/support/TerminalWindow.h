#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A terminal emulator of the test desktop running cat with the terminal in raw mode, so whatever the terminal sends
// its program, a pasted text or a control key (Ctrl+V is the byte 0x16), lands unchanged in received().
class TerminalWindow
{
public:
    // Debian's xterm (which pastes the primary selection with Shift+Insert) and lxterminal (a VTE terminal, as GNOME
    // Terminal and xfce4-terminal are: Ctrl+Shift+V pastes the clipboard).
    enum class Emulator { xterm, lxterminal };

    explicit TerminalWindow(Emulator emulator);
    // Ends the terminal, and cat with it.
    ~TerminalWindow();
    TerminalWindow(const TerminalWindow &) = delete;
    TerminalWindow &operator=(const TerminalWindow &) = delete;

    // Starts it, in a UTF-8 locale, and waits until its window is on screen and cat reads. Gives the window the
    // keyboard focus unless told not to (a window manager gives it).
    ::testing::AssertionResult start(bool focus = true);
    // Its top-level window, which carries its WM_CLASS.
    QString windowId() const { return m_windowId; }
    // The bytes cat got so far.
    QByteArray received() const;
    // Waits until cat got at least that many bytes.
    ::testing::AssertionResult waitForBytes(qsizetype count, int timeoutMs = 10000) const;

private:
    Emulator m_emulator;
    QTemporaryDir m_folder;
    QProcess m_process;
    QString m_windowId;
};
