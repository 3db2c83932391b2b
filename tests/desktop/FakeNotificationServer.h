#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusContext>
#include <QFile>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Stands in for a desktop's notification daemon: answers org.freedesktop.Notifications like a real one and appends
// every Notify call as one JSON line to a log file, so tests can check what the application announced.
class FakeNotificationServer : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    static constexpr const char *ServerName = "Quillvane Test Notifications";

    explicit FakeNotificationServer(QObject *parent = nullptr);

    // Opens (creating or appending to) the log; false with a reason in errorString() when it can't be written.
    bool openLog(const QString &path);
    QString errorString() const { return m_error; }

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);
    QStringList GetCapabilities();
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);
    void CloseNotification(uint id);

signals:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString &actionKey);

private:
    friend class FakeNotificationControl;

    // Reasons of NotificationClosed, as the freedesktop notification protocol numbers them.
    enum CloseReason : uint { Expired = 1, Dismissed = 2, ClosedByCall = 3 };

    bool close(uint id, CloseReason reason);

    QFile m_log;
    QString m_error;
    uint m_lastId = 0;
    QSet<uint> m_open;
};

// Lets a test act as the user: click a notification's action or dismiss it. An extra interface on the same object,
// so the standard one stays exactly what a real daemon offers.
class FakeNotificationControl : public QDBusAbstractAdaptor, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.quillvane.TestNotifications")

public:
    explicit FakeNotificationControl(FakeNotificationServer *server);

public slots:
    void InvokeAction(uint id, const QString &actionKey);
    void Dismiss(uint id);

private:
    FakeNotificationServer *m_server;
};
