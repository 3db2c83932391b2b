#include "SecretServiceStore.h"

#include "DBusSignalRelay.h"

#include "Platform/BoundedCallThread.h"
#include "Platform/Logging.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <QHash>
#include <QMap>
#include <QObject>

#include <qt6keychain/keychain.h>

#include <mutex>
#include <optional>

QUILLVANE_LOGGING_CATEGORY(lcSecretServiceStore, "platform", "SecretServiceStore")

struct SecretServiceStore::Unlocks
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
// The secret service's names on the bus, and KWallet's interface.
const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
const QString kSecretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kCollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kLocked = QStringLiteral("Locked");
const QString kWalletInterface = QStringLiteral("org.kde.KWallet");

// How long a question that never raises a prompt may take: the service answers these at once, unless it hangs.
constexpr int kQuestionTimeoutMs = 1000;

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
    return QDBusMessage::createMethodCall(kSecrets, path, interface, method);
}

// The service's search for the items of the names (as the library stores and finds them), locked or not: it
// answers with the unlocked items, then the locked ones, and unlocks nothing.
QDBusMessage searchItems(const QString &service, const QString &account)
{
    static const int registered = [] {
        qDBusRegisterMetaType<Attributes>();
        return 0;
    }();
    Q_UNUSED(registered);
    QDBusMessage search = secretsCall(kSecretsPath, kServiceInterface, QStringLiteral("SearchItems"));
    search << QVariant::fromValue(Attributes{{kUser, account}, {kServer, service}});
    return search;
}

// Removes the items of the names that another program stored under another schema or kind of data (secret-tool,
// an older library): QtKeychain's write replaces only an item with exactly its own attributes and its lookups take
// any of them, so they would shadow the secret just written. Talks to the service directly, as the library cannot
// tell its own item from the others. An item that needs a prompt to be deleted (in a locked collection) is left,
// and logged.
void removeOtherItems(const QString &service, const QString &account)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusMessage found = bus.call(searchItems(service, account), QDBus::Block, 5000);
    if (found.type() != QDBusMessage::ReplyMessage || found.arguments().size() != 2) {
        qCWarning(lcSecretServiceStore) << "Could not look for other items of" << service << found.errorMessage();
        return;
    }
    QList<QDBusObjectPath> items;
    for (const QVariant &list : found.arguments())
        items += qdbus_cast<QList<QDBusObjectPath>>(list);
    for (const QDBusObjectPath &item : items) {
        QDBusMessage get = secretsCall(item.path(), kPropertiesInterface, QStringLiteral("Get"));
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

// KWallet's daemon, where the library asks it rather than the secret service. The library chooses once, by the
// desktop the session names and then by what runs: KDE 4 always, Plasma 5 while kwalletd5 is on the bus.
struct Wallet
{
    QString service;
    QString path;
};

std::optional<Wallet> walletOfLibrary()
{
    static const std::optional<Wallet> wallet = []() -> std::optional<Wallet> {
        enum class Desktop { kde4, plasma5, other };
        const auto kde = [] {
            const QByteArray version = qgetenv("KDE_SESSION_VERSION");
            return version == "5" ? Desktop::plasma5 : version == "4" ? Desktop::kde4 : Desktop::other;
        };
        const auto desktop = [&] {
            const QByteArray current = qgetenv("XDG_CURRENT_DESKTOP");
            if (current == "KDE")
                return kde();
            if (current == "GNOME" || current == "Unity" || current == "XFCE")
                return Desktop::other;
            const QByteArray session = qgetenv("DESKTOP_SESSION");
            if (session == "kde")
                return kde();
            if (session == "kde4")
                return Desktop::kde4;
            if (session == "gnome" || session.contains("xfce") || session == "xubuntu")
                return Desktop::other;
            if (!qEnvironmentVariableIsEmpty("GNOME_DESKTOP_SESSION_ID"))
                return Desktop::other;
            if (!qEnvironmentVariableIsEmpty("KDE_FULL_SESSION"))
                return kde();
            return Desktop::other;
        }();
        if (desktop == Desktop::kde4)
            return Wallet{QStringLiteral("org.kde.kwalletd"), QStringLiteral("/modules/kwalletd")};
        const QString kwalletd5 = QStringLiteral("org.kde.kwalletd5");
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        if (desktop == Desktop::plasma5 && bus && bus->isServiceRegistered(kwalletd5).value())
            return Wallet{kwalletd5, QStringLiteral("/modules/kwalletd5")};
        return std::nullopt;
    }();
    return wallet;
}

using Access = SecretStore::Access;

// Whether KWallet's network wallet, where the library keeps its items, is open.
Access walletAccess(const Wallet &wallet)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusMessage name = bus.call(
        QDBusMessage::createMethodCall(wallet.service, wallet.path, kWalletInterface, QStringLiteral("networkWallet")),
        QDBus::Block, kQuestionTimeoutMs);
    if (name.type() != QDBusMessage::ReplyMessage || name.arguments().isEmpty())
        return Access::unknown;
    QDBusMessage isOpen =
        QDBusMessage::createMethodCall(wallet.service, wallet.path, kWalletInterface, QStringLiteral("isOpen"));
    isOpen << name.arguments().first().toString();
    const QDBusMessage open = bus.call(isOpen, QDBus::Block, kQuestionTimeoutMs);
    if (open.type() != QDBusMessage::ReplyMessage || open.arguments().isEmpty())
        return Access::unknown;
    return open.arguments().first().toBool() ? Access::open : Access::locked;
}

// A collection's Locked property.
Access collectionAccess(const QString &path)
{
    QDBusMessage get = secretsCall(path, kPropertiesInterface, QStringLiteral("Get"));
    get << kCollectionInterface << kLocked;
    const QDBusMessage locked = QDBusConnection::sessionBus().call(get, QDBus::Block, kQuestionTimeoutMs);
    if (locked.type() != QDBusMessage::ReplyMessage || locked.arguments().isEmpty())
        return Access::unknown;
    return locked.arguments().first().value<QDBusVariant>().variant().toBool() ? Access::locked : Access::open;
}

// The keyring a new item goes to (the secret service's default collection, or KWallet's network wallet).
Access defaultKeyringAccess()
{
    if (const std::optional<Wallet> wallet = walletOfLibrary())
        return walletAccess(*wallet);
    return collectionAccess(QStringLiteral("/org/freedesktop/secrets/aliases/default"));
}

// The service sorts the items it finds by their keyring's state, without unlocking anything; the library's lookup
// takes the same items (any schema), prompts for a locked one and finds nothing, without a prompt, where there is
// none. A closed wallet cannot be searched.
Access itemAccess(const QString &service, const QString &account)
{
    if (const std::optional<Wallet> wallet = walletOfLibrary())
        return walletAccess(*wallet);
    const QDBusMessage found =
        QDBusConnection::sessionBus().call(searchItems(service, account), QDBus::Block, kQuestionTimeoutMs);
    if (found.type() != QDBusMessage::ReplyMessage || found.arguments().size() != 2)
        return Access::unknown;
    if (!qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(0)).isEmpty())
        return Access::open;
    if (!qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(1)).isEmpty())
        return Access::locked;
    return Access::open;
}

// The library reports an item of a locked keyring whose unlock prompt was dismissed, or could not be shown, as not
// found: that is a locked keyring, not an absent key (a removal that "found nothing" there removed nothing).
bool keyringLocked(const char *request, const QString &service, const QString &account)
{
    if (itemAccess(service, account) != Access::locked)
        return false;
    qCWarning(lcSecretServiceStore,
              "The secret service found nothing for a %s because the keyring is locked (its unlock prompt was "
              "dismissed or could not be shown)",
              request);
    return true;
}

// What a request that was refused, or got no answer in time, means: a keyring still locked (its unlock prompt
// dismissed, refused or still waiting for the person), or a failure.
SecretStore::Outcome failure(const QString &service, const QString &account)
{
    return itemAccess(service, account) == Access::locked ? SecretStore::Outcome::locked : SecretStore::Outcome::failed;
}

// Follows the keyrings' Locked property (a collection's change, or the service's CollectionChanged) and KWallet's
// opened wallets, and tells when one that was locked no longer is. Only asynchronous calls: it never makes its
// thread wait for the service.
class KeyringWatcher : public QObject
{
public:
    explicit KeyringWatcher(std::shared_ptr<SecretServiceStore::Unlocks> unlocks)
        : m_unlocks(std::move(unlocks))
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (const std::optional<Wallet> wallet = walletOfLibrary()) {
            new DBusSignalRelay(
                bus, wallet->service, wallet->path, kWalletInterface, QStringLiteral("walletOpened"), {},
                [this](const QDBusMessage &) { unlocked(QStringLiteral("A wallet was opened")); }, this);
            return;
        }
        new DBusSignalRelay(
            bus, kSecrets, QString(), kPropertiesInterface, QStringLiteral("PropertiesChanged"), {kCollectionInterface},
            [this](const QDBusMessage &message) {
                const QVariantMap changed = qdbus_cast<QVariantMap>(message.arguments().value(1));
                if (changed.contains(kLocked))
                    seen(message.path(), changed.value(kLocked).toBool(), true);
            },
            this);
        new DBusSignalRelay(
            bus, kSecrets, kSecretsPath, kServiceInterface, QStringLiteral("CollectionChanged"), {},
            [this](const QDBusMessage &message) {
                askLocked(qdbus_cast<QDBusObjectPath>(message.arguments().value(0)).path());
            },
            this);
        // What is locked now, so that a later change can be told for what it is.
        QDBusMessage get = secretsCall(kSecretsPath, kPropertiesInterface, QStringLiteral("Get"));
        get << kServiceInterface << QStringLiteral("Collections");
        whenAnswered(get, [this](const QDBusMessage &reply) {
            const QDBusArgument paths =
                reply.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>();
            for (const QDBusObjectPath &path : qdbus_cast<QList<QDBusObjectPath>>(paths))
                askLocked(path.path());
        });
    }

private:
    void unlocked(const QString &what)
    {
        qCInfo(lcSecretServiceStore).noquote() << what + QStringLiteral("; what it holds can be read now");
        m_unlocks->notify();
    }

    void whenAnswered(const QDBusMessage &call, std::function<void(const QDBusMessage &)> answered)
    {
        auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, answered = std::move(answered)] {
            const QDBusMessage reply = watcher->reply();
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                answered(reply);
            watcher->deleteLater();
        });
    }

    void askLocked(const QString &path)
    {
        QDBusMessage get = secretsCall(path, kPropertiesInterface, QStringLiteral("Get"));
        get << kCollectionInterface << kLocked;
        whenAnswered(get, [this, path](const QDBusMessage &reply) {
            seen(path, reply.arguments().first().value<QDBusVariant>().variant().toBool(), false);
        });
    }

    // A collection found locked or not. A change the service announced as such counts as an unlock also for a
    // collection not seen before; a state merely read does only after the collection was seen locked.
    void seen(const QString &path, bool locked, bool announcedChange)
    {
        const auto known = m_locked.constFind(path);
        const bool wasLocked = known != m_locked.constEnd() ? *known : announcedChange;
        m_locked.insert(path, locked);
        if (!locked && wasLocked)
            unlocked(QStringLiteral("The keyring %1 was unlocked").arg(path));
    }

    std::shared_ptr<SecretServiceStore::Unlocks> m_unlocks;
    QHash<QString, bool> m_locked;
};

} // namespace

void SecretServiceStore::Unlocks::answeredLate()
{
    if (defaultKeyringAccess() == Access::locked) {
        qCInfo(lcSecretServiceStore, "A request the secret service answered late found the keyring still locked");
        return;
    }
    qCInfo(lcSecretServiceStore, "The secret service answered a request late, with the keyring unlocked");
    notify();
}

SecretServiceStore::SecretServiceStore(std::chrono::milliseconds bound)
    : m_bound(bound)
    , m_unlocks(std::make_shared<Unlocks>())
    , m_watcher(std::make_unique<KeyringWatcher>(m_unlocks))
{
}

SecretServiceStore::~SecretServiceStore()
{
    setUnlockHandler({});
}

void SecretServiceStore::setUnlockHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_unlocks->mutex);
    m_unlocks->handler = std::move(handler);
}

SecretStore::Access SecretServiceStore::readAccess(const QString &service, const QString &account)
{
    return itemAccess(service, account);
}

SecretStore::Access SecretServiceStore::writeAccess()
{
    return defaultKeyringAccess();
}

SecretStore::Lookup SecretServiceStore::read(const QString &service, const QString &account)
{
    Wait wait = Wait::answered;
    const auto lookup = keyringThread().call<Lookup>(
        [service, account, unlocks = m_unlocks](Answer<Lookup> answer) {
            auto *job = makeJob<QKeychain::ReadPasswordJob>(service, account);
            QObject::connect(job, &QKeychain::Job::finished, job, [job, service, account, answer, unlocks] {
                switch (job->error()) {
                case QKeychain::NoError:
                    if (!answer({Outcome::done, job->binaryData()}))
                        unlocks->answeredLate();
                    return;
                case QKeychain::EntryNotFound:
                    if (keyringLocked("read", service, account)) {
                        answer({Outcome::locked, {}});
                        return;
                    }
                    if (!answer({Outcome::notFound, {}}))
                        unlocks->answeredLate();
                    return;
                default:
                    logFailure("read", job);
                    answer({failure(service, account), {}});
                }
            });
            job->start();
        },
        m_bound, &wait);
    logUnanswered("read", wait, m_bound);
    if (lookup)
        return *lookup;
    return {failure(service, account), {}};
}

bool SecretServiceStore::write(const QString &service, const QString &account, const QString &secret)
{
    Wait wait = Wait::answered;
    const auto written = keyringThread().call<bool>(
        [service, account, secret, unlocks = m_unlocks](Answer<bool> answer) {
            auto *job = makeJob<QKeychain::WritePasswordJob>(service, account);
            // Text, so the item holds the secret's UTF-8 bytes as they are.
            job->setTextData(secret);
            QObject::connect(job, &QKeychain::Job::finished, job, [job, service, account, answer, unlocks] {
                if (job->error() != QKeychain::NoError) {
                    logFailure("write", job);
                    answer(false);
                    return;
                }
                removeOtherItems(service, account);
                if (!answer(true))
                    unlocks->answeredLate();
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
        [service, account, unlocks = m_unlocks](Answer<Outcome> answer) {
            auto *job = makeJob<QKeychain::DeletePasswordJob>(service, account);
            QObject::connect(job, &QKeychain::Job::finished, job, [job, service, account, answer, unlocks] {
                switch (job->error()) {
                case QKeychain::NoError:
                    if (!answer(Outcome::done))
                        unlocks->answeredLate();
                    return;
                case QKeychain::EntryNotFound:
                    if (keyringLocked("removal", service, account)) {
                        answer(Outcome::locked);
                        return;
                    }
                    if (!answer(Outcome::notFound))
                        unlocks->answeredLate();
                    return;
                default:
                    logFailure("removal", job);
                    answer(failure(service, account));
                }
            });
            job->start();
        },
        m_bound, &wait);
    logUnanswered("removal", wait, m_bound);
    if (removed)
        return *removed;
    return failure(service, account);
}
