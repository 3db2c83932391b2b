#pragma once

#include "ServiceRequest.h"

#include "Core/DictationServices.h"
#include "Core/SettingsTypes.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class APIConfigurationManager;
class QNetworkAccessManager;
struct ServiceAddresses;

// Rewrites a dictated text with a language model (the Anthropic Messages API, with the user's own key): into an
// e-mail, into notes, or a clean-up of its punctuation and grammar. Every failure ends in "nothing", and the caller
// delivers the text as it was. Lives on the main thread, where its requests are made and answered; the key is read
// through the API configuration, off the main thread and never through an unlock prompt, so a key in a locked
// keyring counts as none.
class AIEnhancementService : public QObject, public EnhancementProvider
{
    Q_OBJECT

public:
    // How long the answer may be, in tokens: as long as the dictation may need (the model answers in the text's own
    // language, at about its length), at least kMinAnswerTokens, at most kMaxAnswerTokens.
    static constexpr int kMinAnswerTokens = 1000;
    // The most claude-3-haiku writes in one answer; the model asked now writes more, but not much more within the
    // request's 60 s timeout.
    static constexpr int kMaxAnswerTokens = 4096;

    // Keeps the Messages address under the given Anthropic address.
    AIEnhancementService(APIConfigurationManager &configuration, QNetworkAccessManager &network,
                         const ServiceAddresses &addresses,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60), QObject *parent = nullptr);

    QUrl baseURL() const { return m_baseURL; }

    // The completion runs once, on the main thread, after this returned: with the model's answer trimmed, or with
    // nothing (no stored key: nothing, and no request is made). Only an answer the model ended and that holds some
    // text is a rewrite: one cut short (at its token limit or the context window), a refusal, or an empty one gives
    // nothing.
    void enhance(const QString &text, EnhancementType type, TextCompletion completion) override;
    bool isEnhancementKeyLocked() override;

    // The instruction of each rewrite.
    static QString prompt(EnhancementType type);
    // What the model is sent: the instruction, a blank line, "Transcription: " and the text as it is.
    static QString message(EnhancementType type, const QString &text);
    // The "max_tokens" asked for the text: one for each of its UTF-8 bytes, the most a tokenizer of bytes spends on a
    // text in any script (English takes about a token for 4 bytes, Chinese or Japanese about one for 3, so the
    // rewrite's own additions fit too), within the bounds above.
    static int maxTokens(const QString &text);

private:
    void send(const QString &text, EnhancementType type, const std::optional<QString> &key, TextCompletion completion);

    APIConfigurationManager &m_configuration;
    QNetworkAccessManager &m_network;
    std::chrono::milliseconds m_timeout;
    QUrl m_baseURL;
};
