#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

// This process's windows as a screen reader reads them: through the test desktop's accessibility bus, by a small
// pyatspi script in a process of its own. The process must have made its QApplication with
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 in its environment. Each question spins this process's event loop until the
// answer comes, so the windows can answer the script meanwhile.
class AccessibilityProbe
{
public:
    // One object of the accessibility tree. `role` is AT-SPI's role name ("push button", "check box"...), `states`
    // its state nicks ("focusable", "checked"...), `actions` the names of what can be done with it.
    struct Node
    {
        QString path;
        int depth = 0;
        QString role;
        QString name;
        QString description;
        QStringList states;
        QStringList actions;

        bool has(const QString &state) const { return states.contains(state); }
        // "role 'name' (description) [states]", for failure messages.
        QString toString() const;
    };

    AccessibilityProbe();
    ~AccessibilityProbe();

    // The script runs and sees this process on the accessibility bus.
    ::testing::AssertionResult start();

    // Every object of the showing windows, depth first. Empty with a failure added when the script did not answer.
    QList<Node> tree();
    // The object that has the keyboard focus, if any.
    std::optional<Node> focused();
    // Waits until the focused object is one with that role and name (the bus reports focus a little late).
    ::testing::AssertionResult waitForFocus(const QString &role, const QString &name, int timeoutMs = 5000);

    // The showing objects with that role and name; an empty role or name matches any.
    QList<Node> find(const QString &role, const QString &name = {});

    // Does one of the node's actions ("Toggle", "Press"...) through the bus, as an assistive tool does.
    ::testing::AssertionResult act(const Node &node, const QString &action);

private:
    std::optional<QJsonObject> ask(const QString &request, QString *error);

    std::unique_ptr<QProcess> m_script;
    QByteArray m_pending;
};
