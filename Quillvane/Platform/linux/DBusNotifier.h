#pragma once

#include "Platform/Notifier.h"

#include <QObject>

// freedesktop.org notifications over the session bus. Calls are asynchronous: a missing server costs nothing.
class DBusNotifier : public QObject, public Notifier
{
    Q_OBJECT

public:
    explicit DBusNotifier(const QString &appName, QObject *parent = nullptr);

    // The protocol has no permission step; the server decides what it shows.
    void requestAuthorization() override {}
    void post(const QString &title, const QString &body) override;

private:
    QString m_appName;
};
