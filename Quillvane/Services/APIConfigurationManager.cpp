#include "APIConfigurationManager.h"

#include "APIKeyTester.h"
#include "KeychainManager.h"

#include "Platform/Logging.h"
#include "Platform/ServiceAddresses.h"
#include "Platform/SettingsStore.h"

#include <QTextBoundaryFinder>
#include <QUuid>

QUILLVANE_LOGGING_CATEGORY(lcAPIConfigurationManager, "services", "APIConfigurationManager")

template <typename T, typename Work, typename Then>
void APIConfigurationManager::onKeyring(SerialExecutor &executor, Work work, Then then)
{
    executor.run<bool>([this, work = std::move(work), then = std::move(then)]() mutable {
        // Posted from here, so it never runs inside the call that asked, however quickly the store answers. Work
        // still queued when this object goes is waited for first (the destructor), and its answer is dropped.
        QMetaObject::invokeMethod(
            this, [then = std::move(then), result = T(work())]() mutable { then(std::move(result)); },
            Qt::QueuedConnection);
        return true;
    });
}

APIConfigurationManager::APIConfigurationManager(KeychainManager &keychain, APIKeyTester &tester,
                                                 SettingsStore &settings, const ServiceAddresses &addresses,
                                                 QObject *parent)
    : QObject(parent)
    , m_keychain(keychain)
    , m_tester(tester)
    , m_settings(settings)
    , m_integratedServiceURL(addresses.relay.toString())
{
    qRegisterMetaType<APIConfigurationStatus>();
    loadSettings();
    // A locked keyring keeps every request waiting while its unlock prompt is up, so nothing here waits for the
    // store: the statuses follow when it answers, and again when a keyring is unlocked (here or in any program) or
    // a request it gave up on succeeds after all.
    m_keychain.setUnlockHandler([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                qCInfo(lcAPIConfigurationManager) << "The secret store may read more now; reloading the key statuses";
                // The earlier versions' keys, when the launch could not read them, come first. Nothing here asks
                // for an unlock: another keyring still locked would bring up its prompt while the person types.
                migrateLegacyItems(Unlock::never);
                reload(Unlock::never, {});
            },
            Qt::QueuedConnection);
    });
    migrateLegacyItems(Unlock::ask);
    reloadStatuses();
    // The identifier exists in the store from the first launch on, unless the keyring is locked then: the launch
    // asks for its unlock once (for the statuses), not a second time for this write.
    m_keyring.run<bool>([this] {
        deviceId(Unlock::never);
        return true;
    });
}

APIConfigurationManager::~APIConfigurationManager()
{
    m_keychain.setUnlockHandler({});
    m_dictationKeyring.finishQueued();
    m_keyring.finishQueued();
}

APIConfigurationStatus APIConfigurationManager::status(APIService service) const
{
    return service == APIService::deepl ? m_deeplStatus : m_anthropicStatus;
}

void APIConfigurationManager::loadStatuses()
{
    const Lookup deepL = m_keychain.lookUpAPIKey(APIService::deepl, Unlock::ask);
    const Lookup anthropic = m_keychain.lookUpAPIKey(APIService::anthropic, Unlock::ask);
    applyStoredKeys(deepL, anthropic);
}

void APIConfigurationManager::applyStoredKeys(const Lookup &deepL, const Lookup &anthropic, bool keepRunningTests)
{
    applyStoredKey(APIService::deepl, deepL, keepRunningTests);
    applyStoredKey(APIService::anthropic, anthropic, keepRunningTests);
}

void APIConfigurationManager::applyStoredKey(APIService service, const Lookup &key, bool keepRunningTests)
{
    // A key test under way sets the status itself when it ends.
    if (keepRunningTests && status(service).kind() == APIConfigurationStatus::Kind::testing)
        return;
    switch (key.state) {
    case Lookup::State::answered:
        setStatus(key.text ? APIConfigurationStatus::configured() : APIConfigurationStatus::notConfigured(), service);
        return;
    case Lookup::State::locked:
        if (status(service).kind() != APIConfigurationStatus::Kind::keyringLocked)
            qCInfo(lcAPIConfigurationManager) << "The" << service.displayName() << "key is in a locked keyring";
        setStatus(APIConfigurationStatus::keyringLocked(), service);
        return;
    case Lookup::State::failed:
        // The store said nothing about the key: what was known stays.
        return;
    }
}

bool APIConfigurationManager::isConfigured(APIService service) const
{
    return status(service).countsAsConfigured();
}

void APIConfigurationManager::testAndSaveKey(APIService service, const QString &key, std::function<void()> done)
{
    setStatus(APIConfigurationStatus::testing(), service);
    m_tester.test(service, key, [this, service, key, done = std::move(done)](bool valid) {
        if (!valid) {
            qCInfo(lcAPIConfigurationManager) << "The" << service.displayName() << "key did not pass its test";
            setStatus(
                APIConfigurationStatus::testFailure(QString::fromLatin1(APIConfigurationStatus::kInvalidKeyMessage)),
                service);
            if (done)
                done();
            return;
        }
        onKeyring<bool>(
            m_keyring, [this, service, key] { return m_keychain.saveAPIKey(key, service); },
            [this, service, done](bool saved) {
                if (!saved) {
                    qCWarning(lcAPIConfigurationManager)
                        << "The" << service.displayName() << "key passed its test but could not be stored";
                    setStatus(APIConfigurationStatus::testFailure(
                                  QString::fromLatin1(APIConfigurationStatus::kSaveFailedMessage)),
                              service);
                } else {
                    setStatus(APIConfigurationStatus::testSuccess(), service);
                    // The user's own key takes over from the relay.
                    if (service == APIService::deepl && m_useIntegratedService) {
                        setUseIntegratedService(false);
                        m_settings.setValue(SettingsKeys::useIntegratedService, false);
                    }
                }
                if (done)
                    done();
            });
    });
}

void APIConfigurationManager::setStatus(const APIConfigurationStatus &status, APIService service)
{
    APIConfigurationStatus &current = service == APIService::deepl ? m_deeplStatus : m_anthropicStatus;
    if (current == status && current.message() == status.message())
        return;
    current = status;
    if (service == APIService::deepl)
        emit deeplStatusChanged(status);
    else
        emit anthropicStatusChanged(status);
}

void APIConfigurationManager::markNotConfigured(APIService service)
{
    setStatus(APIConfigurationStatus::notConfigured(), service);
}

void APIConfigurationManager::loadSettings()
{
    setUseIntegratedService(m_settings.value(SettingsKeys::useIntegratedService));
    const QString stored = m_settings.value(SettingsKeys::integratedServiceURL);
    if (!stored.isEmpty() && stored != m_integratedServiceURL) {
        m_integratedServiceURL = stored;
        emit integratedServiceURLChanged(stored);
    }
}

bool APIConfigurationManager::canUseTranslation()
{
    return m_useIntegratedService || m_deeplStatus.countsAsConfigured();
}

bool APIConfigurationManager::isTranslationKeyLocked()
{
    return !m_useIntegratedService && m_deeplStatus.kind() == APIConfigurationStatus::Kind::keyringLocked;
}

QString APIConfigurationManager::getOrCreateDeviceId()
{
    return deviceId(Unlock::ask);
}

QString APIConfigurationManager::deviceId(Unlock unlock)
{
    const auto made = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); };
    // One at a time: two that both found none would each make and store their own.
    std::lock_guard lock(m_deviceIdMutex);
    const Lookup stored = m_keychain.lookUpDeviceId(unlock);
    if (stored.text) {
        m_deviceId = stored.text;
        return *stored.text;
    }
    // Only a store that answered that it holds none gets a new one: one that could not say may hold one, which a
    // write would replace (behind a second unlock prompt).
    if (!stored.answered() || (unlock == Unlock::never && !m_keychain.canStoreWithoutPrompt())) {
        if (!m_deviceId) {
            m_deviceId = made();
            qCInfo(lcAPIConfigurationManager)
                << "The secret store could not give the relay device identifier; using one made for this run";
        }
        return *m_deviceId;
    }
    // The one this run already uses, when there is one: the relay has seen it, so it is the one to keep (a save
    // that failed before is tried again with it, never with another).
    if (!m_deviceId)
        m_deviceId = made();
    if (!m_keychain.saveDeviceId(*m_deviceId))
        qCWarning(lcAPIConfigurationManager) << "The relay device identifier could not be stored";
    return *m_deviceId;
}

void APIConfigurationManager::readKeyWithoutPrompt(APIService service, std::function<void(Lookup key)> done)
{
    onKeyring<Lookup>(
        m_dictationKeyring, [this, service] { return m_keychain.lookUpAPIKey(service, Unlock::never); },
        [this, service, done = std::move(done)](Lookup key) {
            // The status says what the dictation found: a keyring locked since, or unlocked since.
            if (key.state == Lookup::State::locked ||
                status(service).kind() == APIConfigurationStatus::Kind::keyringLocked)
                applyStoredKey(service, key, true);
            done(std::move(key));
        });
}

void APIConfigurationManager::readDeviceIdWithoutPrompt(std::function<void(QString identifier)> done)
{
    onKeyring<QString>(
        m_dictationKeyring, [this] { return deviceId(Unlock::never); }, std::move(done));
}

void APIConfigurationManager::migrateLegacyItems(Unlock unlock)
{
    // Queued on the keyring thread ahead of whatever reads the keys next.
    m_keyring.run<bool>([this, unlock] {
        m_keychain.migrateLegacyItemsIfNeeded(unlock);
        return true;
    });
}

void APIConfigurationManager::reloadStatuses(std::function<void()> done)
{
    reload(Unlock::ask, std::move(done));
}

void APIConfigurationManager::reload(Unlock unlock, std::function<void()> done)
{
    onKeyring<std::pair<Lookup, Lookup>>(
        m_keyring,
        [this, unlock] {
            return std::pair{m_keychain.lookUpAPIKey(APIService::deepl, unlock),
                             m_keychain.lookUpAPIKey(APIService::anthropic, unlock)};
        },
        [this, done = std::move(done)](std::pair<Lookup, Lookup> stored) {
            applyStoredKeys(stored.first, stored.second, true);
            emit statusesLoaded();
            if (done)
                done();
        });
}

void APIConfigurationManager::loadStoredKey(APIService service, std::function<void(std::optional<QString> key)> done)
{
    onKeyring<std::optional<QString>>(
        m_keyring, [this, service] { return m_keychain.retrieveAPIKey(service); }, std::move(done));
}

void APIConfigurationManager::removeKey(APIService service, std::function<void(bool removed)> done)
{
    onKeyring<bool>(
        m_keyring, [this, service] { return m_keychain.deleteAPIKey(service); },
        [this, service, done = std::move(done)](bool removed) {
            if (removed)
                markNotConfigured(service);
            if (done)
                done(removed);
        });
}

QString APIConfigurationManager::maskedKey(const QString &key)
{
    // Counted and cut by whole characters: never half of a surrogate pair, never a mark without its letter.
    QList<qsizetype> starts;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, key);
    for (qsizetype at = 0; at >= 0 && at < key.size(); at = characters.toNextBoundary())
        starts.append(at);
    constexpr qsizetype kShown = 4;
    if (starts.size() < kMaskedKeyMinimumLength)
        return QStringLiteral("***");
    return key.left(starts.at(kShown)) + QStringLiteral("***..***") + key.mid(starts.at(starts.size() - kShown));
}

void APIConfigurationManager::setUseIntegratedService(bool value)
{
    if (m_useIntegratedService == value)
        return;
    m_useIntegratedService = value;
    emit useIntegratedServiceChanged(value);
}
