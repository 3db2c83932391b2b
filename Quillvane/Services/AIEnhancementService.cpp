/*
 * Turns a dictated text into a request to the Anthropic Messages API and turns the answer back
 * into either a rewrite or nothing. enhance() first moves itself onto the service's own thread,
 * then reads the key through the configuration without a prompt, and only then hands over to
 * send(). send() refuses to go on without a key, with a key unfit for a header, or with an address
 * that is not https. The answer passes three checks in order before it counts: the stop reason,
 * then the first text block, then that text is not empty. Every path calls the completion exactly
 * once, and only the last one calls it with text.
 */
#include "AIEnhancementService.h"

#include "APIConfigurationManager.h"
#include "AnthropicAPI.h"

#include "Platform/Logging.h"
#include "Platform/ServiceAddresses.h"
#include "Platform/ServiceEndpoints.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>

QUILLVANE_LOGGING_CATEGORY(lcAIEnhancementService, "services", "AIEnhancementService")

AIEnhancementService::AIEnhancementService(APIConfigurationManager &configuration, QNetworkAccessManager &network,
                                           const ServiceAddresses &addresses, std::chrono::milliseconds timeout,
                                           QObject *parent)
    : QObject(parent)
    , m_configuration(configuration)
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
    // Only a type value outside the three cases gets here, and it yields an empty instruction, so
    // the model would see just "Transcription: " and the text.
    return {};
}

QString AIEnhancementService::message(EnhancementType type, const QString &text)
{
    return prompt(type) + QStringLiteral("\n\nTranscription: ") + text;
}

int AIEnhancementService::maxTokens(const QString &text)
{
    // Counted in UTF-8 bytes, not characters: "Grüße" has 5 characters but 7 bytes, which clamps
    // up to 1000. A 3000-byte text asks for 3000 tokens, and a 10000-byte one is capped at 4096.
    const qsizetype bytes = text.toUtf8().size();
    return int(std::clamp<qsizetype>(bytes, kMinAnswerTokens, kMaxAnswerTokens));
}

namespace {

std::optional<QJsonObject> answerObject(const ServiceRequest::Answer &answer)
{
    // A peer that was never reached, an empty body, or a body that is not a JSON object (an array,
    // or a parse error) all give nothing. The HTTP status plays no part here.
    if (!answer.reached || answer.body.isEmpty())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(answer.body);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// The answer's "stop_reason" when it says the model did not end its answer: cut at the token limit ("max_tokens") or
// at the context window, a refusal, a pause, a tool call, or a reason not known here. Whatever text such an answer
// holds lacks its end, or is no rewrite at all. Nothing when the model ended it ("end_turn", "stop_sequence") or the
// answer gives no reason (a peer that leaves it out).
std::optional<QString> unendedReason(const QJsonObject &object)
{
    const QJsonValue reason = object.value(QStringLiteral("stop_reason"));
    // A missing or null reason counts as ended, so answers from peers that leave the field out are
    // still judged by their content.
    if (reason.isUndefined() || reason.isNull())
        return std::nullopt;
    const QString name = reason.toString();
    if (name == QLatin1String("end_turn") || name == QLatin1String("stop_sequence"))
        return std::nullopt;
    // The reason goes into a log line as it is only when it reads as one.
    static const QRegularExpression word(QStringLiteral("^[a-z_]{1,64}$"));
    // "refusal" matches the pattern and is logged as it is. A non-string value reads as an empty
    // name, fails the isString test and becomes "not understood", as does a string like
    // "End-Turn".
    return reason.isString() && word.match(name).hasMatch() ? name : QStringLiteral("not understood");
}

// The first "text" block of the answer's "content", trimmed. The status is not looked at: an error answer has no
// "content".
std::optional<QString> rewriteIn(const QJsonObject &answer)
{
    const QJsonValue content = answer.value(QStringLiteral("content"));
    // One block that is not an object rejects the whole answer, even when a valid text block
    // follows it.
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
        // Only the first "text" block counts: if its "text" is not a string, the search stops with
        // nothing and later text blocks are never looked at.
        if (!text.isString())
            return std::nullopt;
        return text.toString().trimmed();
    }
    return std::nullopt;
}

} // namespace

void AIEnhancementService::enhance(const QString &text, EnhancementType type, TextCompletion completion)
{
    // The network manager belongs to the main thread.
    if (QThread::currentThread() != thread()) {
        // The completion is moved into the queued call, and the check is made again when the call
        // runs. By then the current thread matches, so the second pass goes straight on.
        QMetaObject::invokeMethod(
            this, [this, text, type, completion = std::move(completion)] { enhance(text, type, completion); },
            Qt::QueuedConnection);
        return;
    }
    // The keychain answers later through the event loop, and the guarded pointer lets the callback
    // tell whether the service still exists by then.
    QPointer<AIEnhancementService> self(this);
    m_configuration.readKeyWithoutPrompt(APIService::anthropic, [self, text, type, completion = std::move(completion)](
                                                                    KeychainManager::Lookup key) mutable {
        if (!self)
            return;
        // A locked key is only logged here; whether a request is made is left to send(), which
        // goes by key.text alone.
        if (key.state == KeychainManager::Lookup::State::locked)
            qCInfo(lcAIEnhancementService) << "Not rewritten: the Anthropic key is in a locked keyring (a "
                                              "dictation does not bring up its unlock prompt)";
        self->send(text, type, key.text, std::move(completion));
    });
}

bool AIEnhancementService::isEnhancementKeyLocked()
{
    // Reads only the status the configuration already holds, never the secret store, so it cannot
    // block or prompt.
    return m_configuration.anthropicStatus().kind() == APIConfigurationStatus::Kind::keyringLocked;
}

void AIEnhancementService::send(const QString &text, EnhancementType type, const std::optional<QString> &key,
                                TextCompletion completion)
{
    // This runs where the key's read answered: after enhance() returned, on the main thread.
    if (!key) {
        // No request is made at all, so nothing reaches the network without a key.
        completion(std::nullopt);
        return;
    }
    // Both checks come before the key is put into a header. A key with control characters, or a
    // plain http address, would otherwise carry the key out.
    if (!ServiceRequest::isHeaderSafe(*key) || !ServiceEndpoints::isSecureTransport(m_baseURL)) {
        qCWarning(lcAIEnhancementService) << "Not sending the Anthropic key: it holds control characters, or the "
                                             "address is not https";
        completion(std::nullopt);
        return;
    }
    const QJsonObject userMessage{{QStringLiteral("role"), QStringLiteral("user")},
                                  {QStringLiteral("content"), message(type, text)}};
    // Kept in a variable so the answer handler can name the exact limit in its max_tokens log
    // line.
    const int answerTokens = maxTokens(text);
    const QJsonObject body{{QStringLiteral("model"), QString::fromLatin1(AnthropicAPI::kModel)},
                           {QStringLiteral("max_tokens"), answerTokens},
                           {QStringLiteral("messages"), QJsonArray{userMessage}}};
    QNetworkRequest request = ServiceRequest::makeRequest(m_baseURL, m_timeout);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("x-api-key", key->toUtf8());
    request.setRawHeader("anthropic-version", AnthropicAPI::kVersion);
    ServiceRequest::send(m_network, "POST", request, QJsonDocument(body).toJson(QJsonDocument::Compact), this,
                         [answerTokens, completion = std::move(completion)](const ServiceRequest::Answer &answer) {
                             // Every answer that is no rewrite ends here with one log line that says why, never
                             // with the text or the key: the text goes out as it was dictated.
                             const std::optional<QJsonObject> object = answerObject(answer);
                             // The stop reason is checked before the content. A truncated answer
                             // that does hold text therefore still gives nothing, rather than half
                             // a rewrite.
                             if (const std::optional<QString> reason = object ? unendedReason(*object) : std::nullopt) {
                                 // The token limit gets its own message because it is the one
                                 // cause tied to the text's length.
                                 if (*reason == QLatin1String("max_tokens"))
                                     qCWarning(lcAIEnhancementService).nospace()
                                         << "Anthropic's rewrite stopped at the " << answerTokens
                                         << " tokens asked for (stop_reason max_tokens): the text goes out as it "
                                            "was dictated";
                                 else
                                     qCWarning(lcAIEnhancementService).nospace()
                                         << "Anthropic's answer is no finished rewrite (stop_reason "
                                         << qUtf8Printable(*reason) << "): the text goes out as it was dictated";
                                 completion(std::nullopt);
                                 return;
                             }
                             // A missing object, from an unreached peer or a body that is not
                             // JSON, ends here too. Only its status and body size are logged.
                             const std::optional<QString> rewritten = object ? rewriteIn(*object) : std::nullopt;
                             if (!rewritten) {
                                 qCInfo(lcAIEnhancementService).nospace()
                                     << "Anthropic gave no rewrite (status " << answer.status << ", "
                                     << answer.body.size() << " bytes)";
                                 completion(std::nullopt);
                                 return;
                             }
                             // The rewrite is already trimmed, so a reply of only whitespace
                             // reaches this check as an empty string.
                             if (!holdsText(rewritten)) {
                                 qCWarning(lcAIEnhancementService)
                                     << "Anthropic's rewrite is empty: the text goes out as it was dictated";
                                 completion(std::nullopt);
                                 return;
                             }
                             completion(rewritten);
                         });
}

