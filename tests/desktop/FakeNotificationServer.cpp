#include "FakeNotificationServer.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Error name that both interfaces reply with when an id is not open.
const QString NotFoundError = QStringLiteral("org.freedesktop.Notifications.Error.NotFound");

// Hints such as urgency or category are worth asserting on; structured ones (image-data) are recorded by key only.
QJsonValue hintValue(const QVariant &value)
{
    // A QDBusArgument holds a structured value that fromVariant cannot turn into JSON, so its key
    // is logged with null.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return QJsonValue::Null;
    // Converted explicitly so that a byte hint, such as urgency 2, is logged as the number 2.
    if (value.metaType() == QMetaType::fromType<uchar>())
        return int(value.value<uchar>());
    const QJsonValue json = QJsonValue::fromVariant(value);
    // A type that fromVariant cannot map comes back undefined; null keeps the key in the record.
    return json.isUndefined() ? QJsonValue::Null : json;
}

} // namespace

FakeNotificationServer::FakeNotificationServer(QObject *parent)
    : QObject(parent)
{
}

bool FakeNotificationServer::openLog(const QString &path)
{
    m_log.setFileName(path);
    // Unbuffered append: each record reaches the file in one write, so a reader never sees half a line of it.
    if (!m_log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        m_error = QStringLiteral("cannot write %1: %2").arg(path, m_log.errorString());
        return false;
    }
    return true;
}

uint FakeNotificationServer::Notify(const QString &appName, uint replacesId, const QString &appIcon,
                                    const QString &summary, const QString &body, const QStringList &actions,
                                    const QVariantMap &hints, int expireTimeout)
{
    // A replacement keeps its id, as a real daemon does; anything else gets the next one.
    const uint id = replacesId != 0 && m_open.contains(replacesId) ? replacesId : ++m_lastId;
    // Inserting an id that is already open changes nothing. With m_lastId at 4: replacing open id
    // 3 keeps 3, while replacing unknown id 9, or passing 0, gives 5.
    m_open.insert(id);

    // Stays -1 when the call is direct or the bus cannot name the sender's process.
    qint64 senderPid = -1;
    if (calledFromDBus()) {
        const auto reply = connection().interface()->servicePid(message().service());
        if (reply.isValid())
            senderPid = reply.value();
    }

    QJsonObject hintsJson;
    for (auto it = hints.cbegin(); it != hints.cend(); ++it)
        hintsJson.insert(it.key(), hintValue(it.value()));

    QJsonObject record;
    record[QStringLiteral("id")] = qint64(id);
    record[QStringLiteral("senderPid")] = senderPid;
    record[QStringLiteral("appName")] = appName;
    record[QStringLiteral("replacesId")] = qint64(replacesId);
    record[QStringLiteral("appIcon")] = appIcon;
    record[QStringLiteral("summary")] = summary;
    record[QStringLiteral("body")] = body;
    record[QStringLiteral("actions")] = QJsonArray::fromStringList(actions);
    record[QStringLiteral("hints")] = hintsJson;
    record[QStringLiteral("timeout")] = expireTimeout;
    // Compact output has no newlines inside it, so the appended newline makes exactly one line per
    // call.
    const QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
    // A short write only warns; the caller still gets its id.
    if (m_log.write(line) != line.size())
        qWarning("qv-fake-notifications: cannot record notification %u: %s", id, qPrintable(m_log.errorString()));
    return id;
}

QStringList FakeNotificationServer::GetCapabilities()
{
    return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("icon-static"),
            QStringLiteral("persistence")};
}

QString FakeNotificationServer::GetServerInformation(QString &vendor, QString &version, QString &specVersion)
{
    vendor = QStringLiteral("Quillvane");
    version = QStringLiteral("1.0");
    specVersion = QStringLiteral("1.2");
    return QString::fromLatin1(ServerName);
}

void FakeNotificationServer::CloseNotification(uint id)
{
    // For an unknown id a direct call does nothing, and only a D-Bus caller gets an error.
    if (!close(id, ClosedByCall) && calledFromDBus())
        sendErrorReply(NotFoundError, QStringLiteral("no open notification %1").arg(id));
}

bool FakeNotificationServer::close(uint id, CloseReason reason)
{
    // remove is false for an id that is not open, so a second close of the same id emits nothing.
    if (!m_open.remove(id))
        return false;
    emit NotificationClosed(id, reason);
    return true;
}

FakeNotificationControl::FakeNotificationControl(FakeNotificationServer *server)
    : QDBusAbstractAdaptor(server)
    , m_server(server)
{
}

void FakeNotificationControl::InvokeAction(uint id, const QString &actionKey)
{
    // An unknown id gets an error reply and no ActionInvoked.
    if (!m_server->m_open.contains(id)) {
        sendErrorReply(NotFoundError, QStringLiteral("no open notification %1").arg(id));
        return;
    }
    // A click on an action dismisses the notification too, as desktops do unless it is resident.
    emit m_server->ActionInvoked(id, actionKey);
    // ActionInvoked is emitted before NotificationClosed, and the close makes any later action on
    // this id an error.
    m_server->close(id, FakeNotificationServer::Dismissed);
}

void FakeNotificationControl::Dismiss(uint id)
{
    if (!m_server->close(id, FakeNotificationServer::Dismissed))
        sendErrorReply(NotFoundError, QStringLiteral("no open notification %1").arg(id));
}
