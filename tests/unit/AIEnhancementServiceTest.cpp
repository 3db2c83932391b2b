#include "Services/AIEnhancementService.h"
#include "Platform/ServiceAddresses.h"
#include "Platform/SettingsStore.h"
#include "Services/APIConfigurationManager.h"
#include "Services/APIKeyTester.h"
#include "Services/KeychainManager.h"
#include "support/FakeSecretStore.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpPeer.h"
#include "support/StatusesLoaded.h"
#include "support/TemporaryEnvironment.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Response = LoopbackHttpPeer::Response;

class AIEnhancementServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.isListening());
        peer.setRoute("POST", "/v1/messages",
                      Response::json(200, R"({"content": [{"type": "text", "text": "Rewritten"}]})"));
        store.plant(QStringLiteral("com.quillvane.api.anthropic"), QStringLiteral("api-key"), "sk-ant-key");
        keychain = std::make_unique<KeychainManager>(store, SettingsStore::standard());
        configuration =
            std::make_unique<APIConfigurationManager>(*keychain, tester, SettingsStore::standard(), addresses);
        // Long enough for a loaded machine; the stall's own test shortens it.
        makeService(10s);
    }

    void makeService(std::chrono::milliseconds timeout)
    {
        service = std::make_unique<AIEnhancementService>(*configuration, network, addresses, timeout);
    }

    std::optional<QString> enhance(const QString &text, EnhancementType type = EnhancementType::email)
    {
        std::optional<std::optional<QString>> result;
        service->enhance(text, type, [&](std::optional<QString> rewritten) {
            EXPECT_FALSE(result) << "the completion ran twice";
            result = rewritten;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000)) << "no completion";
        return result.value_or(std::nullopt);
    }

    TemporaryEnvironment env;
    LoopbackHttpPeer peer;
    QNetworkAccessManager network;
    FakeSecretStore store;
    std::unique_ptr<KeychainManager> keychain;
    const ServiceAddresses addresses{.anthropic = peer.baseUrl()};
    APIKeyTester tester{network, addresses};
    std::unique_ptr<APIConfigurationManager> configuration;
    std::unique_ptr<AIEnhancementService> service;
};

TEST_F(AIEnhancementServiceTest, ThePromptsAreTheThreeRewrites)
{
    const struct
    {
        EnhancementType type;
        qsizetype length;
        const char *start;
    } cases[] = {
        {EnhancementType::email, 251, "Transform this transcription into a professional email."},
        {EnhancementType::note, 240, "Organize this transcription into structured notes"},
        {EnhancementType::summary, 319, "Improve only the punctuation, grammar, and structure"},
    };
    for (const auto &c : cases) {
        const QString prompt = AIEnhancementService::prompt(c.type);
        EXPECT_EQ(prompt.size(), c.length) << c.start;
        EXPECT_TRUE(prompt.startsWith(QString::fromLatin1(c.start))) << c.start;
        EXPECT_FALSE(prompt.contains('\n'));
        EXPECT_TRUE(prompt.contains("IMPORTANT: Respond in the same language as the input text."));
    }
    EXPECT_EQ(EnhancementType::fromRawValue(u"Note"), EnhancementType(EnhancementType::note));
    EXPECT_FALSE(EnhancementType::fromRawValue(u"note"));
}

// What reaches the service: the type's prompt, a blank line, "Transcription: " and the text, nothing else.
TEST_F(AIEnhancementServiceTest, EachRewriteSendsItsPromptAndTheTextAsItIs)
{
    const QString texts[] = {QStringLiteral("  call me at noon  "), QString()};
    int sent = 0;
    for (const EnhancementType type : EnhancementType::allCases()) {
        for (const QString &text : texts) {
            SCOPED_TRACE(type.rawValue().toStdString() + " / '" + text.toStdString() + "'");
            EXPECT_EQ(enhance(text, type), QStringLiteral("Rewritten"));
            ASSERT_EQ(peer.requestCount(), ++sent);
            const LoopbackHttpPeer::Request request = peer.requests().last();
            EXPECT_EQ(request.method, "POST");
            EXPECT_EQ(request.target, "/v1/messages");
            EXPECT_EQ(request.header("Content-Type"), "application/json");
            EXPECT_EQ(request.header("x-api-key"), "sk-ant-key");
            EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            EXPECT_EQ(body.size(), 3);
            EXPECT_EQ(body.value("model").toString(), "claude-haiku-4-5");
            EXPECT_EQ(body.value("max_tokens").toVariant(), QVariant(qlonglong(1000)));
            const QJsonArray messages = body.value("messages").toArray();
            ASSERT_EQ(messages.size(), 1);
            const QJsonObject message = messages.first().toObject();
            EXPECT_EQ(message.keys(), (QStringList{"content", "role"}));
            EXPECT_EQ(message.value("role").toString(), "user");
            EXPECT_EQ(message.value("content").toString(),
                      AIEnhancementService::prompt(type) + "\n\nTranscription: " + text);
        }
    }
}

TEST_F(AIEnhancementServiceTest, WithoutAKeyNothingIsSentAndTheAnswerComesAfterTheCall)
{
    ASSERT_TRUE(keychain->deleteAPIKey(APIService::anthropic));
    bool answered = false;
    service->enhance("text", EnhancementType::note, [&](std::optional<QString> rewritten) {
        answered = true;
        EXPECT_EQ(rewritten, std::nullopt);
    });
    // Not inside the call: callers act on the answer where it arrives.
    EXPECT_FALSE(answered);
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 5000));
    // No request was even started (a reply is the network manager's child from the start).
    EXPECT_TRUE(network.findChildren<QNetworkReply *>().isEmpty());
    EXPECT_EQ(peer.requestCount(), 0);

    // A stored key that could break its header is not sent either.
    ASSERT_TRUE(keychain->saveAPIKey(QStringLiteral("sk\r\nX-Other: 1"), APIService::anthropic));
    EXPECT_EQ(enhance("text"), std::nullopt);
    EXPECT_EQ(peer.requestCount(), 0);
}

// The key of a keyring locked after launch: the rewrite gives nothing at once, without the store being asked on the
// main thread or bringing up its unlock prompt (which would take the keyboard from where the text goes), and the
// status says why. Once the keyring is unlocked, the next rewrite reads the key again.
TEST_F(AIEnhancementServiceTest, AKeyInALockedKeyringIsNeverAskedForThroughAPromptNorOnTheMainThread)
{
    ASSERT_TRUE(statusesLoaded(*configuration));
    store.locked = true;
    store.clearCalls();
    EXPECT_EQ(enhance("text"), std::nullopt);
    EXPECT_EQ(peer.requestCount(), 0);
    EXPECT_EQ(store.prompts, 0);
    EXPECT_TRUE(store.mainThreadCalls().isEmpty()) << store.mainThreadCalls().join(", ").toStdString();
    EXPECT_FALSE(store.calls().isEmpty());
    EXPECT_EQ(configuration->anthropicStatus(), APIConfigurationStatus::keyringLocked());
    EXPECT_TRUE(service->isEnhancementKeyLocked());

    store.locked = false;
    EXPECT_EQ(enhance("text"), QStringLiteral("Rewritten"));
    EXPECT_EQ(configuration->anthropicStatus(), APIConfigurationStatus::configured());
    EXPECT_FALSE(service->isEnhancementKeyLocked());
}

TEST_F(AIEnhancementServiceTest, TheFirstTextBlockIsTheRewrite)
{
    const struct
    {
        const char *name;
        Response response;
        std::optional<QString> expected;
    } cases[] = {
        {"trimmed", Response::json(200, R"({"content": [{"type": "text", "text": " \n Dear team,\n\n Hi \t\n"}]})"),
         QStringLiteral("Dear team,\n\n Hi")},
        {"only whitespace", Response::json(200, R"({"content": [{"type": "text", "text": " \n "}]})"), std::nullopt},
        {"two blocks, the first counts",
         Response::json(200, R"({"content": [{"type": "text", "text": "A"}, {"type": "text", "text": "B"}]})"),
         QStringLiteral("A")},
        {"another kind of block first",
         Response::json(200, R"({"content": [{"type": "thinking", "thinking": "hm"}, {"type": "text", "text": "B"}]})"),
         QStringLiteral("B")},
        {"no text block", Response::json(200, R"({"content": [{"type": "tool_use", "id": "x"}]})"), std::nullopt},
        {"empty content", Response::json(200, R"({"content": []})"), std::nullopt},
        {"content of another type", Response::json(200, R"({"content": "text"})"), std::nullopt},
        {"a block that is not an object", Response::json(200, R"({"content": ["text"]})"), std::nullopt},
        {"a text that is not a string", Response::json(200, R"({"content": [{"type": "text", "text": 1}]})"),
         std::nullopt},
        {"an error object", Response::json(401, R"({"type": "error", "error": {"type": "authentication_error"}})"),
         std::nullopt},
        {"400 with content still counts", Response::json(400, R"({"content": [{"type": "text", "text": "X"}]})"),
         QStringLiteral("X")},
        {"429", Response::json(429, R"({"type": "error"})"), std::nullopt},
        {"500", Response::text(500, "down"), std::nullopt},
        {"malformed", Response::json(200, R"({"content": [)"), std::nullopt},
        {"not an object", Response::json(200, R"([1])"), std::nullopt},
        {"empty", Response::text(200, ""), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        peer.setRoute("POST", "/v1/messages", c.response);
        EXPECT_EQ(enhance("hello"), c.expected);
    }
}

// The answer may be as long as the dictation, in its own language: the limit grows with the text's UTF-8 bytes (no
// tokenizer spends more than a token on a byte, in any script; a limit by words would leave Japanese, which has no
// spaces, a single word), from 1000 up to 4096. The rest of the request stays as it is.
TEST_F(AIEnhancementServiceTest, ALongDictationAsksForAsManyTokensAsItsTextNeeds)
{
    const QString english = QStringLiteral("we will meet at the office tomorrow ");
    const struct
    {
        const char *name;
        QString text;
        int maxTokens;
    } cases[] = {
        {"empty", QString(), 1000},
        {"a sentence", QStringLiteral("call me at noon"), 1000},
        {"four minutes in English, 2880 bytes", english.repeated(80), 2880},
        {"Russian, 1560 letters in 2880 bytes", QStringLiteral("встретимся завтра в офисе ").repeated(60), 2880},
        {"Japanese, 840 characters in 2520 bytes, one word",
         QStringLiteral("明日オフィスで会いましょう。").repeated(60), 2520},
        {"twenty minutes in English", english.repeated(400), 4096},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        peer.clearRequests();
        EXPECT_EQ(enhance(c.text, EnhancementType::summary), QStringLiteral("Rewritten"));
        ASSERT_EQ(peer.requestCount(), 1);
        const QJsonObject body = QJsonDocument::fromJson(peer.requests().first().body).object();
        EXPECT_EQ(body.keys(), (QStringList{"max_tokens", "messages", "model"}));
        EXPECT_EQ(body.value("max_tokens").toVariant().typeId(), QMetaType::LongLong);
        EXPECT_EQ(body.value("max_tokens").toInteger(), c.maxTokens);
        EXPECT_EQ(body.value("model").toString(), "claude-haiku-4-5");
        EXPECT_EQ(body.value("messages").toArray().first().toObject().value("content").toString(),
                  AIEnhancementService::message(EnhancementType::summary, c.text));
    }
}

// An answer that stopped at the token limit is the start of a rewrite only: the dictation goes out as it was, and the
// log says why, without the text or the key.
TEST_F(AIEnhancementServiceTest, ARewriteCutShortAtItsTokenLimitIsNoRewriteAndTheLogSaysWhy)
{
    const QString dictated = QStringLiteral("the quarterly figures are better than we hoped ").repeated(300);
    const QByteArray cut = R"({"content": [{"type": "text", "text": "The quarterly figures are"}],
                               "stop_reason": "max_tokens", "usage": {"input_tokens": 3000, "output_tokens": 4096}})";
    LogCapture log;
    peer.setRoute("POST", "/v1/messages", Response::json(200, cut));
    EXPECT_EQ(enhance(dictated), std::nullopt);
    EXPECT_EQ(log.count(QtWarningMsg, "max_tokens"), 1) << log.all().toStdString();
    for (const char *secret : {"sk-ant-key", "quarterly", "figures"})
        EXPECT_FALSE(log.all().contains(QLatin1String(secret))) << secret;

    // The same answer, ended by the model itself, is the rewrite.
    QByteArray ended = cut;
    ended.replace("\"max_tokens\"", "\"end_turn\"");
    peer.setRoute("POST", "/v1/messages", Response::json(200, ended));
    EXPECT_EQ(enhance(dictated), QStringLiteral("The quarterly figures are"));
}

// A rewrite is only an answer the model ended ("end_turn", "stop_sequence", or no reason from a peer that leaves it
// out) that holds some text. Any other answer, however much of a text it holds, leaves the dictation as it was, and
// one log line gives the reason, never the text.
TEST_F(AIEnhancementServiceTest, OnlyAnEndedAnswerWithTextIsARewrite)
{
    const struct
    {
        const char *name;
        QByteArray body;
        std::optional<QString> expected;
        const char *logged; // the reason in the one warning; null: none
    } cases[] = {
        {"end_turn", R"({"content": [{"type": "text", "text": "Dear team"}], "stop_reason": "end_turn"})",
         QStringLiteral("Dear team"), nullptr},
        {"stop_sequence", R"({"content": [{"type": "text", "text": "Dear team"}], "stop_reason": "stop_sequence"})",
         QStringLiteral("Dear team"), nullptr},
        {"no stop_reason", R"({"content": [{"type": "text", "text": "Dear team"}]})", QStringLiteral("Dear team"),
         nullptr},
        {"a null stop_reason", R"({"content": [{"type": "text", "text": "Dear team"}], "stop_reason": null})",
         QStringLiteral("Dear team"), nullptr},
        {"an empty text", R"({"content": [{"type": "text", "text": ""}], "stop_reason": "end_turn"})", std::nullopt,
         "empty"},
        {"only whitespace", R"({"content": [{"type": "text", "text": " \n\t "}], "stop_reason": "end_turn"})",
         std::nullopt, "empty"},
        {"a refusal with the start of an answer",
         R"({"content": [{"type": "text", "text": "Dear team, I can"}], "stop_reason": "refusal"})", std::nullopt,
         "refusal"},
        {"a refusal with nothing", R"({"content": [], "stop_reason": "refusal"})", std::nullopt, "refusal"},
        {"cut at the context window",
         R"({"content": [{"type": "text", "text": "Dear team, the"}], "stop_reason": "model_context_window_exceeded"})",
         std::nullopt, "model_context_window_exceeded"},
        {"paused", R"({"content": [{"type": "text", "text": "Dear team"}], "stop_reason": "pause_turn"})", std::nullopt,
         "pause_turn"},
        {"a tool call", R"({"content": [{"type": "text", "text": "Dear team"}], "stop_reason": "tool_use"})",
         std::nullopt, "tool_use"},
        {"a reason not known here",
         R"({"content": [{"type": "text", "text": "Dear team"}], "stop_reason": "some_new_reason"})", std::nullopt,
         "some_new_reason"},
        {"a reason that is not a string", R"({"content": [{"type": "text", "text": "Dear team"}], "stop_reason": 3})",
         std::nullopt, "stop_reason"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        peer.setRoute("POST", "/v1/messages", Response::json(200, c.body));
        EXPECT_EQ(enhance("see you all tomorrow at the office"), c.expected);
        EXPECT_EQ(log.count(QtWarningMsg, QString()), c.logged ? 1 : 0) << log.all().toStdString();
        if (c.logged) {
            EXPECT_EQ(log.count(QtWarningMsg, QLatin1String(c.logged)), 1) << log.all().toStdString();
        }
        for (const char *secret : {"sk-ant-key", "Dear team", "office"})
            EXPECT_FALSE(log.all().contains(QLatin1String(secret))) << secret;
    }
}

TEST_F(AIEnhancementServiceTest, AnAnswerThatNeverComesEndsAtTheTimeoutWithNoRewrite)
{
    makeService(300ms);
    peer.setRoute("POST", "/v1/messages", Response::stalled());
    EXPECT_EQ(enhance("hello"), std::nullopt);
}

} // namespace
