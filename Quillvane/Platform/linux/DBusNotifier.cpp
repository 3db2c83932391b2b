#include "DBusNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>

DBusNotifier::DBusNotifier(const QString &appName, QObject *parent)
    : DBusNotifier(appName, QDBusConnection::sessionBus(), parent)
{
}

DBusNotifier::DBusNotifier(const QString &appName, const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_appName(appName)
    , m_bus(bus)
{
}

void DBusNotifier::post(const QString &title, const QString &body)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("/org/freedesktop/Notifications"),
                                                       QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("Notify"));
    // The default notification sound, as a hint servers that play sounds understand.
    const QVariantMap hints{{QStringLiteral("sound-name"), QStringLiteral("message-new-instant")}};
    call << m_appName << quint32(0) << QString() << title << body << QStringList() << hints << qint32(-1);
    // The bus may start the server on demand, as many desktops have it. No reply is awaited: the answer is not
    // used, and waiting could block the main thread on a hung or slowly starting server.
    call.setAutoStartService(true);
    m_bus.asyncCall(call);
}
