/*
 * Drives TranscriptionManager::transcribe with engine doubles that queue their completions until
 * the test answers them, then checks fallback, output filtering, translation and stopping. The
 * fixture takes a ShortcutManager from a FakeDictationController for the settings. It gathers
 * FakeWhisperCpp, FakeParakeet and translation doubles into a TranscriptionEngines value. Each
 * case sets the engine and translation settings, calls start, answers the pending engine call and
 * runs queued events with settle, then inspects results. One test swaps in the real
 * TranslationService and configuration over a loopback DeepL peer to follow a key seen in a locked
 * keyring. A separate test covers detectLanguage.
 */
#include "Recognition/TranscriptionManager.h"
#include "Dictation/AudioRecorder.h"
#include "Dictation/ShortcutManager.h"
#include "Platform/NotificationHub.h"
#include "Platform/ServiceAddresses.h"
#include "Platform/SettingsStore.h"
#include "Platform/TimerFactory.h"
#include "Recognition/RecognitionStop.h"
#include "Services/APIConfigurationManager.h"
#include "Services/APIKeyTester.h"
#include "Services/KeychainManager.h"
#include "Services/TranslationService.h"
#include "support/FakeDictationController.h"
#include "support/FakeSecretStore.h"
#include "support/LoopbackHttpPeer.h"
#include "support/StatusesLoaded.h"
#include "support/TemporaryEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QTest>

#include <gtest/gtest.h>


namespace {

// Several rounds of queued events are run because one answer can post further work, such as a
// fallback call or a translation, which in turn posts the completion.
void settle()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Answers when the test says so.
class FakeParakeet : public ParakeetEngine
{
public:
    // Records the path and keeps the completion. Nothing completes until answer is called, so the
    // test decides when and in what order engines reply.
    void transcribe(const QString &audioPath, Completion completion) override
    {
        paths << audioPath;
        pending.append(std::move(completion));
    }
    // Counts releases so tests can check that one Parakeet failure causes exactly one release, and
    // that no release happens after a stop.
    void releaseAfterFailure() override { ++releases; }
    // Answers the oldest pending call first. It must only be called while a call is pending, which
    // is why the tests assert the pending count before answering.
    void answer(const std::optional<QString> &text) { pending.takeFirst()(text); }

    QStringList paths;
    QList<Completion> pending;
    int releases = 0;
};

class FakeWhisperCpp : public WhisperCppEngine
{
public:
    struct Call
    {
        QUrl audioURL;
        std::optional<QString> language;
        TranscriptionEngine engine;
        Completion completion;
    };
    // Keeps every argument so tests can check the audio URL, the language and the engine value the
    // manager chose.
    void transcribe(const QUrl &audioURL, const std::optional<QString> &language, TranscriptionEngine engine,
                    Completion completion) override
    {
        calls.append({audioURL, language, engine, std::move(completion)});
    }
    // Answers calls in arrival order. The Result carries either text or a WhisperCppError, and an
    // error makes the transcription fail.
    void answer(Result<QString, WhisperCppError> result) { calls.takeFirst().completion(std::move(result)); }

    QList<Call> calls;
};

class TranscriptionManagerTest : public ::testing::Test
{
protected:
    TranscriptionManagerTest()
        : m_controller([] { return std::make_unique<FakeHUDManager>(); })
        , manager(m_controller.manager.get())
    {
        // The stop member is not set here; only the stop test assigns a RecognitionStop and clears
        // it again.
        engines = {&whisper, &parakeet, &translator, &availability};
    }

    // Starts a transcription; the completions it gets land in `results`.
    void start(bool enhancement = false)
    {
        // The completion appends to results, so results.size() counts completions and each path
        // must leave exactly one. The check right after the call shows that even a synchronous
        // path defers its completion.
        TranscriptionManager::transcribe(engines, m_audio, *manager, enhancement,
                                         [this](std::optional<QString> text) { results.append(text); });
        EXPECT_TRUE(results.isEmpty()) << "never completes before returning";
        // Lets whatever transcribe posted reach the engine doubles, so their queues hold the call
        // when start returns.
        settle();
    }

    TemporaryEnvironment m_env;
    FakeDictationController m_controller;
    // The engine doubles only record the URL, so no file is written at this path.
    const QUrl m_audio = QUrl::fromLocalFile(m_env.root() + "/recording.wav");

    ShortcutManager *manager;
    FakeWhisperCpp whisper;
    FakeParakeet parakeet;
    FakeTextProvider translator;
    FakeTranslationAvailability availability;
    TranscriptionEngines engines;
    QList<std::optional<QString>> results;
};

TEST_F(TranscriptionManagerTest, ParakeetFailureReleasesItAndFallsBackToWhisperCppOnce)
{
    manager->setSelectedEngine(TranscriptionEngine::parakeetV3);
    manager->setSelectedLanguageCode(QStringLiteral("fr"));
    start();
    // Parakeet receives the local file path taken from the URL, not the URL itself.
    ASSERT_EQ(parakeet.paths, QStringList{m_audio.toLocalFile()});
    EXPECT_TRUE(whisper.calls.isEmpty());

    // The engine fails later, on the main thread, as every engine answers.
    parakeet.answer(std::nullopt);
    // After the failure is delivered, Parakeet is released once and exactly one whisper.cpp call
    // follows. That call uses the same audio and the language set before start.
    settle();
    EXPECT_EQ(parakeet.releases, 1);
    ASSERT_EQ(whisper.calls.size(), 1);
    EXPECT_EQ(whisper.calls[0].audioURL, m_audio);
    EXPECT_EQ(whisper.calls[0].language, QStringLiteral("fr"));
    // The engine as it stands: the loaded model, or the small one.
    EXPECT_EQ(whisper.calls[0].engine, TranscriptionEngine::parakeetV3);
    EXPECT_TRUE(results.isEmpty());

    // The filter trims the ends and drops the filler "Um," and "[Music]", giving "bonjour tout le
    // monde".
    whisper.answer(QStringLiteral(" Um, bonjour [Music] tout le monde "));
    settle();
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0], QStringLiteral("bonjour tout le monde"));
}

TEST_F(TranscriptionManagerTest, EachPathCompletesExactlyOnce)
{
    const struct
    {
        const char *name;
        TranscriptionEngine engine;
        std::optional<QString> parakeetText; // asked only with the Parakeet engine
        std::optional<Result<QString, WhisperCppError>> whisperResult;
        std::optional<QString> expected;
    } cases[] = {
        {"Parakeet succeeds", TranscriptionEngine::parakeetV3, QStringLiteral("hello"), std::nullopt,
         QStringLiteral("hello")},
        {"Parakeet returns nothing spoken", TranscriptionEngine::parakeetV3, QStringLiteral(""), std::nullopt,
         QStringLiteral("")},
        {"both engines fail", TranscriptionEngine::parakeetV3, std::nullopt, WhisperCppError::modelLoadFailed,
         std::nullopt},
        {"whisper.cpp large", TranscriptionEngine::whisperCpp, std::nullopt, QStringLiteral(" hi"),
         QStringLiteral("hi")},
        {"whisper.cpp small", TranscriptionEngine::whisperCppSmall, std::nullopt, QStringLiteral("hi"),
         QStringLiteral("hi")},
        {"whisper.cpp fails", TranscriptionEngine::whisperCppSmall, std::nullopt, WhisperCppError::invalidAudioFormat,
         std::nullopt},
        {"only fillers: an empty text, not a failure", TranscriptionEngine::whisperCpp, std::nullopt,
         QStringLiteral(" Uhm. Hmm."), QStringLiteral("")},
    };
    // The fixture's doubles are reused across cases, so every case must answer everything it
    // queued; the empty-queue check further down enforces this.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        results.clear();
        manager->setSelectedEngine(c.engine);
        start();
        // Only the Parakeet engine queues a Parakeet call. An empty string from it is a success
        // that completes with "", while nullopt sends the work on to whisper.cpp.
        if (c.engine == TranscriptionEngine::parakeetV3) {
            ASSERT_EQ(parakeet.pending.size(), 1);
            parakeet.answer(c.parakeetText);
            settle();
        } else {
            EXPECT_TRUE(parakeet.pending.isEmpty());
        }
        // whisperResult is set for the whisper.cpp engines and for the Parakeet failure case. In
        // that case the fallback call must still carry parakeetV3 as its engine.
        if (c.whisperResult) {
            ASSERT_EQ(whisper.calls.size(), 1);
            EXPECT_EQ(whisper.calls[0].engine, c.engine);
            whisper.answer(*c.whisperResult);
            settle();
        }
        EXPECT_TRUE(whisper.calls.isEmpty());
        ASSERT_EQ(results.size(), 1);
        // The filler-only case shows that text which filters down to nothing completes with an
        // empty string, not with nullopt.
        EXPECT_EQ(results[0], c.expected);
    }
}

TEST_F(TranscriptionManagerTest, TranslationGate)
{
    const QString french = QStringLiteral("Bonjour à tous, je voudrais réserver une table pour ce soir.");
    const struct
    {
        const char *name;
        bool enhancement;
        bool live;
        std::optional<QString> target;
        QString text;
        bool available;
        std::optional<QString> translated; // the translator's answer, when asked
        bool asked;
        QString expected;
        bool keyLocked = false; // the DeepL key was last seen in a locked keyring
    } cases[] = {
        {"live translation off", false, false, QStringLiteral("en"), french, true, {}, false, french},
        {"enhancement on: the controller translates later",
         true,
         true,
         QStringLiteral("en"),
         french,
         true,
         {},
         false,
         french},
        {"no target", false, true, std::nullopt, french, true, {}, false, french},
        {"already in the target language", false, true, QStringLiteral("fr"), french, true, {}, false, french},
        {"fillers only: nothing to detect",
         false,
         true,
         QStringLiteral("en"),
         QStringLiteral("Um. Uh."),
         true,
         {},
         false,
         QString()},
        {"no translation route", false, true, QStringLiteral("en"), french, false, {}, false, french},
        {"a key seen locked is read again", false, true, QStringLiteral("en"), french, false,
         QStringLiteral("Hello everyone"), true, QStringLiteral("Hello everyone"), true},
        {"translated", false, true, QStringLiteral("en"), french, true, QStringLiteral("Hello everyone"), true,
         QStringLiteral("Hello everyone")},
        {"translation failed", false, true, QStringLiteral("en"), french, true, std::nullopt, true, french},
        {"an empty translation", false, true, QStringLiteral("en"), french, true, QString(), true, french},
        {"a blank translation", false, true, QStringLiteral("en"), french, true, QStringLiteral(" \n "), true, french},
        {"target compared exactly", false, true, QStringLiteral("FR"), french, true, QStringLiteral("Bonjour!"), true,
         QStringLiteral("Bonjour!")},
    };
    // whisper.cpp is fixed so every case goes through exactly one whisper call before any
    // translation decision.
    manager->setSelectedEngine(TranscriptionEngine::whisperCpp);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        results.clear();
        // The availability double's flags decide whether a translation route exists and whether
        // the key was last seen locked.
        manager->setIsAdvancedTranslationEnabled(c.live);
        manager->setTranslationTargetLanguageCode(c.target);
        availability.available = c.available;
        availability.keyLocked = c.keyLocked;
        start(c.enhancement);
        ASSERT_EQ(whisper.calls.size(), 1);
        whisper.answer(c.text);
        settle();
        // In this table the translator is asked only when live translation is on and enhancement
        // is off. The case must also have a target that differs from the detected language and
        // text with real words. It also needs a route or a key seen locked.
        ASSERT_EQ(translator.calls.size(), c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_EQ(translator.calls[0].text, c.text);
            // The target reaches the translator as set, so "FR" stays upper case; the "target
            // compared exactly" case also shows that "FR" does not match a detected "fr".
            EXPECT_EQ(translator.calls[0].argument, *c.target);
            // A failed, empty or blank translation leaves the original French text in the result.
            translator.answer(c.translated);
            settle();
        }
        ASSERT_EQ(results.size(), 1);
        EXPECT_EQ(results[0], c.expected);
    }
}

// The application quits while the engines work: whatever they answer afterwards, failure, text or translation,
// goes no further. No fallback to whisper.cpp, no translation, no completion: nothing is delivered.
TEST_F(TranscriptionManagerTest, AfterTheStopNoAnswerGoesFurther)
{
    const QString french = QStringLiteral("Bonjour à tous, je voudrais réserver une table pour ce soir.");
    enum class Step { parakeetFails, parakeetAnswers, whisperAnswers, whisperFails, translatorAnswers };
    const struct
    {
        const char *name;
        TranscriptionEngine engine;
        Step stoppedBefore;
    } cases[] = {
        {"Parakeet fails, stopped", TranscriptionEngine::parakeetV3, Step::parakeetFails},
        {"Parakeet's text after the stop", TranscriptionEngine::parakeetV3, Step::parakeetAnswers},
        {"whisper.cpp's text after the stop", TranscriptionEngine::whisperCpp, Step::whisperAnswers},
        {"whisper.cpp fails, stopped", TranscriptionEngine::whisperCppSmall, Step::whisperFails},
        {"the translation after the stop", TranscriptionEngine::whisperCpp, Step::translatorAnswers},
    };
    manager->setIsAdvancedTranslationEnabled(true);
    manager->setTranslationTargetLanguageCode(QStringLiteral("en"));
    availability.available = true;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh RecognitionStop for each case, so one case's stop request does not carry over to
        // the next.
        RecognitionStop stop;
        engines.stop = &stop;
        results.clear();
        manager->setSelectedEngine(c.engine);
        start();
        switch (c.stoppedBefore) {
        case Step::parakeetFails:
        case Step::parakeetAnswers:
            // The stop is requested before the engine replies, so its answer, success or failure,
            // arrives after the stop.
            stop.request();
            parakeet.answer(c.stoppedBefore == Step::parakeetFails ? std::nullopt : std::optional(french));
            break;
        case Step::whisperAnswers:
        case Step::whisperFails:
            stop.request();
            whisper.answer(c.stoppedBefore == Step::whisperFails
                               ? Result<QString, WhisperCppError>(WhisperCppError::transcriptionFailed)
                               : Result<QString, WhisperCppError>(french));
            break;
        // Here the stop falls between the translation request and its answer, so only the
        // translator replies after the stop.
        case Step::translatorAnswers:
            whisper.answer(french);
            settle();
            ASSERT_EQ(translator.calls.size(), 1);
            stop.request();
            translator.answer(QStringLiteral("Hello everyone"));
            break;
        }
        settle();
        // The Parakeet double is shared across cases, so a zero count means no case released it,
        // not even the one where Parakeet fails after the stop.
        EXPECT_EQ(parakeet.releases, 0);
        EXPECT_TRUE(whisper.calls.isEmpty()) << "a fallback was started";
        EXPECT_TRUE(translator.calls.isEmpty());
        EXPECT_TRUE(results.isEmpty());
        // Cleared before the local RecognitionStop goes out of scope, so engines never points to a
        // destroyed object in the next case or later tests.
        engines.stop = nullptr;
    }
}

// The target is read after the engine returns; the switch and the language when the task starts.
TEST_F(TranscriptionManagerTest, TargetIsReadAfterTheEngineAndTheRestAtTheStart)
{
    manager->setSelectedEngine(TranscriptionEngine::whisperCpp);
    manager->setIsAdvancedTranslationEnabled(true);
    manager->setTranslationTargetLanguageCode(QStringLiteral("en"));
    manager->setSelectedLanguageCode(QStringLiteral("fr"));
    start();
    // These changes come after the task started: the language must stay "fr", translation still
    // runs although switched off, and the target later read is "de".
    manager->setIsAdvancedTranslationEnabled(false);
    manager->setSelectedLanguageCode(QStringLiteral("es"));
    manager->setTranslationTargetLanguageCode(QStringLiteral("de"));
    ASSERT_EQ(whisper.calls.size(), 1);
    EXPECT_EQ(whisper.calls[0].language, QStringLiteral("fr"));
    whisper.answer(QStringLiteral("Bonjour à tous, je voudrais réserver une table pour ce soir."));
    settle();
    ASSERT_EQ(translator.calls.size(), 1);
    EXPECT_EQ(translator.calls[0].argument, QStringLiteral("de"));
}

// The application's own translation route over a DeepL key last seen in a locked keyring: each dictation reads the
// key again, without a prompt, so a keyring unlocked without the store saying so translates again, and the status
// follows what the read found.
TEST_F(TranscriptionManagerTest, ADictationReadsAKeySeenLockedAgainWithoutAPrompt)
{
    // A loopback HTTP peer answers DeepL's translate route; its base URL goes into the service
    // addresses.
    LoopbackHttpPeer deepL;
    ASSERT_TRUE(deepL.isListening());
    deepL.setRoute("POST", "/v2/translate",
                   LoopbackHttpPeer::Response::json(
                       200, R"({"translations": [{"detected_source_language": "FR", "text": "Hello everyone"}]})"));
    const ServiceAddresses addresses{.deepL = deepL.baseUrl()};
    FakeSecretStore store;
    // The key is planted and the store locked before the configuration loads, so the configuration
    // starts with the keyringLocked status.
    store.plant(QStringLiteral("com.quillvane.api.deepl"), QStringLiteral("api-key"), "user-key:fx");
    store.locked = true;
    QNetworkAccessManager network;
    KeychainManager keychain(store, SettingsStore::standard(), KeychainManager::Migration::byCaller);
    APIKeyTester tester(network, addresses);
    APIConfigurationManager configuration(keychain, tester, SettingsStore::standard(), addresses);
    ASSERT_TRUE(statusesLoaded(configuration));
    ASSERT_EQ(configuration.deeplStatus(), APIConfigurationStatus::keyringLocked());
    // Prompts counted during loading are set aside, so the final check sees only prompts caused by
    // the dictations.
    const int launchPrompts = store.prompts;
    FakeAlertPresenter alerts;
    NotificationHub hub;
    // Real system timers are used because this test waits on real network replies instead of
    // advancing a fake clock.
    TranslationService translation(configuration, network, alerts, hub, TimerFactory::system(), addresses,
                                   TranslationService::Options{{}, std::chrono::seconds(2), std::chrono::seconds(2)});
    // The real service and configuration replace the translation doubles, so the read of the
    // locked key goes through KeychainManager and the store.
    engines = {&whisper, &parakeet, &translation, &configuration};
    manager->setSelectedEngine(TranscriptionEngine::whisperCpp);
    manager->setIsAdvancedTranslationEnabled(true);
    manager->setTranslationTargetLanguageCode(QStringLiteral("en"));
    const QString french = QStringLiteral("Bonjour à tous, je voudrais réserver une table pour ce soir.");
    // First pass: the store stays locked, the key read fails, the French text is delivered
    // unchanged and the status stays keyringLocked. Second pass: the store is unlocked without
    // notice, the read succeeds, the peer translates and the status becomes configured.
    for (const bool unlocked : {false, true}) {
        SCOPED_TRACE(unlocked ? "unlocked without a word" : "still locked");
        store.locked = !unlocked;
        results.clear();
        start();
        ASSERT_EQ(whisper.calls.size(), 1);
        whisper.answer(french);
        // The translation is a real network round trip, so the test waits up to 5000ms instead of
        // calling settle.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !results.isEmpty(); }, 5000));
        EXPECT_EQ(results[0], unlocked ? QStringLiteral("Hello everyone") : french);
        EXPECT_EQ(configuration.deeplStatus(),
                  unlocked ? APIConfigurationStatus::configured() : APIConfigurationStatus::keyringLocked());
    }
    EXPECT_EQ(store.prompts, launchPrompts);
    // One request in total shows the locked pass sent nothing to the peer.
    EXPECT_EQ(deepL.requestCount(), 1);
}

TEST(TranscriptionManagerLanguageTest, DetectsTheDominantLanguage)
{
    const struct
    {
        QString text;
        std::optional<QString> code;
    } cases[] = {
        {QString(), std::nullopt},
        {QStringLiteral("I would like to book a table for two people tonight, please."), QStringLiteral("en")},
        {QStringLiteral("Je voudrais réserver une table pour deux personnes ce soir, s'il vous plaît."),
         QStringLiteral("fr")},
        {QStringLiteral("Me gustaría reservar una mesa para dos personas esta noche, por favor."),
         QStringLiteral("es")},
        {QStringLiteral("오늘 저녁에 두 사람을 위한 테이블을 예약하고 싶습니다."), QStringLiteral("ko")},
        {QStringLiteral("Ich möchte heute Abend einen Tisch für zwei Personen reservieren."), QStringLiteral("de")},
        {QStringLiteral("我想预订今晚两个人的桌子，谢谢你的帮助。"), QStringLiteral("zh-Hans")},
        {QStringLiteral("אני רוצה להזמין שולחן לשני אנשים הערב, בבקשה."), QStringLiteral("he")},
    };
    // Empty text gives no language, and the Chinese sample gives the script-qualified code
    // "zh-Hans", not plain "zh".
    for (const auto &c : cases)
        EXPECT_EQ(TranscriptionManager::detectLanguage(c.text), c.code) << c.text.toStdString();
}

} // namespace
