#pragma once

#include "APIService.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class SecretStore;
class SettingsStore;

// The values kept in the secret store: the DeepL and Anthropic keys and the identifier the translation relay gets in
// "X-Device-Id". Every operation is synchronous, goes to the store (nothing is cached) and reports failure only by
// its result. Safe to call from any thread.
//
// Creating it moves, once per installation ("KeychainMigrationCompleted"), the items that older versions stored
// under their own service names, unless its maker runs that later (off the main thread).
class KeychainManager
{
public:
    using APIService = ::APIService;

    static constexpr const char *kAPIKeyAccount = "api-key";
    static constexpr const char *kDeviceIdService = "com.quillvane.device.id";
    static constexpr const char *kDeviceIdAccount = "device-id";

    enum class Migration { atCreation, byCaller };

    // Runs the one-time migration before it returns, or leaves it to the caller's migrateLegacyItemsIfNeeded().
    KeychainManager(SecretStore &store, SettingsStore &settings, Migration migration = Migration::atCreation);

    KeychainManager(const KeychainManager &) = delete;
    KeychainManager &operator=(const KeychainManager &) = delete;

    // Stores the key unchanged (an empty one too), replacing the service's key in one write: when the write fails,
    // the key stored before is still there.
    bool saveAPIKey(const QString &key, APIService service);
    // The stored key, when there is one and it is UTF-8 text.
    std::optional<QString> retrieveAPIKey(APIService service);
    // True when the key was deleted or there was none.
    bool deleteAPIKey(APIService service);

    bool saveDeviceId(const QString &identifier);
    std::optional<QString> retrieveDeviceId();
    bool deleteDeviceId();

    // Runs the handler, on a thread of the store's, when a request that the store had given up waiting for
    // succeeds after all (a keyring unlocked late). Empty: no one is told.
    void setLateAnswerHandler(std::function<void()> handler);

    // Moves the earlier versions' items once per installation. A store that could not answer a read (a locked
    // keyring) leaves the flag unset, so the next call tries again instead of leaving those items behind for good.
    void migrateLegacyItemsIfNeeded();
    // False when the store could not answer before an item was found: whether there is one is not known yet.
    bool migrateLegacyAPIKey(APIService service);
    bool migrateLegacyDeviceId();

    // The service names older versions used, in the order the migration tries them.
    static QStringList legacyServices(APIService service);
    static QStringList legacyDeviceIdServices();

private:
    std::optional<QString> readText(const QString &service, const QString &account);
    // Moves the first readable item of the earlier services to the current one, then deletes it there. False when a
    // read failed and no later service gave an item.
    bool migrate(const QStringList &earlierServices, const QString &account, const std::function<bool(QString)> &save);

    SecretStore &m_store;
    SettingsStore &m_settings;
};
