/*
 * Decides whether this process is the first one on the session bus by exporting itself at
 * kObjectPath and then trying to take kServiceName without queueing. The owner serves the
 * scriptable ShowPreferences slot, which only re-emits showPreferencesRequested, and a later
 * process reaches it through requestShowPreferences. The flags m_ownsName and m_registeredObject
 * record what claim did, so release undoes only that and can run more than once, as the destructor
 * runs it again.
 */
#include "DBusSingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

DBusSingleInstance::DBusSingleInstance(QObject *parent)
    : SingleInstance(parent)
{
}

DBusSingleInstance::~DBusSingleInstance()
{
    release();
}

SingleInstance::Role DBusSingleInstance::claim(QString *error)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (error)
            *error = bus.lastError().message();
        // Without a session bus there is nothing to coordinate with, so the process runs on its
        // own instead of failing.
        return Role::alone;
    }
    // The object is in place before the name is ours, so a request that comes right after the claim finds it.
    m_registeredObject = m_registeredObject || bus.registerObject(QString::fromLatin1(kObjectPath), this,
                                                                  QDBusConnection::ExportScriptableSlots);
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(QString::fromLatin1(kServiceName), QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    // A failed call leaves the object exported and m_registeredObject set, so release still
    // removes it.
    if (!reply.isValid()) {
        if (error)
            *error = reply.error().message();
        return Role::alone;
    }
    // With DontQueueService a taken name is refused outright, so any answer but ServiceRegistered
    // makes this process secondary.
    m_ownsName = reply.value() == QDBusConnectionInterface::ServiceRegistered;
    if (m_ownsName)
        return Role::primary;
    // A secondary process takes its object off the bus, because calls to the name reach the
    // owner's object, not this one.
    bus.unregisterObject(QString::fromLatin1(kObjectPath));
    m_registeredObject = false;
    return Role::secondary;
}

void DBusSingleInstance::release()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (m_ownsName && bus.isConnected())
        bus.interface()->unregisterService(QString::fromLatin1(kServiceName));
    m_ownsName = false;
    if (m_registeredObject && bus.isConnected())
        bus.unregisterObject(QString::fromLatin1(kObjectPath));
    m_registeredObject = false;
}

bool DBusSingleInstance::requestShowPreferences(QString *error)
{
    const QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kServiceName), QString::fromLatin1(kObjectPath),
                                       QString::fromLatin1(kServiceName), QStringLiteral("ShowPreferences"));
    // This blocks for up to kCallTimeoutMs (5 s). The interface name is the service name, matching
    // the class's D-Bus Interface info.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    if (error)
        *error = reply.errorMessage();
    return false;
}

void DBusSingleInstance::ShowPreferences()
{
    emit showPreferencesRequested();
}
