#include "KeychainManager.h"

#include "Platform/SecretStore.h"
#include "Platform/SettingsStore.h"

#include <QStringDecoder>

namespace {

QString apiKeyAccount()
{
    return QString::fromLatin1(KeychainManager::kAPIKeyAccount);
}

QString deviceIdService()
{
    return QString::fromLatin1(KeychainManager::kDeviceIdService);
}

QString deviceIdAccount()
{
    return QString::fromLatin1(KeychainManager::kDeviceIdAccount);
}

// The store said what it holds (a locked keyring or a failure did not).
bool storeAnswered(SecretStore::Outcome outcome)
{
    return outcome == SecretStore::Outcome::done || outcome == SecretStore::Outcome::notFound;
}

// The bytes as text, or nothing when they are not valid UTF-8.
std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

KeychainManager::KeychainManager(SecretStore &store, SettingsStore &settings, Migration migration)
    : m_store(store)
    , m_settings(settings)
{
    if (migration == Migration::atCreation)
        migrateLegacyItemsIfNeeded();
}

void KeychainManager::setUnlockHandler(std::function<void()> handler)
{
    m_store.setUnlockHandler(std::move(handler));
}

bool KeychainManager::saveAPIKey(const QString &key, APIService service)
{
    return m_store.write(service.rawValue(), apiKeyAccount(), key);
}

std::optional<QString> KeychainManager::retrieveAPIKey(APIService service)
{
    return lookUpAPIKey(service, Unlock::ask).text;
}

KeychainManager::Lookup KeychainManager::lookUpAPIKey(APIService service, Unlock unlock)
{
    return readText(service.rawValue(), apiKeyAccount(), unlock);
}

bool KeychainManager::deleteAPIKey(APIService service)
{
    return storeAnswered(m_store.remove(service.rawValue(), apiKeyAccount()));
}

bool KeychainManager::saveDeviceId(const QString &identifier)
{
    return m_store.write(deviceIdService(), deviceIdAccount(), identifier);
}

std::optional<QString> KeychainManager::retrieveDeviceId()
{
    return lookUpDeviceId(Unlock::ask).text;
}

KeychainManager::Lookup KeychainManager::lookUpDeviceId(Unlock unlock)
{
    return readText(deviceIdService(), deviceIdAccount(), unlock);
}

bool KeychainManager::canStoreWithoutPrompt()
{
    return m_store.writeAccess() == SecretStore::Access::open;
}

bool KeychainManager::deleteDeviceId()
{
    return storeAnswered(m_store.remove(deviceIdService(), deviceIdAccount()));
}

void KeychainManager::migrateLegacyItemsIfNeeded(Unlock unlock)
{
    if (m_settings.value(SettingsKeys::keychainMigrationCompleted))
        return;
    bool answered = true;
    for (const APIService service : APIService::allCases())
        answered = migrateLegacyAPIKey(service, unlock) && answered;
    answered = migrateLegacyDeviceId(unlock) && answered;
    // A failed save still ends the migration (its earlier item stays where it was); a store that could not say
    // what it holds does not.
    if (answered)
        m_settings.setValue(SettingsKeys::keychainMigrationCompleted, true);
}

bool KeychainManager::migrateLegacyAPIKey(APIService service, Unlock unlock)
{
    return migrate(legacyServices(service), apiKeyAccount(), unlock,
                   [this, service](const QString &key) { return saveAPIKey(key, service); });
}

bool KeychainManager::migrateLegacyDeviceId(Unlock unlock)
{
    return migrate(legacyDeviceIdServices(), deviceIdAccount(), unlock,
                   [this](const QString &identifier) { return saveDeviceId(identifier); });
}

QStringList KeychainManager::legacyServices(APIService service)
{
    const QString name = service == APIService::deepl ? QStringLiteral("deepl") : QStringLiteral("anthropic");
    return {QStringLiteral("com.parlomint.api.") + name, QStringLiteral("com.brambleshore.api.") + name};
}

QStringList KeychainManager::legacyDeviceIdServices()
{
    return {QStringLiteral("com.parlomint.device.id"), QStringLiteral("com.brambleshore.device.id")};
}

KeychainManager::Lookup KeychainManager::readText(const QString &service, const QString &account, Unlock unlock)
{
    if (unlock == Unlock::never) {
        // Asked first: the library's read of an item in a locked keyring brings up its unlock prompt by itself.
        switch (m_store.readAccess(service, account)) {
        case SecretStore::Access::open:
            break;
        case SecretStore::Access::locked:
            return {Lookup::State::locked, std::nullopt};
        case SecretStore::Access::unknown:
            return {Lookup::State::failed, std::nullopt};
        }
    }
    const SecretStore::Lookup lookup = m_store.read(service, account);
    switch (lookup.outcome) {
    case SecretStore::Outcome::done:
        return {Lookup::State::answered, decodeUtf8(lookup.secret)};
    case SecretStore::Outcome::notFound:
        return {Lookup::State::answered, std::nullopt};
    case SecretStore::Outcome::locked:
        return {Lookup::State::locked, std::nullopt};
    case SecretStore::Outcome::failed:
        break;
    }
    return {Lookup::State::failed, std::nullopt};
}

bool KeychainManager::migrate(const QStringList &earlierServices, const QString &account, Unlock unlock,
                              const std::function<bool(QString)> &save)
{
    bool answered = true;
    for (const QString &earlier : earlierServices) {
        // Asked first, as for any read that must not prompt: the library's read unlocks the keyring by itself.
        if (unlock == Unlock::never && m_store.readAccess(earlier, account) != SecretStore::Access::open) {
            answered = false;
            continue;
        }
        const SecretStore::Lookup lookup = m_store.read(earlier, account);
        answered = answered && storeAnswered(lookup.outcome);
        const std::optional<QString> value =
            lookup.outcome == SecretStore::Outcome::done ? decodeUtf8(lookup.secret) : std::nullopt;
        if (!value)
            continue;
        // Storing it would unlock the keyring new items go to: it waits where it is.
        if (unlock == Unlock::never && !canStoreWithoutPrompt())
            return false;
        // A failed save leaves the earlier item where it is.
        if (save(*value))
            m_store.remove(earlier, account);
        return true;
    }
    return answered;
}
