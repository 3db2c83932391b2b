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

    // Whether a read may bring up a locked keyring's unlock prompt first (and wait for the person's answer).
    enum class Unlock { ask, never };

    // What the store said about one value.
    struct Lookup
    {
        enum class State {
            answered, // the text, or none: nothing stored, or bytes that are not UTF-8 text
            locked,   // in a locked keyring: not read (its prompt dismissed, still waiting, or not asked for)
            failed,   // no answer (no secret service, or none in time)
        };
        State state = State::failed;
        std::optional<QString> text;

        bool answered() const { return state == State::answered; }
    };

    // Runs the one-time migration before it returns, or leaves it to the caller's migrateLegacyItemsIfNeeded().
    KeychainManager(SecretStore &store, SettingsStore &settings, Migration migration = Migration::atCreation);

    KeychainManager(const KeychainManager &) = delete;
    KeychainManager &operator=(const KeychainManager &) = delete;

    // Stores the key unchanged (an empty one too), replacing the service's key in one write: when the write fails,
    // the key stored before is still there.
    bool saveAPIKey(const QString &key, APIService service);
    // The stored key, when there is one and it is UTF-8 text.
    std::optional<QString> retrieveAPIKey(APIService service);
    // The same, telling an absent key from a store that could not say.
    Lookup lookUpAPIKey(APIService service, Unlock unlock);
    // True when the key was deleted or there was none.
    bool deleteAPIKey(APIService service);

    bool saveDeviceId(const QString &identifier);
    std::optional<QString> retrieveDeviceId();
    Lookup lookUpDeviceId(Unlock unlock);
    bool deleteDeviceId();
    // Whether a new value can be stored now without bringing up a locked keyring's unlock prompt.
    bool canStoreWithoutPrompt();

    // Runs the handler, on a thread of the store's, when what could not be read may be readable now: a keyring was
    // unlocked, or a request the store had given up waiting for succeeded after all. Empty: no one is told.
    void setUnlockHandler(std::function<void()> handler);

    // Moves the earlier versions' items once per installation. A store that could not answer a read (a locked
    // keyring) leaves the flag unset, so the next call tries again instead of leaving those items behind for good.
    // Without a prompt (Unlock::never), an item in a locked keyring is not read, nor one moved whose new place is a
    // locked keyring: each is left, and the flag unset, for a later call.
    void migrateLegacyItemsIfNeeded(Unlock unlock = Unlock::ask);
    // False when the store could not answer before an item was found: whether there is one is not known yet.
    bool migrateLegacyAPIKey(APIService service, Unlock unlock = Unlock::ask);
    bool migrateLegacyDeviceId(Unlock unlock = Unlock::ask);

    // The service names older versions used, in the order the migration tries them.
    static QStringList legacyServices(APIService service);
    static QStringList legacyDeviceIdServices();

private:
    Lookup readText(const QString &service, const QString &account, Unlock unlock);
    // Moves the first readable item of the earlier services to the current one, then deletes it there. False when a
    // read failed and no later service gave an item.
    bool migrate(const QStringList &earlierServices, const QString &account, Unlock unlock,
                 const std::function<bool(QString)> &save);

    SecretStore &m_store;
    SettingsStore &m_settings;
};
