#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class QWidget;

// What this process tells screen readers as it happens: the accessibility bus's events about its objects, heard by a
// small pyatspi script in a process of its own (AccessibilityProbe reads the tree as it stands). The process must
// have made its QApplication with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 in its environment. Waiting spins this
// process's event loop, so the script can read the objects it hears about.
class AccessibilityEvents
{
public:
    // `type` is AT-SPI's ("object:state-changed:showing", "focus:"...); role, name and description are the source's
    // as the script read them.
    struct Event
    {
        QString type;
        int detail1 = 0;
        QString role;
        QString name;
        QString description;

        QString toString() const;
    };
    using Match = std::function<bool(const Event &)>;

    AccessibilityEvents();
    ~AccessibilityEvents();

    // The script listens, and this process's bridge has learnt of it (Qt hears of a new listener a little late):
    // `window`'s accessible name is changed until the script hears the change; then it is put back and what was heard
    // so far is forgotten.
    ::testing::AssertionResult start(QWidget &window);

    // Everything heard since the start or the last clear().
    QList<Event> heard();
    void clear();
    int count(const Match &match);
    // Waits until `count` events that match were heard.
    ::testing::AssertionResult waitFor(const Match &match, const QString &what, int count = 1, int timeoutMs = 5000);

    // An object with that role and name started showing.
    static Match shown(const QString &role, const QString &name);
    // An object with that role and name took the keyboard focus.
    static Match focused(const QString &role, const QString &name);

private:
    void read();

    std::unique_ptr<QProcess> m_script;
    QByteArray m_pending;
    QList<Event> m_heard;
};
