#include "APIConfigurationManager.h"

#include "APIKeyTester.h"
#include "KeychainManager.h"

#include "Platform/Logging.h"
#include "Platform/ServiceAddresses.h"
#include "Platform/SettingsStore.h"

#include <QTextBoundaryFinder>
#include <QUuid>

QUILLVANE_LOGGING_CATEGORY(lcAPIConfigurationManager, "services", "APIConfigurationManager")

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
    // store: the statuses follow when it answers, and again when a request it gave up on succeeds after all.
    m_keychain.setLateAnswerHandler([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                qCInfo(lcAPIConfigurationManager) << "The secret store answered late; reloading the key statuses";
                // The earlier versions' keys, when the launch could not read them, come first.
                migrateLegacyItems();
                reloadStatuses();
            },
            Qt::QueuedConnection);
    });
    migrateLegacyItems();
    reloadStatuses();
    // The identifier exists in the store from the first launch on.
    m_keyring.run<bool>([this] {
        getOrCreateDeviceId();
        return true;
    });
}

APIConfigurationManager::~APIConfigurationManager()
{
    m_keychain.setLateAnswerHandler({});
    m_keyring.finishQueued();
}

APIConfigurationStatus APIConfigurationManager::status(APIService service) const
{
    return service == APIService::deepl ? m_deeplStatus : m_anthropicStatus;
}

void APIConfigurationManager::loadStatuses()
{
    const bool hasDeepLKey = m_keychain.retrieveAPIKey(APIService::deepl).has_value();
    const bool hasAnthropicKey = m_keychain.retrieveAPIKey(APIService::anthropic).has_value();
    applyStoredKeys(hasDeepLKey, hasAnthropicKey);
}

void APIConfigurationManager::applyStoredKeys(bool hasDeepLKey, bool hasAnthropicKey, bool keepRunningTests)
{
    const auto apply = [&](bool stored, APIService service) {
        // A key test under way sets the status itself when it ends.
        if (keepRunningTests && status(service).kind() == APIConfigurationStatus::Kind::testing)
            return;
        setStatus(stored ? APIConfigurationStatus::configured() : APIConfigurationStatus::notConfigured(), service);
    };
    apply(hasDeepLKey, APIService::deepl);
    apply(hasAnthropicKey, APIService::anthropic);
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
        m_keyring.run<bool>([this, service, key] { return m_keychain.saveAPIKey(key, service); })
            .then(this, [this, service, done](bool saved) {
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

QString APIConfigurationManager::getOrCreateDeviceId()
{
    if (const std::optional<QString> stored = m_keychain.retrieveDeviceId())
        return *stored;
    const QString identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!m_keychain.saveDeviceId(identifier))
        qCWarning(lcAPIConfigurationManager) << "The relay device identifier could not be stored";
    return identifier;
}

void APIConfigurationManager::migrateLegacyItems()
{
    // Queued on the keyring thread ahead of whatever reads the keys next.
    m_keyring.run<bool>([this] {
        m_keychain.migrateLegacyItemsIfNeeded();
        return true;
    });
}

void APIConfigurationManager::reloadStatuses(std::function<void()> done)
{
    m_keyring
        .run<std::pair<bool, bool>>([this] {
            return std::pair{m_keychain.retrieveAPIKey(APIService::deepl).has_value(),
                             m_keychain.retrieveAPIKey(APIService::anthropic).has_value()};
        })
        .then(this, [this, done = std::move(done)](std::pair<bool, bool> stored) {
            applyStoredKeys(stored.first, stored.second, true);
            emit statusesLoaded();
            if (done)
                done();
        });
}

void APIConfigurationManager::loadStoredKey(APIService service, std::function<void(std::optional<QString> key)> done)
{
    m_keyring.run<std::optional<QString>>([this, service] { return m_keychain.retrieveAPIKey(service); })
        .then(this, [done = std::move(done)](std::optional<QString> key) { done(std::move(key)); });
}

void APIConfigurationManager::removeKey(APIService service, std::function<void(bool removed)> done)
{
    m_keyring.run<bool>([this, service] { return m_keychain.deleteAPIKey(service); })
        .then(this, [this, service, done = std::move(done)](bool removed) {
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
