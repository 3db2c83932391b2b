/*
 * Checks a DeepL or Anthropic key with one live request. test() picks the service, and each
 * per-service method first requires a header-safe key and a secure address; without both it
 * answers invalid through answerLater() and sends nothing. Otherwise a request built with
 * ServiceRequest carries the key in that service's header, and the answer's callback reduces
 * reached and status to one boolean verdict.
 */
#include "APIKeyTester.h"

#include "AnthropicAPI.h"
#include "ServiceRequest.h"

#include "Platform/Logging.h"
#include "Platform/ServiceAddresses.h"
#include "Platform/ServiceEndpoints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QUILLVANE_LOGGING_CATEGORY(lcAPIKeyTester, "services", "APIKeyTester")

APIKeyTester::APIKeyTester(QNetworkAccessManager &network, const ServiceAddresses &addresses, Timeouts timeouts,
                           QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_timeouts(timeouts)
    , m_deepL(addresses.deepL)
    , m_anthropic(addresses.anthropic)
{
}

// Every service other than DeepL goes to the Anthropic test.
void APIKeyTester::test(APIService service, const QString &key, Verdict verdict)
{
    if (service == APIService::deepl)
        testDeepLKey(key, std::move(verdict));
    else
        testAnthropicKey(key, std::move(verdict));
}

void APIKeyTester::testDeepLKey(const QString &key, Verdict verdict)
{
    // With a key unfit for a header, or an address without secure transport, no request is made
    // and the key is never sent.
    if (!ServiceRequest::isHeaderSafe(key) || !ServiceEndpoints::isSecureTransport(m_deepL)) {
        answerLater(std::move(verdict), false);
        return;
    }
    QNetworkRequest request =
        ServiceRequest::makeRequest(ServiceRequest::endpoint(m_deepL, QStringLiteral("/v2/usage")), m_timeouts.deepL);
    // The key goes in as UTF-8 bytes after the "DeepL-Auth-Key " prefix.
    request.setRawHeader("Authorization", "DeepL-Auth-Key " + key.toUtf8());
    ServiceRequest::send(m_network, "GET", request, {}, this,
                         [verdict = std::move(verdict)](const ServiceRequest::Answer &answer) {
                             qCDebug(lcAPIKeyTester) << "DeepL key test answered" << answer.status;
                             // An unreached service (no network, a time-out) or any status but
                             // 200, such as 403, gives false.
                             verdict(answer.reached && answer.status == 200);
                         });
}

void APIKeyTester::testAnthropicKey(const QString &key, Verdict verdict)
{
    if (!ServiceRequest::isHeaderSafe(key) || !ServiceEndpoints::isSecureTransport(m_anthropic)) {
        answerLater(std::move(verdict), false);
        return;
    }
    // The smallest useful request: one user message, with the answer capped at 10 tokens.
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("user")},
                              {QStringLiteral("content"), QStringLiteral("Hi")}};
    const QJsonObject body{{QStringLiteral("model"), QString::fromLatin1(AnthropicAPI::kModel)},
                           {QStringLiteral("max_tokens"), 10},
                           {QStringLiteral("messages"), QJsonArray{message}}};
    QNetworkRequest request = ServiceRequest::makeRequest(
        ServiceRequest::endpoint(m_anthropic, QString::fromLatin1(AnthropicAPI::kMessagesPath)), m_timeouts.anthropic);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("x-api-key", key.toUtf8());
    request.setRawHeader("anthropic-version", AnthropicAPI::kVersion);
    ServiceRequest::send(m_network, "POST", request, QJsonDocument(body).toJson(QJsonDocument::Compact), this,
                         [verdict = std::move(verdict)](const ServiceRequest::Answer &answer) {
                             qCDebug(lcAPIKeyTester) << "Anthropic key test answered" << answer.status;
                             // A 400 still means the key passed authentication, while a rejected
                             // key's status, such as 401, gives false.
                             verdict(answer.reached && (answer.status == 200 || answer.status == 400));
                         });
}

void APIKeyTester::answerLater(Verdict verdict, bool valid)
{
    // Queued on this object's thread, so the verdict runs only after the calling method has
    // returned; Qt drops the call if this object is destroyed first.
    QMetaObject::invokeMethod(
        this, [verdict = std::move(verdict), valid] { verdict(valid); }, Qt::QueuedConnection);
}
