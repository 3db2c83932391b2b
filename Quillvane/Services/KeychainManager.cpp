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

void KeychainManager::setLateAnswerHandler(std::function<void()> handler)
{
    m_store.setLateAnswerHandler(std::move(handler));
}

bool KeychainManager::saveAPIKey(const QString &key, APIService service)
{
    return m_store.write(service.rawValue(), apiKeyAccount(), key);
}

std::optional<QString> KeychainManager::retrieveAPIKey(APIService service)
{
    return readText(service.rawValue(), apiKeyAccount());
}

bool KeychainManager::deleteAPIKey(APIService service)
{
    return m_store.remove(service.rawValue(), apiKeyAccount()) != SecretStore::Outcome::failed;
}

bool KeychainManager::saveDeviceId(const QString &identifier)
{
    return m_store.write(deviceIdService(), deviceIdAccount(), identifier);
}

std::optional<QString> KeychainManager::retrieveDeviceId()
{
    return readText(deviceIdService(), deviceIdAccount());
}

bool KeychainManager::deleteDeviceId()
{
    return m_store.remove(deviceIdService(), deviceIdAccount()) != SecretStore::Outcome::failed;
}

void KeychainManager::migrateLegacyItemsIfNeeded()
{
    if (m_settings.value(SettingsKeys::keychainMigrationCompleted))
        return;
    bool answered = true;
    for (const APIService service : APIService::allCases())
        answered = migrateLegacyAPIKey(service) && answered;
    answered = migrateLegacyDeviceId() && answered;
    // A failed save still ends the migration (its earlier item stays where it was); a store that could not say
    // what it holds does not.
    if (answered)
        m_settings.setValue(SettingsKeys::keychainMigrationCompleted, true);
}

bool KeychainManager::migrateLegacyAPIKey(APIService service)
{
    return migrate(legacyServices(service), apiKeyAccount(),
                   [this, service](const QString &key) { return saveAPIKey(key, service); });
}

bool KeychainManager::migrateLegacyDeviceId()
{
    return migrate(legacyDeviceIdServices(), deviceIdAccount(),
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

std::optional<QString> KeychainManager::readText(const QString &service, const QString &account)
{
    const SecretStore::Lookup lookup = m_store.read(service, account);
    if (lookup.outcome != SecretStore::Outcome::done)
        return std::nullopt;
    return decodeUtf8(lookup.secret);
}

bool KeychainManager::migrate(const QStringList &earlierServices, const QString &account,
                              const std::function<bool(QString)> &save)
{
    bool answered = true;
    for (const QString &earlier : earlierServices) {
        const SecretStore::Lookup lookup = m_store.read(earlier, account);
        answered = answered && lookup.outcome != SecretStore::Outcome::failed;
        const std::optional<QString> value =
            lookup.outcome == SecretStore::Outcome::done ? decodeUtf8(lookup.secret) : std::nullopt;
        if (!value)
            continue;
        // A failed save leaves the earlier item where it is.
        if (save(*value))
            m_store.remove(earlier, account);
        return true;
    }
    return answered;
}
