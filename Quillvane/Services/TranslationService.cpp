/*
 * Translates a dictated text either through the integrated relay or directly with DeepL using the
 * user's key, chosen per request by the configuration. translate queues the work, and route wraps
 * the completion so that an empty result for a text with words becomes nothing. The chosen path
 * then reads its credential without a prompt, checks addresses and header values, sends a JSON
 * POST through ServiceRequest and parses the answer into the optional text. A relay answer of 429
 * later shows a quota alert whose second button switches to the API Config tab and, after a delay
 * kept in m_sheetDelays, opens the DeepL sheet.
 */
#include "TranslationService.h"

#include "APIConfigurationManager.h"

#include "Platform/AlertPresenter.h"
#include "Platform/Logging.h"
#include "Platform/NotificationHub.h"
#include "Platform/ServiceAddresses.h"
#include "Platform/ServiceEndpoints.h"
#include "Platform/Timer.h"
#include "Platform/TimerFactory.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QThread>

QUILLVANE_LOGGING_CATEGORY(lcTranslationService, "services", "TranslationService")

namespace {

// Language and locale codes (lower case) and the DeepL target code each gives.
const QHash<QString, QString> &deepLCodes()
{
    // Built once, on first call. Each lookup key is a lower-case input, and each group maps all
    // its inputs to one target code, so "pt" gives "PT-PT" while "pt-br" gives "PT-BR".
    static const QHash<QString, QString> table = [] {
        const QList<std::pair<const char *, QList<const char *>>> groups = {
            {"ZH", {"zh", "zh-hans", "zh-cn", "zh-sg", "zh-hant", "zh-tw", "zh-hk", "zh-mo"}},
            {"EN", {"en", "en-us", "en-gb", "en-au", "en-ca", "en-nz", "en-za"}},
            {"FR", {"fr", "fr-fr", "fr-ca", "fr-be", "fr-ch"}},
            {"DE", {"de", "de-de", "de-at", "de-ch"}},
            {"ES", {"es", "es-es", "es-mx", "es-ar", "es-co", "es-cl", "es-pe", "es-ve"}},
            {"IT", {"it", "it-it", "it-ch"}},
            {"JA", {"ja", "ja-jp"}},
            {"KO", {"ko", "ko-kr"}},
            {"PT-PT", {"pt", "pt-pt"}},
            {"PT-BR", {"pt-br"}},
            {"RU", {"ru", "ru-ru"}},
            {"NL", {"nl", "nl-nl", "nl-be"}},
            {"PL", {"pl", "pl-pl"}},
            {"SV", {"sv", "sv-se"}},
            {"DA", {"da", "da-dk"}},
            {"NB", {"no", "nb", "nn", "nb-no", "nn-no"}},
            {"FI", {"fi", "fi-fi"}},
            {"EL", {"el", "el-gr"}},
            {"BG", {"bg", "bg-bg"}},
            {"CS", {"cs", "cs-cz"}},
            {"ET", {"et", "et-ee"}},
            {"HU", {"hu", "hu-hu"}},
            {"LV", {"lv", "lv-lv"}},
            {"LT", {"lt", "lt-lt"}},
            {"RO", {"ro", "ro-ro"}},
            {"SK", {"sk", "sk-sk"}},
            {"SL", {"sl", "sl-si"}},
            {"TR", {"tr", "tr-tr"}},
            {"UK", {"uk", "uk-ua"}},
            {"AR", {"ar", "ar-sa", "ar-eg", "ar-ae", "ar-ma"}},
            {"ID", {"id", "id-id"}},
            {"HE", {"he", "he-il", "iw"}},
            {"TH", {"th", "th-th"}},
            {"VI", {"vi", "vi-vn"}},
            {"HI", {"hi", "hi-in"}},
        };
        QHash<QString, QString> codes;
        for (const auto &[code, inputs] : groups) {
            for (const char *input : inputs)
                codes.insert(QString::fromLatin1(input), QString::fromLatin1(code));
        }
        return codes;
    }();
    return table;
}

bool isMainThread()
{
    // False also before an application object exists.
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

TranslationService::TranslationService(APIConfigurationManager &configuration, QNetworkAccessManager &network,
                                       AlertPresenter &alerts, NotificationHub &notifications, TimerFactory &timers,
                                       const ServiceAddresses &addresses, Options options, QObject *parent)
    : QObject(parent)
    , m_configuration(configuration)
    , m_network(network)
    , m_alerts(alerts)
    , m_notifications(notifications)
    , m_timers(timers)
    , m_options(std::move(options))
    , m_deepL(addresses.deepL)
{
}

TranslationService::~TranslationService() = default;

void TranslationService::translate(const QString &text, const QString &targetLanguage, TextCompletion completion)
{
    // Always after the current event, also on the main thread.
    QMetaObject::invokeMethod(
        this,
        [this, text, targetLanguage, completion = std::move(completion)]() mutable {
            // Runs on this object's thread, with the text and language copied into the call. If
            // the service is destroyed before the queued call runs, the call is dropped and the
            // completion never runs.
            route(text, targetLanguage, std::move(completion));
        },
        Qt::QueuedConnection);
}

bool TranslationService::isAvailable()
{
    if (isMainThread())
        return m_configuration.canUseTranslation();
    // From another thread, the check runs on this object's thread while the caller blocks. On the
    // main thread it is called directly, since a blocking queued call to its own thread would
    // never return.
    bool available = false;
    QMetaObject::invokeMethod(
        this, [this, &available] { available = m_configuration.canUseTranslation(); }, Qt::BlockingQueuedConnection);
    return available;
}

bool TranslationService::isTranslationKeyLocked()
{
    return m_configuration.isTranslationKeyLocked();
}

QString TranslationService::deepLLanguageCode(const QString &language)
{
    // Looked up in lower case, so "en-GB" gives "EN"; an unknown code goes out upper-cased as
    // given, so "xx" becomes "XX".
    const QString lowered = language.toLower();
    if (const auto found = deepLCodes().constFind(lowered); found != deepLCodes().constEnd())
        return *found;
    return language.toUpper();
}

void TranslationService::route(const QString &text, const QString &targetLanguage, TextCompletion completion)
{
    // Read per request, so a changed setting applies to the next translation.
    const bool relay = m_configuration.useIntegratedService();
    // Either route may answer with an empty text: for a text with words that is no translation, and the caller
    // keeps the text.
    TextCompletion checked = [relay, hadText = holdsText(text),
                              completion = std::move(completion)](std::optional<QString> translation) {
        if (translation && hadText && !holdsText(translation)) {
            qCInfo(lcTranslationService) << (relay ? "The relay's" : "DeepL's")
                                         << "translation is empty: the text goes out untranslated";
            translation.reset();
        }
        completion(std::move(translation));
    };
    if (relay)
        translateViaRelay(text, targetLanguage, std::move(checked));
    else
        translateWithUserKey(text, targetLanguage, std::move(checked));
}

void TranslationService::translateWithUserKey(const QString &text, const QString &targetLanguage,
                                              TextCompletion completion)
{
    // The key is read asynchronously; the guard drops the request, completion included, if the
    // service is gone by then.
    QPointer<TranslationService> self(this);
    m_configuration.readKeyWithoutPrompt(
        APIService::deepl,
        [self, text, targetLanguage, completion = std::move(completion)](KeychainManager::Lookup key) mutable {
            if (!self)
                return;
            // Any missing key, locked or not, gives nothing; only the locked case is logged.
            if (!key.text) {
                if (key.state == KeychainManager::Lookup::State::locked)
                    qCInfo(lcTranslationService) << "Not translated: the DeepL key is in a locked keyring (a "
                                                    "dictation does not bring up its unlock prompt)";
                completion(std::nullopt);
                return;
            }
            self->sendDeepLRequest(*key.text, text, targetLanguage, std::move(completion));
        });
}

void TranslationService::sendDeepLRequest(const QString &key, const QString &text, const QString &targetLanguage,
                                          TextCompletion completion)
{
    // Checked before the key is put into the Authorization header.
    if (!ServiceRequest::isHeaderSafe(key)) {
        qCWarning(lcTranslationService) << "The stored DeepL key holds control characters; not sending it";
        completion(std::nullopt);
        return;
    }
    // For an endpoint that fails the transport check, nothing is sent and the caller gets nothing.
    if (!ServiceEndpoints::isSecureTransport(m_deepL)) {
        completion(std::nullopt);
        return;
    }
    // The key travels in the Authorization header and the text in the body, never in the address.
    const QJsonObject body{{QStringLiteral("text"), QJsonArray{text}},
                           {QStringLiteral("target_lang"), deepLLanguageCode(targetLanguage)}};
    // Manual redirects and the DeepL time-out come from makeRequest; the path is appended to any
    // prefix of the configured address.
    QNetworkRequest request = ServiceRequest::makeRequest(
        ServiceRequest::endpoint(m_deepL, QStringLiteral("/v2/translate")), m_options.deepLTimeout);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Authorization", "DeepL-Auth-Key " + key.toUtf8());
    // The context is this: if the service is destroyed first, the completion is never called. On
    // failure the status and body size are logged, not the text.
    ServiceRequest::send(m_network, "POST", request, QJsonDocument(body).toJson(QJsonDocument::Compact), this,
                         [completion = std::move(completion)](const ServiceRequest::Answer &answer) {
                             const std::optional<QString> translation = handleDeepLResponse(answer);
                             if (!translation)
                                 qCInfo(lcTranslationService).nospace()
                                     << "DeepL gave no translation (status " << answer.status << ", "
                                     << answer.body.size() << " bytes)";
                             completion(translation);
                         });
}

std::optional<QString> TranslationService::handleDeepLResponse(const ServiceRequest::Answer &answer)
{
    // The status is not tested: an answer of any status is judged by its body alone, so an error
    // body without translations gives nothing. An empty body also gives nothing.
    if (!answer.reached || answer.body.isEmpty())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(answer.body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue translations = document.object().value(QStringLiteral("translations"));
    if (!translations.isArray())
        return std::nullopt;
    const QJsonArray elements = translations.toArray();
    // Every element must decode, as the whole answer does or does not.
    for (const QJsonValue &element : elements) {
        // toObject of a non-object gives an empty object, so the isObject test decides. Each
        // element needs both string fields, even though only the first element's text is used.
        const QJsonObject translation = element.toObject();
        if (!element.isObject() || !translation.value(QStringLiteral("detected_source_language")).isString() ||
            !translation.value(QStringLiteral("text")).isString())
            return std::nullopt;
    }
    if (elements.isEmpty())
        return std::nullopt;
    // {"translations":[{"detected_source_language":"EN","text":"Hallo"}]} gives "Hallo"; an empty
    // array gives nothing.
    return elements.first().toObject().value(QStringLiteral("text")).toString();
}

void TranslationService::translateViaRelay(const QString &text, const QString &targetLanguage,
                                           TextCompletion completion)
{
    const QString address = m_configuration.integratedServiceURL();
    // Read on each request and parsed in strict mode.
    const QUrl relay(address, QUrl::StrictMode);
    // The request carries the application's token and the device identifier: only over https (or to this
    // machine), and only when the build has a token at all.
    if (address.isEmpty() || !ServiceEndpoints::isSecureTransport(relay)) {
        qCInfo(lcTranslationService) << "The relay address is missing or not an https address";
        completion(std::nullopt);
        return;
    }
    // The token's bytes are read as Latin-1, one character per byte, so any control byte in it is
    // caught.
    if (m_options.appToken.isEmpty() || !ServiceRequest::isHeaderSafe(QString::fromLatin1(m_options.appToken))) {
        qCInfo(lcTranslationService) << "This build has no relay token";
        completion(std::nullopt);
        return;
    }
    QPointer<TranslationService> self(this);
    m_configuration.readDeviceIdWithoutPrompt(
        [self, relay, text, targetLanguage, completion = std::move(completion)](QString deviceId) mutable {
            // Without the guard, a reply after the service's destruction would call into a deleted
            // object; in that case the completion is dropped.
            if (self)
                self->sendRelayRequest(relay, deviceId, text, targetLanguage, std::move(completion));
        });
}

void TranslationService::sendRelayRequest(const QUrl &relay, const QString &deviceId, const QString &text,
                                          const QString &targetLanguage, TextCompletion completion)
{
    // The identifier goes into a header; one with control characters is not sent.
    if (!ServiceRequest::isHeaderSafe(deviceId)) {
        completion(std::nullopt);
        return;
    }
    // Unlike the DeepL body, the text is a single string and the target key is "targetLang"; the
    // code is still the DeepL one.
    const QJsonObject body{{QStringLiteral("text"), text},
                           {QStringLiteral("targetLang"), deepLLanguageCode(targetLanguage)}};
    QNetworkRequest request = ServiceRequest::makeRequest(relay, m_options.relayTimeout);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("X-Device-Id", deviceId.toUtf8());
    request.setRawHeader("X-App-Token", m_options.appToken);
    ServiceRequest::send(m_network, "POST", request, QJsonDocument(body).toJson(QJsonDocument::Compact), this,
                         [this, completion = std::move(completion)](const ServiceRequest::Answer &answer) {
                             completion(handleRelayResponse(answer));
                         });
}

std::optional<QString> TranslationService::handleRelayResponse(const ServiceRequest::Answer &answer)
{
    // Order matters: a failed connection first, then 429, then any other non-200 status, and only
    // a 200 answer is parsed.
    if (!answer.reached)
        return std::nullopt;
    if (answer.status == 429) {
        qCInfo(lcTranslationService) << "The relay's daily quota is used up";
        // Shown after the completion has run: the dictation is delivered while the alert waits for the user.
        QMetaObject::invokeMethod(this, &TranslationService::showRelayQuotaAlert, Qt::QueuedConnection);
        return std::nullopt;
    }
    if (answer.status != 200) {
        qCInfo(lcTranslationService) << "The relay answered status" << answer.status;
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(answer.body);
    // object() of a non-object document is empty, so reading before the isObject test gives an
    // undefined value rather than failing.
    const QJsonValue translation = document.object().value(QStringLiteral("translation"));
    if (!document.isObject() || !translation.isString()) {
        qCInfo(lcTranslationService) << "The relay's answer holds no translation;" << answer.body.size() << "bytes";
        return std::nullopt;
    }
    return translation.toString();
}

void TranslationService::showRelayQuotaAlert()
{
    const QString message = QStringLiteral("Quota Tolvane Atteint");
    const QString information =
        QStringLiteral("Vous avez atteint votre quota journalier de 500 caractères avec Tolvane.\n\n"
                       "Le quota sera réinitialisé à minuit UTC.\n\n"
                       "Vous pouvez également configurer votre propre clé DeepL dans l'onglet API Config pour "
                       "continuer à traduire.");
    // Only answer 1, the second button in the list, goes on; any other answer returns.
    const int answer = m_alerts.runModal(message, information, AlertPresenter::Style::warning,
                                         {QStringLiteral("OK"), QStringLiteral("Configure my DeepL key")},
                                         AlertPresenter::Placement::overMainWindow);
    if (answer != 1)
        return;
    // The tab switch is posted first; the sheet is opened only after kConfigureSheetDelay, on a
    // single-shot timer owned here.
    m_notifications.postSwitchToAPIConfigTab();
    // Finished timers are dropped before a new one is added, so repeated alerts do not grow the
    // list; a pending one stays.
    std::erase_if(m_sheetDelays, [](const std::unique_ptr<Timer> &timer) { return !timer->isActive(); });
    m_sheetDelays.push_back(m_timers.singleShot());
    // Capturing this ties the callback to a timer this object owns.
    m_sheetDelays.back()->start(kConfigureSheetDelay, [this] { m_notifications.postOpenDeepLConfigSheet(); });
}
