/*
 * Checks TranslationService against two loopback HTTP peers, one on DeepL's translate route and
 * one on a relay route, with a FakeSecretStore, FakeTimers and a FakeAlertPresenter. The fixture
 * builds the keychain, key tester, configuration and service lazily on the first service() call.
 * Tests can therefore plant keys, lock the store or switch the relay on first. The translate
 * helper runs one request and waits for its single completion. Cases cover language-code mapping,
 * request shape, how answers are judged, when the relay is used, locked-keyring behaviour, the
 * quota alert and callers on other threads.
 */
#include "Services/TranslationService.h"
#include "Platform/NotificationHub.h"
#include "Platform/ServiceAddresses.h"
#include "Platform/SettingsStore.h"
#include "Services/APIConfigurationManager.h"
#include "Services/APIKeyTester.h"
#include "Services/KeychainManager.h"
#include "support/FakeDictationServices.h"
#include "support/FakeSecretStore.h"
#include "support/FakeTimers.h"
#include "support/LoopbackHttpPeer.h"
#include "support/OpenApiDescription.h"
#include "support/StatusesLoaded.h"
#include "support/TemporaryEnvironment.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Response = LoopbackHttpPeer::Response;

// Passed as the relay token in the default service options and expected back in the relay
// request's X-App-Token header.
const QByteArray kToken = "test-token-of-thirty-character";

class TranslationServiceTest : public ::testing::Test
{
protected:
    // Both peers start with successful answers that give different texts ("Bonjour" and "Hola"),
    // so a result shows which route was taken; cases replace routes with setRoute.
    void SetUp() override
    {
        ASSERT_TRUE(deepL.isListening());
        ASSERT_TRUE(relay.isListening());
        deepL.setRoute(
            "POST", "/v2/translate",
            Response::json(200, R"({"translations": [{"detected_source_language": "EN", "text": "Bonjour"}]})"));
        relay.setRoute("POST", "/api/translate", Response::json(200, R"({"translation": "Hola"})"));
    }

    // The key is planted under the service and account names that the DeepL tests read it from.
    void storeDeepLKey(const QByteArray &key = "user-key:fx")
    {
        store.plant(QStringLiteral("com.quillvane.api.deepl"), QStringLiteral("api-key"), key);
    }
    // The relay is used only while this setting is true, even when a DeepL key is stored.
    void switchRelayOn() { SettingsStore::standard().setValue(SettingsKeys::useIntegratedService, true); }

    // Built once per test: only the first call's options take effect, and later arguments are
    // ignored. Statuses are loaded before the service is created.
    TranslationService &service(TranslationService::Options options = {kToken, 300ms, 300ms})
    {
        if (!m_service) {
            m_keychain = std::make_unique<KeychainManager>(store, SettingsStore::standard());
            m_tester = std::make_unique<APIKeyTester>(network, addresses);
            m_configuration =
                std::make_unique<APIConfigurationManager>(*m_keychain, *m_tester, SettingsStore::standard(), addresses);
            EXPECT_TRUE(statusesLoaded(*m_configuration));
            m_service = std::make_unique<TranslationService>(*m_configuration, network, alerts, hub, timers, addresses,
                                                             options);
        }
        return *m_service;
    }

    // The completion's value; fails the test when it does not come.
    std::optional<QString> translate(const QString &text, const QString &target)
    {
        // The outer optional tells "no completion yet" apart from "completed with nullopt".
        std::optional<std::optional<QString>> result;
        service().translate(text, target, [&](std::optional<QString> translation) {
            // Flags a second completion that arrives while the wait below is still running.
            EXPECT_FALSE(result) << "the completion ran twice";
            result = translation;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000)) << "no completion";
        // After a timeout this returns nullopt, the same as a failed translation, so the failed
        // expectation above is what tells the two apart.
        return result.value_or(std::nullopt);
    }

    TemporaryEnvironment env;
    LoopbackHttpPeer deepL;
    LoopbackHttpPeer relay;
    // The peers stand in for DeepL and for the relay (the built-in relay address).
    const ServiceAddresses addresses{.deepL = deepL.baseUrl(), .relay = relay.url("/api/translate")};
    QNetworkAccessManager network;
    FakeSecretStore store;
    FakeAlertPresenter alerts;
    NotificationHub hub;
    FakeTimers timers;

private:
    std::unique_ptr<KeychainManager> m_keychain;
    std::unique_ptr<APIKeyTester> m_tester;
    std::unique_ptr<APIConfigurationManager> m_configuration;
    std::unique_ptr<TranslationService> m_service;
};

// The whole table: 100 language and locale codes to 35 DeepL codes; anything else upper-cased.
TEST_F(TranslationServiceTest, LanguageCodesBecomeDeepLTargetCodes)
{
    // Each row pairs a DeepL code with the space-separated language and locale codes that map to
    // it; each input is checked as written and upper-cased.
    const QList<std::pair<const char *, const char *>> table = {
        {"ZH", "zh zh-hans zh-cn zh-sg zh-hant zh-tw zh-hk zh-mo"},
        {"EN", "en en-us en-gb en-au en-ca en-nz en-za"},
        {"FR", "fr fr-fr fr-ca fr-be fr-ch"},
        {"DE", "de de-de de-at de-ch"},
        {"ES", "es es-es es-mx es-ar es-co es-cl es-pe es-ve"},
        {"IT", "it it-it it-ch"},
        {"JA", "ja ja-jp"},
        {"KO", "ko ko-kr"},
        {"PT-PT", "pt pt-pt"},
        {"PT-BR", "pt-br"},
        {"RU", "ru ru-ru"},
        {"NL", "nl nl-nl nl-be"},
        {"PL", "pl pl-pl"},
        {"SV", "sv sv-se"},
        {"DA", "da da-dk"},
        {"NB", "no nb nn nb-no nn-no"},
        {"FI", "fi fi-fi"},
        {"EL", "el el-gr"},
        {"BG", "bg bg-bg"},
        {"CS", "cs cs-cz"},
        {"ET", "et et-ee"},
        {"HU", "hu hu-hu"},
        {"LV", "lv lv-lv"},
        {"LT", "lt lt-lt"},
        {"RO", "ro ro-ro"},
        {"SK", "sk sk-sk"},
        {"SL", "sl sl-si"},
        {"TR", "tr tr-tr"},
        {"UK", "uk uk-ua"},
        {"AR", "ar ar-sa ar-eg ar-ae ar-ma"},
        {"ID", "id id-id"},
        {"HE", "he he-il iw"},
        {"TH", "th th-th"},
        {"VI", "vi vi-vn"},
        {"HI", "hi hi-in"},
    };
    QSet<QString> inputs;
    for (const auto &[code, list] : table) {
        for (const QString &input : QString::fromLatin1(list).split(' ')) {
            inputs.insert(input);
            EXPECT_EQ(TranslationService::deepLLanguageCode(input), code) << input.toStdString();
            EXPECT_EQ(TranslationService::deepLLanguageCode(input.toUpper()), code) << input.toStdString();
        }
    }
    // 100 distinct inputs over 35 rows: the set catches a code listed twice, and the counts catch
    // rows lost or added.
    EXPECT_EQ(inputs.size(), 100);
    EXPECT_EQ(table.size(), 35);

    // Mixed case maps like the table, and "pt" alone means PT-PT. Codes with no match are only
    // upper-cased, so an underscore, a leading space or an empty string stay as they are.
    const QList<std::pair<const char *, const char *>> others = {
        {"EN-us", "EN"}, {"zh-Hant", "ZH"},  {"pt", "PT-PT"},    {"PT-BR", "PT-BR"}, {"nn-NO", "NB"}, {"iw", "HE"},
        {"xx", "XX"},    {"en_US", "EN_US"}, {"xx-yy", "XX-YY"}, {"", ""},           {" fr", " FR"},
    };
    for (const auto &[input, code] : others)
        EXPECT_EQ(TranslationService::deepLLanguageCode(QString::fromUtf8(input)), code) << input;
}

TEST_F(TranslationServiceTest, WithoutAKeyOrTheRelayNothingIsSent)
{
    // With no stored key and the relay switched off, the completion still runs, with nullopt, and
    // neither peer sees a request.
    EXPECT_EQ(translate("Hello", "fr"), std::nullopt);
    EXPECT_EQ(deepL.requestCount() + relay.requestCount(), 0);
}

TEST_F(TranslationServiceTest, TheUserKeyGoesInTheHeaderAndTheTextInTheBody)
{
    storeDeepLKey();
    // "fr-CA" becomes "FR", and the text with its non-ASCII letter and ampersand reaches DeepL
    // unchanged.
    EXPECT_EQ(translate(QStringLiteral("Hello wörld & more"), "fr-CA"), QStringLiteral("Bonjour"));
    ASSERT_EQ(deepL.requestCount(), 1);
    const LoopbackHttpPeer::Request request = deepL.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v2/translate");
    EXPECT_EQ(request.header("Authorization"), "DeepL-Auth-Key user-key:fx");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // JSON objects are compared, so member order and spacing in the body do not matter.
    EXPECT_EQ(QJsonDocument::fromJson(request.body).object(),
              QJsonDocument::fromJson(R"({"text": ["Hello wörld & more"], "target_lang": "FR"})").object());
    EXPECT_EQ(relay.requestCount(), 0);
}

// DeepL's own description of its API: the key only in the Authorization header, a JSON body with "text" as an array.
TEST_F(TranslationServiceTest, DeepLRequestsFollowItsOpenApiDescription)
{
    QString error;
    // The description file comes from the test fixtures; load fills error when it cannot be read
    // or parsed.
    const auto description =
        OpenApiDescription::load(QStringLiteral(QUILLVANE_SOURCE_DIR "/tests/fixtures/deepl/openapi.yaml"), &error);
    ASSERT_TRUE(description) << error.toStdString();
    // The answers the peers give are ones DeepL documents.
    EXPECT_TRUE(description->checkJsonAnswer(
        "POST", "/v2/translate", 200, R"({"translations": [{"detected_source_language": "EN", "text": "Bonjour"}]})"));
    EXPECT_TRUE(
        description->checkJsonAnswer("GET", "/v2/usage", 200, R"({"character_count": 5, "character_limit": 9})"));

    storeDeepLKey("user-key:fx");
    EXPECT_EQ(translate(QStringLiteral("Hello, wörld"), "pt-BR"), QStringLiteral("Bonjour"));
    // The usage route is added only now, for the key tester's check after the translation.
    deepL.setRoute("GET", "/v2/usage", Response::json(200, R"({"character_count": 5, "character_limit": 9})"));
    APIKeyTester tester(network, addresses);
    std::optional<bool> valid;
    tester.testDeepLKey(QStringLiteral("user-key:fx"), [&](bool ok) { valid = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return valid.has_value(); }, 5000));
    EXPECT_TRUE(*valid);

    // Exactly two requests, the translation and the usage check, are each checked against the
    // description, and neither target contains the key.
    ASSERT_EQ(deepL.requestCount(), 2);
    for (const LoopbackHttpPeer::Request &request : deepL.requests()) {
        EXPECT_TRUE(description->checkRequest(request));
        EXPECT_FALSE(request.target.contains("user-key")) << request.target.constData();
    }
    // The form with the text in the query (and, then, the key beside it) is what DeepL no longer takes.
    LoopbackHttpPeer::Request queryForm;
    queryForm.method = "POST";
    queryForm.target = "/v2/translate?text=Hello&target_lang=FR";
    EXPECT_FALSE(description->checkRequest(queryForm));
}

TEST_F(TranslationServiceTest, DeepLAnswersAreJudgedByTheirBody)
{
    storeDeepLKey();
    // The first element's text counts and keeps its spaces. A missing source language, a
    // non-string text, an empty or blank text, an empty list, any error status, a malformed or
    // empty body, or a stall give nullopt.
    const struct
    {
        const char *name;
        Response response;
        std::optional<QString> expected;
    } cases[] = {
        {"one", Response::json(200, R"({"translations": [{"detected_source_language": "EN", "text": " Salut "}]})"),
         QStringLiteral(" Salut ")},
        {"two, the first counts",
         Response::json(200, R"({"translations": [{"detected_source_language": "EN", "text": "A"},
                                                  {"detected_source_language": "EN", "text": "B"}]})"),
         QStringLiteral("A")},
        {"more members", Response::json(200, R"({"translations": [{"detected_source_language": "EN", "text": "A",
                                                                   "billed_characters": 5}], "x": 1})"),
         QStringLiteral("A")},
        {"none", Response::json(200, R"({"translations": []})"), std::nullopt},
        // No translation of a text that has words: the caller keeps the text.
        {"an empty text", Response::json(200, R"({"translations": [{"detected_source_language": "EN", "text": ""}]})"),
         std::nullopt},
        {"only whitespace",
         Response::json(200, R"({"translations": [{"detected_source_language": "EN", "text": " \n "}]})"),
         std::nullopt},
        {"an element without its source language", Response::json(200, R"({"translations": [{"text": "A"}]})"),
         std::nullopt},
        {"a text that is not a string",
         Response::json(200, R"({"translations": [{"detected_source_language": "EN", "text": 5}]})"), std::nullopt},
        {"403 with an error", Response::json(403, R"({"message": "Wrong key"})"), std::nullopt},
        {"429", Response::json(429, R"({"message": "Too many requests"})"), std::nullopt},
        {"456 quota", Response::json(456, R"({"message": "Quota exceeded"})"), std::nullopt},
        {"500", Response::text(500, "oops"), std::nullopt},
        {"malformed", Response::json(200, R"({"translations": [)"), std::nullopt},
        {"empty", Response::text(200, ""), std::nullopt},
        {"stall", Response::stalled(), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The same service keeps running while only the peer's answer changes from case to case.
        deepL.setRoute("POST", "/v2/translate", c.response);
        // The stalled answer must still end in a completion within the helper's 5000ms wait, or
        // the helper's timeout check fails.
        EXPECT_EQ(translate("Hello", "fr"), c.expected);
    }
    // DeepL's own errors never raise the relay's alert.
    EXPECT_TRUE(alerts.shown.isEmpty());
}

TEST_F(TranslationServiceTest, TheRelayTakesOverWhileItsSwitchIsOn)
{
    // A stored DeepL key is ignored while the relay switch is on.
    storeDeepLKey();
    switchRelayOn();
    EXPECT_EQ(translate("Hello", "fr-CA"), QStringLiteral("Hola"));
    EXPECT_EQ(deepL.requestCount(), 0);
    ASSERT_EQ(relay.requestCount(), 1);
    const LoopbackHttpPeer::Request request = relay.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/translate");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("X-App-Token"), kToken);
    // The service writes a device identifier to the store and sends that same value as
    // X-Device-Id.
    const std::optional<QByteArray> deviceId = store.item(QStringLiteral("com.quillvane.device.id"), "device-id");
    ASSERT_TRUE(deviceId);
    EXPECT_EQ(request.header("X-Device-Id"), *deviceId);
    // The relay body differs from DeepL's: "text" is a single string, not an array, and the target
    // key is "targetLang".
    EXPECT_EQ(QJsonDocument::fromJson(request.body).object(),
              QJsonDocument::fromJson(R"({"text": "Hello", "targetLang": "FR"})").object());
}

// A keyring locked after launch costs the translation with the user's key, never an unlock prompt nor a read on the
// main thread; the status says why.
TEST_F(TranslationServiceTest, ADeepLKeyInALockedKeyringGivesNothingWithoutAPrompt)
{
    storeDeepLKey();
    // The service is built while the store is unlocked, then the store is locked and its call
    // history cleared, so only the calls made by this translation are seen.
    service();
    store.locked = true;
    store.clearCalls();
    EXPECT_EQ(translate("Hello", "fr"), std::nullopt);
    EXPECT_EQ(deepL.requestCount(), 0);
    EXPECT_EQ(store.prompts, 0);
    // The fake store's list of main-thread calls must stay empty; its contents are printed on
    // failure.
    EXPECT_TRUE(store.mainThreadCalls().isEmpty()) << store.mainThreadCalls().join(", ").toStdString();
    // The service reports the locked key, which the transcription side checks before giving up on
    // a translation.
    EXPECT_TRUE(service().isTranslationKeyLocked());
}

// With the relay, a locked keyring keeps the stored identifier out of reach: every request of the run carries the
// same stand-in, and the stored one is not written over.
TEST_F(TranslationServiceTest, TheRelayGetsOneIdentifierWhileTheKeyringStaysLocked)
{
    switchRelayOn();
    store.plant(QStringLiteral("com.quillvane.device.id"), QStringLiteral("device-id"), "STORED-ID");
    store.locked = true;
    // This time the service is built after the lock, so even loading cannot read the stored
    // identifier.
    service();
    store.clearCalls();
    EXPECT_EQ(translate("Hello", "es"), QStringLiteral("Hola"));
    EXPECT_EQ(translate("Hello again", "es"), QStringLiteral("Hola"));
    ASSERT_EQ(relay.requestCount(), 2);
    // The first request's identifier is non-empty and differs from the stored one; the second
    // request of the same service reuses it.
    const QByteArray first = relay.requests().at(0).header("X-Device-Id");
    EXPECT_FALSE(first.isEmpty());
    EXPECT_NE(first, "STORED-ID");
    EXPECT_EQ(relay.requests().at(1).header("X-Device-Id"), first);
    EXPECT_EQ(store.item(QStringLiteral("com.quillvane.device.id"), QStringLiteral("device-id")), "STORED-ID");
    // No write to the device-id item appears in the store's call log, so the stored value survives
    // the locked run.
    EXPECT_TRUE(store.calls().filter(QStringLiteral("write com.quillvane.device.id")).isEmpty());
    EXPECT_EQ(store.prompts, 0);
    EXPECT_TRUE(store.mainThreadCalls().isEmpty()) << store.mainThreadCalls().join(", ").toStdString();
}

TEST_F(TranslationServiceTest, RelayAnswersOtherThanATranslationGiveNothing)
{
    switchRelayOn();
    const struct
    {
        const char *name;
        Response response;
        std::optional<QString> expected;
        int alerts;
    } cases[] = {
        {"spaces are kept", Response::json(200, R"({"translation": "  Hola  ", "chars": 4})"),
         QStringLiteral("  Hola  "), 0},
        {"a number", Response::json(200, R"({"translation": 5})"), std::nullopt, 0},
        {"an empty translation", Response::json(200, R"({"translation": ""})"), std::nullopt, 0},
        {"only whitespace", Response::json(200, R"({"translation": " \t "})"), std::nullopt, 0},
        {"not an object", Response::json(200, R"(["Hola"])"), std::nullopt, 0},
        {"malformed", Response::json(200, R"({"translation": )"), std::nullopt, 0},
        {"empty", Response::text(200, ""), std::nullopt, 0},
        {"400", Response::json(400, R"({"translation": "Hola"})"), std::nullopt, 0},
        {"401", Response::json(401, "{}"), std::nullopt, 0},
        {"403", Response::json(403, "{}"), std::nullopt, 0},
        {"456", Response::json(456, "{}"), std::nullopt, 0},
        {"500", Response::text(500, "down"), std::nullopt, 0},
        {"stall", Response::stalled(), std::nullopt, 0},
        {"quota used up", Response::json(429, R"({"error": "quota"})"), std::nullopt, 1},
        {"quota used up, empty body", Response::text(429, ""), std::nullopt, 1},
    };
    // Alerts are cleared for each case. Only the two 429 answers, with or without a body, raise
    // one. A 400 whose body holds a valid translation still gives nullopt, so the status is judged
    // before the body.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        alerts.shown.clear();
        relay.setRoute("POST", "/api/translate", c.response);
        EXPECT_EQ(translate("Hello", "es"), c.expected);
        // The alert is queued behind the completion: deliver what is queued, no more.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        EXPECT_EQ(alerts.shown.size(), c.alerts);
    }
}

TEST_F(TranslationServiceTest, TheRelayIsOnlyAskedOverHttpsWithAToken)
{
    switchRelayOn();
    const struct
    {
        const char *address;
        QByteArray token;
    } cases[] = {
        {"http://relay.example/api/translate", kToken}, // the token would travel in the clear
        {"ftp://relay.example/api/translate", kToken},
        {"not an address", kToken},
        {nullptr, QByteArray()}, // no token in this build
        {nullptr, "bad\r\ntoken"},
    };
    // Each case builds its own environment, keychain, configuration and service, so the case's URL
    // setting and token are the ones read. With no address, the setting is left unset and the
    // fixture's relay peer is the target.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address ? c.address : "the peer");
        TemporaryEnvironment scoped;
        switchRelayOn();
        if (c.address)
            SettingsStore::standard().setValue(SettingsKeys::integratedServiceURL, QString::fromLatin1(c.address));
        FakeSecretStore items;
        KeychainManager keychain(items, SettingsStore::standard());
        APIKeyTester tester(network, addresses);
        APIConfigurationManager configuration(keychain, tester, SettingsStore::standard(), addresses);
        // The case's token replaces kToken; an empty token and one containing CR LF are the two
        // cases that point at the peer.
        TranslationService translation(configuration, network, alerts, hub, timers, addresses, {c.token, 300ms, 300ms});
        std::optional<std::optional<QString>> result;
        translation.translate("Hello", "es", [&](std::optional<QString> out) { result = out; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
        // Every case still completes, and always with nullopt.
        EXPECT_EQ(*result, std::nullopt);
    }
    // Only the two cases without an address could reach this peer, so zero requests shows that an
    // empty token or one containing CR LF is refused before sending.
    EXPECT_EQ(relay.requestCount(), 0);
}

TEST_F(TranslationServiceTest, TheQuotaAlertLeadsToTheDeepLKeyOnRequest)
{
    // Spies on the hub's two signals, which the alert's second button leads to.
    QSignalSpy switched(&hub, &NotificationHub::SwitchToAPIConfigTab);
    QSignalSpy sheet(&hub, &NotificationHub::OpenDeepLConfigSheet);

    // answer is the index of the button the alert presenter reports as pressed.
    alerts.answer = 0; // "OK"
    service().showRelayQuotaAlert();
    ASSERT_EQ(alerts.alerts.size(), 1);
    const FakeAlertPresenter::Alert alert = alerts.alerts.first();
    EXPECT_EQ(alert.messageText, "Quota Tolvane Atteint");
    EXPECT_EQ(alert.informativeText,
              QStringLiteral("Vous avez atteint votre quota journalier de 500 caractères avec Tolvane.\n\n"
                             "Le quota sera réinitialisé à minuit UTC.\n\n"
                             "Vous pouvez également configurer votre propre clé DeepL dans l'onglet API Config pour "
                             "continuer à traduire."));
    // The alert is a warning shown over the main window, with "OK" first and the DeepL key button
    // second.
    EXPECT_EQ(alert.style, AlertPresenter::Style::warning);
    EXPECT_EQ(alert.buttons, (QStringList{"OK", "Configure my DeepL key"}));
    EXPECT_EQ(alert.placement, AlertPresenter::Placement::overMainWindow);
    // After "OK", even a full second of fake time emits neither signal.
    timers.advance(1s);
    EXPECT_EQ(switched.size() + sheet.size(), 0);

    alerts.answer = 1; // "Configure my DeepL key"
    service().showRelayQuotaAlert();
    // The second button switches tab at once. The DeepL sheet opens 300ms later through the fake
    // timers: nothing at 299ms, once at 300ms, and it does not repeat a second later.
    EXPECT_EQ(switched.size(), 1);
    EXPECT_EQ(sheet.size(), 0);
    timers.advance(299ms);
    EXPECT_EQ(sheet.size(), 0);
    timers.advance(1ms);
    EXPECT_EQ(sheet.size(), 1);
    timers.advance(1s);
    EXPECT_EQ(switched.size(), 1);
    EXPECT_EQ(sheet.size(), 1);
}

TEST_F(TranslationServiceTest, CallersOnOtherThreadsAreAnsweredOnTheMainThread)
{
    storeDeepLKey();
    service();
    std::optional<QString> result;
    QThread *answeredOn = nullptr;
    bool available = false;
    // The service is built on the main thread before the worker starts, so the worker only calls
    // isAvailable and translate on an existing service.
    std::unique_ptr<QThread> caller(QThread::create([&] {
        available = service().isAvailable();
        service().translate("Hello", "fr", [&](std::optional<QString> translation) {
            result = translation;
            answeredOn = QThread::currentThread();
        });
    }));
    caller->start();
    // The completion runs while qWaitFor processes events on this thread, so the test waits both
    // for the worker to finish and for the result.
    ASSERT_TRUE(QTest::qWaitFor([&] { return caller->isFinished() && result.has_value(); }, 5000));
    EXPECT_TRUE(available);
    EXPECT_EQ(result, QStringLiteral("Bonjour"));
    // The completion ran on the test's own thread, even though translate was called from the
    // worker.
    EXPECT_EQ(answeredOn, QThread::currentThread());
}

} // namespace
