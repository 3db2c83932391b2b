/*
 * Drives tray items over the session bus. Items are named "service/path", and serviceOf and pathOf
 * split that name for every request. Each request goes through call(), which spins the event loop
 * until the reply arrives. property reads StatusNotifierItem properties. menu and click first read
 * the "Menu" property to get the dbusmenu object path, then fetch its layout with GetLayout and
 * parse the top level with readChildren; click then sends an Event to the entry whose label
 * matches.
 */
#include "TrayHost.h"

#include "DesktopServices.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QTest>

#include <algorithm>

namespace TrayHost {

namespace {

constexpr int kTimeoutMs = 5000;

// Asynchronous, so that an item served by this very process can answer while the call waits.
QDBusMessage call(const QString &service, const QString &path, const QString &interface, const QString &method,
                  const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(message, kTimeoutMs);
    // The wait runs a second longer than the bus timeout, so a silent item normally ends with the
    // bus's own timeout error; the locally made Timeout error is returned only when not even that
    // arrives.
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, kTimeoutMs + 1000))
        return QDBusMessage::createError(QDBusError::Timeout, QStringLiteral("no answer"));
    return pending.reply();
}

// Returns "" when the value is not a D-Bus argument; several sequences come out joined by ", ", as
// in "Control+q, Control+w".
QString shortcutText(const QVariant &value)
{
    // "aas": one key sequence of keys, e.g. [["Control", "q"]].
    if (!value.canConvert<QDBusArgument>())
        return {};
    const QDBusArgument argument = value.value<QDBusArgument>();
    QStringList sequences;
    argument.beginArray();
    while (!argument.atEnd()) {
        QStringList keys;
        argument >> keys;
        sequences << keys.join(QLatin1Char('+'));
    }
    argument.endArray();
    return sequences.join(QStringLiteral(", "));
}

// Reads one layout node: a structure of id, property map and an array of child variants. The root
// itself is not listed. Each child of the root is recursed into once with isRoot false, which
// appends that child and then streams past its own children without reading them. An absent
// "enabled" or "visible" counts as true.
void readChildren(const QDBusArgument &layout, QList<MenuEntry> &entries, bool isRoot)
{
    int id = 0;
    QVariantMap properties;
    layout.beginStructure();
    layout >> id >> properties;
    if (!isRoot) {
        MenuEntry entry;
        entry.id = id;
        entry.label = properties.value(QStringLiteral("label")).toString();
        entry.enabled = properties.value(QStringLiteral("enabled"), true).toBool();
        entry.visible = properties.value(QStringLiteral("visible"), true).toBool();
        entry.separator = properties.value(QStringLiteral("type")).toString() == QLatin1String("separator");
        entry.shortcut = shortcutText(properties.value(QStringLiteral("shortcut")));
        entries.append(entry);
    }
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant child;
        layout >> child;
        // Only the top level is wanted: submenus are not read.
        if (isRoot)
            readChildren(child.variant().value<QDBusArgument>(), entries, false);
    }
    layout.endArray();
    layout.endStructure();
}

// Example: ":1.42/StatusNotifierItem" gives the service ":1.42" and, through pathOf, the path
// "/StatusNotifierItem"; pathOf keeps every level after the first slash.
QString serviceOf(const QString &item)
{
    return item.section(QLatin1Char('/'), 0, 0);
}

QString pathOf(const QString &item)
{
    return QLatin1Char('/') + item.section(QLatin1Char('/'), 1);
}

} // namespace

QString MenuEntry::describe() const
{
    if (separator)
        return QStringLiteral("—");
    return enabled ? label : label + QStringLiteral(" (disabled)");
}

QString itemOfProcess(qint64 pid)
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    for (const QString &item : DesktopServices::registeredTrayItems()) {
        // servicePid asks the bus which process owns the item's service; the first item owned by
        // pid is returned.
        if (qint64(bus->servicePid(serviceOf(item)).value()) == pid)
            return item;
    }
    return {};
}

QVariant property(const QString &item, const QString &name)
{
    const QDBusMessage reply = call(serviceOf(item), pathOf(item), QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {QStringLiteral("org.kde.StatusNotifierItem"), name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Get replies with a single variant, which is unwrapped here to the property value itself.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

namespace {

QString menuPathOf(const QString &item, QString *error)
{
    const QString path = property(item, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    // An object path of "/" is treated the same as having no menu.
    if (path.isEmpty() || path == QLatin1String("/")) {
        if (error)
            *error = QStringLiteral("the item has no menu");
        return {};
    }
    return path;
}

// The entries of the item's menu at that path.
QList<MenuEntry> menuAt(const QString &item, const QString &path, QString *error)
{
    // GetLayout with parent 0, depth -1 and no property names asks for the whole tree with all
    // properties. The reply's second argument is the layout, which follows the revision.
    const QDBusMessage reply = call(serviceOf(item), path, QStringLiteral("com.canonical.dbusmenu"),
                                    QStringLiteral("GetLayout"), {0, -1, QStringList()});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) {
        if (error)
            *error = QStringLiteral("GetLayout failed: ") + reply.errorMessage();
        return {};
    }
    QList<MenuEntry> entries;
    readChildren(reply.arguments().at(1).value<QDBusArgument>(), entries, true);
    return entries;
}

} // namespace

QList<MenuEntry> menu(const QString &item, QString *error)
{
    const QString path = menuPathOf(item, error);
    return path.isEmpty() ? QList<MenuEntry>() : menuAt(item, path, error);
}

bool click(const QString &item, const QString &label, QString *error)
{
    const QString path = menuPathOf(item, error);
    if (path.isEmpty())
        return false;
    const QList<MenuEntry> entries = menuAt(item, path, error);
    const auto entry = std::find_if(entries.cbegin(), entries.cend(),
                                    [&](const MenuEntry &candidate) { return candidate.label == label; });
    if (entry == entries.cend()) {
        // When the menu came back empty, *error keeps whatever menuAt wrote, such as the GetLayout
        // failure, instead of being overwritten with this message.
        if (error && !entries.isEmpty())
            *error = QStringLiteral("no entry \"%1\" in the menu").arg(label);
        return false;
    }
    // Event takes the entry id, the event name, a data variant and a timestamp; zero is sent for
    // both the data and the timestamp.
    const QDBusMessage reply =
        call(serviceOf(item), path, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
             {entry->id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    if (error)
        *error = reply.errorMessage();
    return false;
}

bool activate(const QString &item, int x, int y, QString *error)
{
    const QDBusMessage reply = call(serviceOf(item), pathOf(item), QStringLiteral("org.kde.StatusNotifierItem"),
                                    QStringLiteral("Activate"), {x, y});
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    if (error)
        *error = reply.errorMessage();
    return false;
}

} // namespace TrayHost
