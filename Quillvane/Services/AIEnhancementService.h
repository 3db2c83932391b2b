#pragma once

#include "ServiceRequest.h"

#include "Core/DictationServices.h"
#include "Core/SettingsTypes.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class KeychainManager;
class QNetworkAccessManager;
struct ServiceAddresses;

// Rewrites a dictated text with a language model (the Anthropic Messages API, with the user's own key): into an
// e-mail, into notes, or a clean-up of its punctuation and grammar. Every failure ends in "nothing", and the caller
// delivers the text as it was. Lives on the main thread, where its requests are made and answered.
class AIEnhancementService : public QObject, public EnhancementProvider
{
    Q_OBJECT

public:
    static constexpr int kMaxTokens = 1000;

    // Keeps the Messages address under the given Anthropic address.
    AIEnhancementService(KeychainManager &keychain, QNetworkAccessManager &network, const ServiceAddresses &addresses,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60), QObject *parent = nullptr);

    QUrl baseURL() const { return m_baseURL; }

    // The completion runs once, on the main thread, after this returned: with the model's answer trimmed, or with
    // nothing (no stored key: nothing, and no request is made).
    void enhance(const QString &text, EnhancementType type, TextCompletion completion) override;

    // The instruction of each rewrite.
    static QString prompt(EnhancementType type);
    // What the model is sent: the instruction, a blank line, "Transcription: " and the text as it is.
    static QString message(EnhancementType type, const QString &text);
    // The first "text" block of the answer's "content", trimmed. The status is not looked at: an error answer
    // has no "content".
    static std::optional<QString> handleResponse(const ServiceRequest::Answer &answer);

private:
    void answerLater(TextCompletion completion);

    KeychainManager &m_keychain;
    QNetworkAccessManager &m_network;
    std::chrono::milliseconds m_timeout;
    QUrl m_baseURL;
};
