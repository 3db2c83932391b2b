#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// Talks to tray items over the session bus as a tray host does (StatusNotifierItem and its com.canonical.dbusmenu
// menu), so tests see what the desktop would show, and click what it would click, without any pixels.
namespace TrayHost {

// The item registered with the test desktop's tray by this process id, as "service/object-path"; empty when none.
QString itemOfProcess(qint64 pid);

// A property of the org.kde.StatusNotifierItem interface; invalid when it cannot be read.
QVariant property(const QString &item, const QString &name);

struct MenuEntry
{
    int id = 0; // the menu's own id of the entry
    QString label;
    bool enabled = true;
    bool separator = false;
    bool visible = true;
    QString shortcut; // as "Control+Q", empty when none

    // "Label", "Label (disabled)", or "—" for a separator.
    QString describe() const;
};

// The top level of the item's menu; empty with *error set when it cannot be read.
QList<MenuEntry> menu(const QString &item, QString *error = nullptr);

// A left click on the item at this screen position. False with *error when the item did not take it.
bool activate(const QString &item, int x, int y, QString *error = nullptr);

// A click on the entry of the item's menu with this label, as a tray host sends it. False with *error when there is
// no such entry or the menu did not take the click.
bool click(const QString &item, const QString &label, QString *error = nullptr);

} // namespace TrayHost
