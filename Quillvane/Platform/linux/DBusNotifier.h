#pragma once

#include "Platform/Notifier.h"

#include <QDBusConnection>
#include <QObject>

// freedesktop.org notifications over the session bus. Calls are asynchronous: a missing server costs nothing.
class DBusNotifier : public QObject, public Notifier
{
    Q_OBJECT

public:
    explicit DBusNotifier(const QString &appName, QObject *parent = nullptr);
    DBusNotifier(const QString &appName, const QDBusConnection &bus, QObject *parent = nullptr);

    // The protocol has no permission step; the server decides what it shows.
    void requestAuthorization() override {}
    void post(const QString &title, const QString &body) override;

private:
    QString m_appName;
    QDBusConnection m_bus;
};
