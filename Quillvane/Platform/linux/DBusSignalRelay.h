#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <functional>

// One D-Bus signal, handed to a function as its whole message (QtDBus subscribes only slots).
class DBusSignalRelay : public QObject
{
    Q_OBJECT

public:
    // Subscribes on the bus at once; an empty service or path matches any, argument matches filter the first ones.
    DBusSignalRelay(QDBusConnection bus, const QString &service, const QString &path, const QString &interface,
                    const QString &name, const QStringList &argumentMatch,
                    std::function<void(const QDBusMessage &)> handler, QObject *parent = nullptr)
        : QObject(parent)
        , m_handler(std::move(handler))
    {
        bus.connect(service, path, interface, name, argumentMatch, QString(), this, SLOT(relay(QDBusMessage)));
    }

private slots:
    void relay(const QDBusMessage &message) { m_handler(message); }

private:
    std::function<void(const QDBusMessage &)> m_handler;
};
