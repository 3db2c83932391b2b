#pragma once

#include "APIConfigurationStatus.h"
#include "APIService.h"
#include "KeychainManager.h"

#include "Core/DictationServices.h"
#include "Platform/SerialExecutor.h"

#include <QObject>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

class APIKeyTester;
class SettingsStore;
struct ServiceAddresses;

// The configuration of the outside services that need a key (DeepL, Anthropic) and of the translation relay: each
// key's status, the live test before a key is stored, whether translation can be used at all, and the identifier
// the relay gets. Lives on the main thread; its properties change there and only there.
//
// Creating it loads the two relay settings and, without waiting on the main thread (a locked keyring can keep the
// store from answering for as long as its unlock prompt is up), runs the keychain's one-time migration, reads both
// statuses from the secret store and makes sure a relay device identifier is stored (when the keyring lets it be
// written without a prompt). Both statuses are read again
// (without a prompt) whenever a keyring is unlocked or the store answers late, so a keyring unlocked after launch
// shows its keys. A key the store cannot read because its keyring is locked shows as keyringLocked, never as
// notConfigured; one the store could not answer for at all keeps the status it had.
//
// A dictation reads its key here too, never on the main thread and never through an unlock prompt: the prompt would
// take the keyboard from the application the text is for.
class APIConfigurationManager : public QObject, public TranslationAvailability
{
    Q_OBJECT
    Q_PROPERTY(APIConfigurationStatus deeplStatus READ deeplStatus NOTIFY deeplStatusChanged)
    Q_PROPERTY(APIConfigurationStatus anthropicStatus READ anthropicStatus NOTIFY anthropicStatusChanged)
    Q_PROPERTY(bool useIntegratedService READ useIntegratedService NOTIFY useIntegratedServiceChanged)
    Q_PROPERTY(QString integratedServiceURL READ integratedServiceURL NOTIFY integratedServiceURLChanged)

public:
    // The relay's default address is the given relay address.
    APIConfigurationManager(KeychainManager &keychain, APIKeyTester &tester, SettingsStore &settings,
                            const ServiceAddresses &addresses, QObject *parent = nullptr);
    ~APIConfigurationManager() override;

    APIConfigurationStatus deeplStatus() const { return m_deeplStatus; }
    APIConfigurationStatus anthropicStatus() const { return m_anthropicStatus; }
    APIConfigurationStatus status(APIService service) const;
    // Translations go through the relay. Starts as stored; afterwards it can only fall to false.
    bool useIntegratedService() const { return m_useIntegratedService; }
    // The relay's translate address, as configured: not checked here.
    QString integratedServiceURL() const { return m_integratedServiceURL; }

    // Sets each status from the secret store: configured when a key is stored, notConfigured when none is,
    // keyringLocked when its keyring is locked (a failed read leaves the status). Synchronous.
    void loadStatuses();
    // configured or testSuccess.
    bool isConfigured(APIService service) const;
    // Tests the key (as typed: neither trimmed nor checked here) with the service, then stores it when valid. The
    // status goes to testing at once and ends as testSuccess, or testFailure with "Invalid API key" (nothing
    // stored; an earlier key stays) or "Failed to save key" (the earlier key stays too). A DeepL key that is saved
    // switches the relay off. `done` runs on the main thread once the status holds the outcome. The main thread is
    // never blocked: the test is a network request and the save runs on a thread of its own.
    void testAndSaveKey(APIService service, const QString &key, std::function<void()> done = {});
    void setStatus(const APIConfigurationStatus &status, APIService service);
    // After the window deleted the service's key.
    void markNotConfigured(APIService service);
    // "useIntegratedService" (absent: false) and "integratedServiceURL" (empty: the default stays).
    void loadSettings();
    // The relay is on, or a DeepL key counts as configured. Reads only the statuses, never the store.
    bool canUseTranslation() override;
    // The relay is off and the DeepL key is in a locked keyring.
    bool isTranslationKeyLocked() override;
    // The identifier sent to the relay; one per run. When the store answers that it holds none, the one known in
    // this run (else a new upper-case UUID) is stored, and returned even when it could not be: the next call stores
    // that same one. When the store cannot answer (a locked keyring), the one known in this run, or one made for the
    // rest of it, is returned and nothing is written over the stored one. May bring up an unlock prompt.
    QString getOrCreateDeviceId();

    // For a dictation: the key, read off the main thread without ever bringing up an unlock prompt; `done` runs on
    // the main thread. A key in a locked keyring comes back locked and its status says so from then on; a
    // keyringLocked status catches up with a key that can be read again.
    void readKeyWithoutPrompt(APIService service, std::function<void(KeychainManager::Lookup key)> done);
    // For a relay request: the device identifier as getOrCreateDeviceId() gives it, without a prompt, off the main
    // thread; `done` runs on the main thread.
    void readDeviceIdWithoutPrompt(std::function<void(QString identifier)> done);

    // For windows, the same without waiting for the secret store on the main thread: the work runs on a thread of
    // its own, and `done` runs on the main thread afterwards. A status whose key test is under way is left to it.
    // A locked keyring brings up its unlock prompt (pressing Reload is how the person unlocks it from here).
    void reloadStatuses(std::function<void()> done = {});
    void loadStoredKey(APIService service, std::function<void(std::optional<QString> key)> done);
    // Deletes the stored key; when it is gone (or was not there), the status becomes notConfigured.
    void removeKey(APIService service, std::function<void(bool removed)> done = {});

    // How a stored key is shown, wherever it is: its first 4 and last 4 characters around "***..***" once it has
    // kMaskedKeyMinimumLength characters, so that at most half of it shows; a shorter key is only "***". Counted by
    // user-perceived characters.
    static constexpr qsizetype kMaskedKeyMinimumLength = 16;
    static QString maskedKey(const QString &key);

signals:
    void deeplStatusChanged(const APIConfigurationStatus &status);
    void anthropicStatusChanged(const APIConfigurationStatus &status);
    void useIntegratedServiceChanged(bool useIntegratedService);
    void integratedServiceURLChanged(const QString &url);
    // After reloadStatuses() (at creation, on a late answer of the store, or asked for) set both statuses.
    void statusesLoaded();

private:
    using Lookup = KeychainManager::Lookup;
    using Unlock = KeychainManager::Unlock;

    void setUseIntegratedService(bool value);
    // The keychain's one-time migration, on the keyring thread (again, without a prompt, after a keyring was
    // unlocked, when the launch's reads could not be answered).
    void migrateLegacyItems(Unlock unlock);
    void reload(Unlock unlock, std::function<void()> done);
    void applyStoredKeys(const Lookup &deepL, const Lookup &anthropic, bool keepRunningTests = false);
    // What a read told about a key: its status follows unless a key test is under way.
    void applyStoredKey(APIService service, const Lookup &key, bool keepRunningTests);
    QString deviceId(Unlock unlock);
    // Runs the work on the executor's thread, then `then` with its result here on the main thread, always after
    // the current call returned.
    template <typename T, typename Work, typename Then> void onKeyring(SerialExecutor &executor, Work work, Then then);

    KeychainManager &m_keychain;
    APIKeyTester &m_tester;
    SettingsStore &m_settings;
    APIConfigurationStatus m_deeplStatus = APIConfigurationStatus::notConfigured();
    APIConfigurationStatus m_anthropicStatus = APIConfigurationStatus::notConfigured();
    bool m_useIntegratedService = false;
    QString m_integratedServiceURL;
    // The relay identifier last read or made in this run (on the keyring threads).
    std::mutex m_deviceIdMutex;
    std::optional<QString> m_deviceId;
    // Last, so they go first: their queued work uses the members above. The dictations' reads have a thread of
    // their own, never queued behind a read that waits for an unlock prompt.
    SerialExecutor m_keyring{QStringLiteral("APIConfiguration")};
    SerialExecutor m_dictationKeyring{QStringLiteral("DictationKeys")};
};
