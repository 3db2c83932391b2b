#include "Platform/NotificationHub.h"
#include "Platform/ServiceAddresses.h"
#include "Platform/SettingsStore.h"
#include "Platform/TimerFactory.h"
#include "Platform/linux/SecretServiceStore.h"
#include "Recognition/RecognitionEngines.h"
#include "Recognition/TranscriptionManager.h"
#include "Services/AIEnhancementService.h"
#include "Services/APIConfigurationManager.h"
#include "Services/APIKeyTester.h"
#include "Services/KeychainManager.h"
#include "Services/TranslationService.h"
#include "support/DesktopDictationController.h"
#include "support/DesktopServices.h"
#include "support/FailingParakeetEngine.h"
#include "support/FakeAudioCapture.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpPeer.h"
#include "support/PasteTarget.h"
#include "support/StatusesLoaded.h"
#include "support/TemporaryEnvironment.h"
#include "support/Xdotool.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QTest>

#include <gtest/gtest.h>

// Whole dictations on the test desktop through the text services: the keys in the desktop's keyring, DeepL and
// Anthropic as loopback peers, the result pasted into another process's focused field. A service that fails costs
// the rewrite or the translation, never the dictation.
namespace {

using namespace std::chrono_literals;
using Response = LoopbackHttpPeer::Response;

constexpr int kTimeoutMs = 15000;
const QString kDictated = QStringLiteral("Bonjour à tous, je vous écris pour confirmer notre rendez-vous de demain "
                                         "matin au bureau.");
const QByteArray kDeepLKey = "e2e-deepl-key-4f1c:fx";
const QByteArray kAnthropicKey = "sk-ant-e2e-key-7d20";

// whisper.cpp as the transcription manager sees it, answering every recording with the same text.
class FixedWhisperEngine : public WhisperCppEngine
{
public:
    void transcribe(const QUrl &, const std::optional<QString> &, TranscriptionEngine, Completion completion) override
    {
        QMetaObject::invokeMethod(
            qApp, [completion = std::move(completion)] { completion(kDictated); }, Qt::QueuedConnection);
    }
};

class TextServicesEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DesktopServices::requireDisplay());
        ASSERT_TRUE(DesktopServices::requireSecretService());
        ASSERT_TRUE(deepL.isListening());
        ASSERT_TRUE(anthropic.isListening());
        // Logs at every level, so a secret in any of them would show.
        QLoggingCategory::setFilterRules(QStringLiteral("quillvane.*=true"));

        keychain = std::make_unique<KeychainManager>(secrets, SettingsStore::standard());
        ASSERT_TRUE(keychain->saveAPIKey(QString::fromLatin1(kDeepLKey), APIService::deepl));
        ASSERT_TRUE(keychain->saveAPIKey(QString::fromLatin1(kAnthropicKey), APIService::anthropic));
        configuration =
            std::make_unique<APIConfigurationManager>(*keychain, tester, SettingsStore::standard(), addresses);
        ASSERT_TRUE(statusesLoaded(*configuration));
        ASSERT_TRUE(configuration->canUseTranslation());
        translation = std::make_unique<TranslationService>(*configuration, network, alerts, hub, TimerFactory::system(),
                                                           addresses, TranslationService::Options{{}, 2s, 2s});
        enhancement = std::make_unique<AIEnhancementService>(*configuration, network, addresses, 2s);
        transcription = std::make_unique<TranscriptionManagerService>(
            TranscriptionEngines{&whisper, &parakeet, translation.get(), translation.get()});

        desktop = std::make_unique<DesktopDictationController>(transcription.get(), microphone.factory(), nullptr,
                                                               [this](DictationDependencies &deps) {
                                                                   deps.translation = translation.get();
                                                                   deps.enhancement = enhancement.get();
                                                                   deps.apiConfiguration = configuration.get();
                                                               });
        manager = desktop->manager.get();
        ASSERT_TRUE(manager->isDictationHotKeyRegistered());
        // The translation shortcut: Ctrl+Shift+T.
        ASSERT_EQ(manager->updateTranslateShortcut(
                      CustomShortcut(17, CustomShortcut::ctrlModifier | CustomShortcut::shiftModifier)),
                  ShortcutChange::accepted);
    }

    void TearDown() override
    {
        QLoggingCategory::setFilterRules({});
        desktop.reset();
        EXPECT_TRUE(Xdotool::run({"keyup", "ctrl", "keyup", "shift", "keyup", "b", "keyup", "t"}));
        if (keychain) {
            keychain->deleteAPIKey(APIService::deepl);
            keychain->deleteAPIKey(APIService::anthropic);
            keychain->deleteDeviceId();
        }
    }

    ::testing::AssertionResult waitFor(const std::function<bool()> &condition, const char *what)
    {
        if (QTest::qWaitFor(condition, kTimeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "timed out waiting for " << what;
    }

    // One dictation through a shortcut (the dictation's, or the translation's); what the focused field received.
    QString dictate(const char *shortcut = "ctrl+shift+b")
    {
        PasteTarget target;
        if (!target.start())
            return QStringLiteral("<no paste target>");
        EXPECT_TRUE(Xdotool::run({"key", shortcut}));
        EXPECT_TRUE(waitFor([&] { return manager->isRecording(); }, "the recording to start"));
        microphone.feed(std::vector<qint16>(1600, 0));
        EXPECT_TRUE(Xdotool::run({"key", shortcut}));
        EXPECT_TRUE(target.waitForText(kTimeoutMs));
        // Translate mode ends with the window's fade-out: before the next dictation's settings are made.
        EXPECT_TRUE(waitFor(
            [&] { return !manager->isRecording() && !manager->isProcessing() && !manager->isTranslateModeActive(); },
            "the end"));
        return target.texts().value(target.texts().size() - 1);
    }

    TemporaryEnvironment env;
    LogCapture logs;
    LoopbackHttpPeer deepL;
    LoopbackHttpPeer anthropic;
    const ServiceAddresses addresses{.deepL = deepL.baseUrl(), .anthropic = anthropic.baseUrl()};
    QNetworkAccessManager network;
    SecretServiceStore secrets;
    std::unique_ptr<KeychainManager> keychain;
    APIKeyTester tester{network, addresses};
    std::unique_ptr<APIConfigurationManager> configuration;
    FakeAlertPresenter alerts;
    NotificationHub hub;
    std::unique_ptr<TranslationService> translation;
    std::unique_ptr<AIEnhancementService> enhancement;
    FixedWhisperEngine whisper;
    FailingParakeetEngine parakeet;
    std::unique_ptr<TranscriptionManagerService> transcription;
    FakeAudioInput microphone;
    std::unique_ptr<DesktopDictationController> desktop;
    ShortcutManager *manager = nullptr;
};

const QByteArray kTranslated = R"({"translations": [{"detected_source_language": "FR", "text": "Hello everyone"}]})";
const QByteArray kRewritten = R"({"content": [{"type": "text", "text": " Dear team, see you tomorrow. "}]})";
const QByteArray kCutShort =
    R"({"content": [{"type": "text", "text": "Dear team, see"}], "stop_reason": "max_tokens"})";
// Answers with status 200 that are no rewrite.
const QByteArray kEmptyRewrite = R"({"content": [{"type": "text", "text": ""}], "stop_reason": "end_turn"})";
const QByteArray kRefusal = R"({"content": [{"type": "text", "text": "I can"}], "stop_reason": "refusal"})";
const QByteArray kContextWindowCut =
    R"({"content": [{"type": "text", "text": "Dear team, see"}], "stop_reason": "model_context_window_exceeded"})";
const QByteArray kEmptyTranslation = R"({"translations": [{"detected_source_language": "FR", "text": ""}]})";

TEST_F(TextServicesEndToEndTest, TheTranslatedOrRewrittenTextIsPastedAndAFailingServiceCostsOnlyItsStep)
{
    const struct
    {
        const char *name;
        bool translate;
        bool enhance;
        Response deepLAnswer;
        Response anthropicAnswer;
        QString pasted;
        QString sentToDeepL; // empty: nothing
        const char *shortcut = "ctrl+shift+b";
    } cases[] = {
        {"translated", true, false, Response::json(200, kTranslated), Response::json(500, "{}"),
         QStringLiteral("Hello everyone "), kDictated},
        {"DeepL's quota used up", true, false, Response::json(456, R"({"message": "Quota exceeded"})"),
         Response::json(500, "{}"), kDictated + " ", kDictated},
        {"DeepL stalls", true, false, Response::stalled(), Response::json(500, "{}"), kDictated + " ", kDictated},
        {"rewritten",
         false,
         true,
         Response::json(500, "{}"),
         Response::json(200, kRewritten),
         QStringLiteral("Dear team, see you tomorrow. "),
         {}},
        {"the Anthropic key refused",
         false,
         true,
         Response::json(500, "{}"),
         Response::json(401, R"({"type": "error", "error": {"type": "authentication_error"}})"),
         kDictated + " ",
         {}},
        {"Anthropic answers garbage",
         false,
         true,
         Response::json(500, "{}"),
         Response::text(200, "{\"content\": ["),
         kDictated + " ",
         {}},
        {"rewritten, then translated", true, true, Response::json(200, kTranslated), Response::json(200, kRewritten),
         QStringLiteral("Hello everyone "), QStringLiteral("Dear team, see you tomorrow.")},
        // As any failed rewrite: the dictation as it was, untranslated.
        {"the rewrite cut short at its token limit",
         true,
         true,
         Response::json(200, kTranslated),
         Response::json(200, kCutShort),
         kDictated + " ",
         {}},
        // An answer that holds no rewrite, or only the start of one, is a failed rewrite too.
        {"an empty rewrite",
         false,
         true,
         Response::json(500, "{}"),
         Response::json(200, kEmptyRewrite),
         kDictated + " ",
         {}},
        {"a refusal with the start of an answer",
         true,
         true,
         Response::json(200, kTranslated),
         Response::json(200, kRefusal),
         kDictated + " ",
         {}},
        {"the rewrite cut at the context window",
         false,
         true,
         Response::json(500, "{}"),
         Response::json(200, kContextWindowCut),
         kDictated + " ",
         {}},
        // An empty translation is a failed one: the text goes out untranslated. Asked for with the translation
        // shortcut, which turns translation on for its dictation.
        {"an empty translation", false, false, Response::json(200, kEmptyTranslation), Response::json(500, "{}"),
         kDictated + " ", kDictated, "ctrl+shift+t"},
        {"rewritten, then an empty translation", false, true, Response::json(200, kEmptyTranslation),
         Response::json(200, kRewritten), QStringLiteral("Dear team, see you tomorrow. "),
         QStringLiteral("Dear team, see you tomorrow."), "ctrl+shift+t"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        deepL.clearRequests();
        anthropic.clearRequests();
        deepL.setRoute("POST", "/v2/translate", c.deepLAnswer);
        anthropic.setRoute("POST", "/v1/messages", c.anthropicAnswer);
        manager->setIsAdvancedTranslationEnabled(c.translate);
        manager->setIsAIEnhancementEnabled(c.enhance);

        EXPECT_EQ(dictate(c.shortcut), c.pasted);

        if (c.sentToDeepL.isEmpty()) {
            EXPECT_EQ(deepL.requestCount(), 0);
        } else {
            ASSERT_EQ(deepL.requestCount(), 1);
            const LoopbackHttpPeer::Request request = deepL.requests().first();
            EXPECT_EQ(request.header("Authorization"), "DeepL-Auth-Key " + kDeepLKey);
            EXPECT_EQ(request.target, "/v2/translate");
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            EXPECT_EQ(body.value("text").toArray(), QJsonArray{c.sentToDeepL});
            EXPECT_EQ(body.value("target_lang").toString(), "EN");
        }
        ASSERT_EQ(anthropic.requestCount(), c.enhance ? 1 : 0);
        if (c.enhance) {
            const LoopbackHttpPeer::Request request = anthropic.requests().first();
            EXPECT_EQ(request.header("x-api-key"), kAnthropicKey);
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            const QString content = body.value("messages").toArray().first().toObject().value("content").toString();
            EXPECT_TRUE(content.endsWith("\n\nTranscription: " + kDictated)) << content.toStdString();
        }
    }

    // The keys were in the requests' headers only: in no log line, and in no file the application wrote.
    EXPECT_TRUE(logs.all().contains("DeepL gave no translation")) << "the log capture saw nothing";
    // Each answer that was no rewrite or no translation says why, once.
    for (const char *reason : {"max_tokens", "empty", "refusal", "model_context_window_exceeded"})
        EXPECT_EQ(logs.count(QtWarningMsg, QLatin1String(reason)), 1) << reason;
    EXPECT_EQ(logs.count(QtInfoMsg, QStringLiteral("translation is empty")), 2);
    for (const QByteArray &key : {kDeepLKey, kAnthropicKey}) {
        EXPECT_FALSE(logs.all().contains(QString::fromLatin1(key)));
        QDirIterator files(env.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_FALSE(file.readAll().contains(key)) << file.fileName().toStdString();
        }
    }
    EXPECT_FALSE(logs.all().contains(kDictated));
}

} // namespace
