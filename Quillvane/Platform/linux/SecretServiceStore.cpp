#include "SecretServiceStore.h"

#include "Platform/BoundedCallThread.h"
#include "Platform/Logging.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QMap>

#include <qt6keychain/keychain.h>

#include <mutex>

QUILLVANE_LOGGING_CATEGORY(lcSecretServiceStore, "platform", "SecretServiceStore")

struct SecretServiceStore::LateAnswers
{
    std::mutex mutex;
    std::function<void()> handler;

    // A request whose caller gave up has succeeded or found nothing.
    void answeredLate();

    void notify()
    {
        std::lock_guard lock(mutex);
        if (handler)
            handler();
    }
};

namespace {

using Wait = BoundedCallThread::Wait;
template <typename T> using Answer = std::function<bool(T)>;
using Attributes = QMap<QString, QString>;

// QtKeychain's item attributes: the account is "user", the service name "server", and its own items carry its
// schema's name and the kind of data ("plaintext" for text).
const QString kUser = QStringLiteral("user");
const QString kServer = QStringLiteral("server");
const QString kSchemaAttribute = QStringLiteral("xdg:schema");
const QString kLibrarySchema = QStringLiteral("org.qt.keychain");
const QString kTypeAttribute = QStringLiteral("type");
const QString kTextType = QStringLiteral("plaintext");

// A job of the library, on the keyring thread, deleted once it has finished.
template <typename JobType> JobType *makeJob(const QString &service, const QString &account)
{
    auto *job = new JobType(service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

// Never destroyed: the library's queue lives on it until the process ends.
BoundedCallThread &keyringThread()
{
    static BoundedCallThread *thread = new BoundedCallThread(QStringLiteral("Keyring"));
    return *thread;
}

// What the library's error means, for the log.
const char *describe(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::AccessDeniedByUser:
        return "the person refused access";
    case QKeychain::AccessDenied:
        return "access denied (a locked keyring whose unlock failed or was dismissed)";
    case QKeychain::NoBackendAvailable:
        return "no secret service";
    case QKeychain::CouldNotDeleteEntry:
        return "the item could not be deleted";
    default:
        return "the request failed";
    }
}

void logFailure(const char *request, const QKeychain::Job *job)
{
    qCWarning(lcSecretServiceStore, "The secret service refused a %s: %s (%s)", request, describe(job->error()),
              qUtf8Printable(job->errorString()));
}

// Only what failed for want of an answer is logged here; refusals are logged where they arrive.
void logUnanswered(const char *request, Wait wait, std::chrono::milliseconds bound)
{
    if (wait == Wait::timedOut)
        qCWarning(lcSecretServiceStore,
                  "The secret service did not answer a %s within %lld ms (a locked keyring waits for its unlock "
                  "prompt); a late success is taken up when it comes",
                  request, qlonglong(bound.count()));
    else if (wait == Wait::busy)
        qCWarning(lcSecretServiceStore,
                  "A %s was not sent: an earlier request is still waiting for the secret service to answer", request);
}

QDBusMessage secretsCall(const QString &path, const QString &interface, const QString &method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), path, interface, method);
}

// Removes the items of the names that another program stored under another schema or kind of data (secret-tool,
// an older library): QtKeychain's write replaces only an item with exactly its own attributes and its lookups take
// any of them, so they would shadow the secret just written. Talks to the service directly, as the library cannot
// tell its own item from the others. An item that needs a prompt to be deleted (in a locked collection) is left,
// and logged.
void removeOtherItems(const QString &service, const QString &account)
{
    static const int registered = [] {
        qDBusRegisterMetaType<Attributes>();
        return 0;
    }();
    Q_UNUSED(registered);
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage search = secretsCall(QStringLiteral("/org/freedesktop/secrets"),
                                      QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    search << QVariant::fromValue(Attributes{{kUser, account}, {kServer, service}});
    const QDBusMessage found = bus.call(search, QDBus::Block, 5000);
    if (found.type() != QDBusMessage::ReplyMessage || found.arguments().size() != 2) {
        qCWarning(lcSecretServiceStore) << "Could not look for other items of" << service << found.errorMessage();
        return;
    }
    QList<QDBusObjectPath> items;
    for (const QVariant &list : found.arguments())
        items += qdbus_cast<QList<QDBusObjectPath>>(list);
    for (const QDBusObjectPath &item : items) {
        QDBusMessage get =
            secretsCall(item.path(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.freedesktop.Secret.Item") << QStringLiteral("Attributes");
        const QDBusMessage attributes = bus.call(get, QDBus::Block, 5000);
        if (attributes.type() != QDBusMessage::ReplyMessage || attributes.arguments().isEmpty())
            continue;
        const Attributes held = qdbus_cast<Attributes>(attributes.arguments().first().value<QDBusVariant>().variant());
        if (held.value(kSchemaAttribute) == kLibrarySchema && held.value(kTypeAttribute) == kTextType)
            continue; // the one just written
        const QDBusMessage deleted =
            bus.call(secretsCall(item.path(), QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("Delete")),
                     QDBus::Block, 5000);
        const bool gone = deleted.type() == QDBusMessage::ReplyMessage && !deleted.arguments().isEmpty() &&
                          qdbus_cast<QDBusObjectPath>(deleted.arguments().first()).path() == QLatin1String("/");
        if (!gone)
            qCWarning(lcSecretServiceStore)
                << "Another item of" << service << "was left in place:" << item.path() << deleted.errorMessage();
        else
            qCInfo(lcSecretServiceStore) << "Removed an item of" << service << "stored by another program with"
                                         << held.value(kSchemaAttribute, QStringLiteral("no schema"));
    }
}

// False only when the service says that its default collection (the login keyring) is still locked: then a late
// answer is a prompt that was dismissed, and reading again would only bring up another.
bool defaultCollectionUnlocked()
{
    QDBusMessage get = secretsCall(QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                                   QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage locked = QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
    if (locked.type() != QDBusMessage::ReplyMessage || locked.arguments().isEmpty())
        return true;
    return !locked.arguments().first().value<QDBusVariant>().variant().toBool();
}

// The library reports an item of a locked keyring whose unlock prompt was dismissed, or could not be shown, as not
// found: that is a failure, not an absent key (a removal that "found nothing" there removed nothing).
bool keyringLocked(const char *request)
{
    if (defaultCollectionUnlocked())
        return false;
    qCWarning(lcSecretServiceStore,
              "The secret service found nothing for a %s because the keyring is locked (its unlock prompt was "
              "dismissed or could not be shown)",
              request);
    return true;
}

} // namespace

void SecretServiceStore::LateAnswers::answeredLate()
{
    if (!defaultCollectionUnlocked()) {
        qCInfo(lcSecretServiceStore, "A request the secret service answered late found the keyring still locked");
        return;
    }
    qCInfo(lcSecretServiceStore, "The secret service answered a request late, with the keyring unlocked");
    notify();
}

SecretServiceStore::SecretServiceStore(std::chrono::milliseconds bound)
    : m_bound(bound)
    , m_lateAnswers(std::make_shared<LateAnswers>())
{
}

SecretServiceStore::~SecretServiceStore()
{
    setLateAnswerHandler({});
}

void SecretServiceStore::setLateAnswerHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_lateAnswers->mutex);
    m_lateAnswers->handler = std::move(handler);
}

SecretStore::Lookup SecretServiceStore::read(const QString &service, const QString &account)
{
    Wait wait = Wait::answered;
    const auto lookup = keyringThread().call<Lookup>(
        [service, account, late = m_lateAnswers](Answer<Lookup> answer) {
            auto *job = makeJob<QKeychain::ReadPasswordJob>(service, account);
            QObject::connect(job, &QKeychain::Job::finished, job, [job, answer, late] {
                switch (job->error()) {
                case QKeychain::NoError:
                    if (!answer({Outcome::done, job->binaryData()}))
                        late->answeredLate();
                    return;
                case QKeychain::EntryNotFound:
                    if (keyringLocked("read")) {
                        answer({Outcome::failed, {}});
                        return;
                    }
                    if (!answer({Outcome::notFound, {}}))
                        late->answeredLate();
                    return;
                default:
                    logFailure("read", job);
                    answer({Outcome::failed, {}});
                }
            });
            job->start();
        },
        m_bound, &wait);
    logUnanswered("read", wait, m_bound);
    return lookup.value_or(Lookup{Outcome::failed, {}});
}

bool SecretServiceStore::write(const QString &service, const QString &account, const QString &secret)
{
    Wait wait = Wait::answered;
    const auto written = keyringThread().call<bool>(
        [service, account, secret, late = m_lateAnswers](Answer<bool> answer) {
            auto *job = makeJob<QKeychain::WritePasswordJob>(service, account);
            // Text, so the item holds the secret's UTF-8 bytes as they are.
            job->setTextData(secret);
            QObject::connect(job, &QKeychain::Job::finished, job, [job, service, account, answer, late] {
                if (job->error() != QKeychain::NoError) {
                    logFailure("write", job);
                    answer(false);
                    return;
                }
                removeOtherItems(service, account);
                if (!answer(true))
                    late->answeredLate();
            });
            job->start();
        },
        m_bound, &wait);
    logUnanswered("write", wait, m_bound);
    return written.value_or(false);
}

SecretStore::Outcome SecretServiceStore::remove(const QString &service, const QString &account)
{
    Wait wait = Wait::answered;
    const auto removed = keyringThread().call<Outcome>(
        [service, account, late = m_lateAnswers](Answer<Outcome> answer) {
            auto *job = makeJob<QKeychain::DeletePasswordJob>(service, account);
            QObject::connect(job, &QKeychain::Job::finished, job, [job, answer, late] {
                switch (job->error()) {
                case QKeychain::NoError:
                    if (!answer(Outcome::done))
                        late->answeredLate();
                    return;
                case QKeychain::EntryNotFound:
                    if (keyringLocked("removal")) {
                        answer(Outcome::failed);
                        return;
                    }
                    if (!answer(Outcome::notFound))
                        late->answeredLate();
                    return;
                default:
                    logFailure("removal", job);
                    answer(Outcome::failed);
                }
            });
            job->start();
        },
        m_bound, &wait);
    logUnanswered("removal", wait, m_bound);
    return removed.value_or(Outcome::failed);
}
