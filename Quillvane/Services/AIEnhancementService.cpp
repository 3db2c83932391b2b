#include "AIEnhancementService.h"

#include "AnthropicAPI.h"
#include "KeychainManager.h"

#include "Platform/Logging.h"
#include "Platform/ServiceAddresses.h"
#include "Platform/ServiceEndpoints.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

QUILLVANE_LOGGING_CATEGORY(lcAIEnhancementService, "services", "AIEnhancementService")

AIEnhancementService::AIEnhancementService(KeychainManager &keychain, QNetworkAccessManager &network,
                                           const ServiceAddresses &addresses, std::chrono::milliseconds timeout,
                                           QObject *parent)
    : QObject(parent)
    , m_keychain(keychain)
    , m_network(network)
    , m_timeout(timeout)
    , m_baseURL(ServiceRequest::endpoint(addresses.anthropic, QString::fromLatin1(AnthropicAPI::kMessagesPath)))
{
}

QString AIEnhancementService::prompt(EnhancementType type)
{
    switch (type) {
    case EnhancementType::email:
        return QStringLiteral(
            "Transform this transcription into a professional email. IMPORTANT: Respond in the same language as the "
            "input text. Start directly with the email content (Subject: or equivalent, then body), without any "
            "introduction phrase. Give only the email content.");
    case EnhancementType::note:
        return QStringLiteral(
            "Organize this transcription into structured notes with clear sections and bullet points. IMPORTANT: "
            "Respond in the same language as the input text. Start directly with the notes, without any introduction "
            "phrase. Give only the notes content.");
    case EnhancementType::summary:
        return QStringLiteral(
            "Improve only the punctuation, grammar, and structure of this transcription. Do not change the meaning, "
            "do not add information, and do not remove content. IMPORTANT: Respond in the same language as the input "
            "text. Start directly with the improved text, without any introduction phrase. Give only the reformatted "
            "content.");
    }
    return {};
}

QString AIEnhancementService::message(EnhancementType type, const QString &text)
{
    return prompt(type) + QStringLiteral("\n\nTranscription: ") + text;
}

void AIEnhancementService::enhance(const QString &text, EnhancementType type, TextCompletion completion)
{
    // The network manager belongs to the main thread.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, text, type, completion = std::move(completion)] { enhance(text, type, completion); },
            Qt::QueuedConnection);
        return;
    }
    const std::optional<QString> key = m_keychain.retrieveAPIKey(APIService::anthropic);
    if (!key) {
        answerLater(std::move(completion));
        return;
    }
    if (!ServiceRequest::isHeaderSafe(*key) || !ServiceEndpoints::isSecureTransport(m_baseURL)) {
        qCWarning(lcAIEnhancementService) << "Not sending the Anthropic key: it holds control characters, or the "
                                             "address is not https";
        answerLater(std::move(completion));
        return;
    }
    const QJsonObject userMessage{{QStringLiteral("role"), QStringLiteral("user")},
                                  {QStringLiteral("content"), message(type, text)}};
    const QJsonObject body{{QStringLiteral("model"), QString::fromLatin1(AnthropicAPI::kModel)},
                           {QStringLiteral("max_tokens"), kMaxTokens},
                           {QStringLiteral("messages"), QJsonArray{userMessage}}};
    QNetworkRequest request = ServiceRequest::makeRequest(m_baseURL, m_timeout);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("x-api-key", key->toUtf8());
    request.setRawHeader("anthropic-version", AnthropicAPI::kVersion);
    ServiceRequest::send(m_network, "POST", request, QJsonDocument(body).toJson(QJsonDocument::Compact), this,
                         [completion = std::move(completion)](const ServiceRequest::Answer &answer) {
                             const std::optional<QString> rewritten = handleResponse(answer);
                             if (!rewritten)
                                 qCInfo(lcAIEnhancementService).nospace()
                                     << "Anthropic gave no rewrite (status " << answer.status << ", "
                                     << answer.body.size() << " bytes)";
                             completion(rewritten);
                         });
}

void AIEnhancementService::answerLater(TextCompletion completion)
{
    // Callers act on the answer where it arrives: never inside their own call.
    QMetaObject::invokeMethod(
        this, [completion = std::move(completion)] { completion(std::nullopt); }, Qt::QueuedConnection);
}

std::optional<QString> AIEnhancementService::handleResponse(const ServiceRequest::Answer &answer)
{
    if (!answer.reached || answer.body.isEmpty())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(answer.body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue content = document.object().value(QStringLiteral("content"));
    if (!content.isArray() || content.toArray().isEmpty())
        return std::nullopt;
    const QJsonArray blocks = content.toArray();
    for (const QJsonValue &block : blocks) {
        if (!block.isObject())
            return std::nullopt;
    }
    // The model may put other kinds of block (its reasoning, a tool call) before its text.
    for (const QJsonValue &block : blocks) {
        const QJsonObject object = block.toObject();
        if (object.value(QStringLiteral("type")).toString() != QLatin1String("text"))
            continue;
        const QJsonValue text = object.value(QStringLiteral("text"));
        if (!text.isString())
            return std::nullopt;
        return text.toString().trimmed();
    }
    return std::nullopt;
}
