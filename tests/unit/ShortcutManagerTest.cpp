#include "Dictation/ShortcutManager.h"
#include "Dictation/AudioRecorder.h"
#include "Dictation/DictationDelivery.h"
#include "Platform/SettingsStore.h"
#include "Recognition/WavFile.h"
#include "support/FakeDictationController.h"
#include "support/FullDiskWrites.h"
#include "support/TemporaryEnvironment.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <utility>

namespace {

constexpr quint32 cmd = CustomShortcut::ctrlModifier;
constexpr quint32 shift = CustomShortcut::shiftModifier;
constexpr quint32 option = CustomShortcut::altModifier;

// Lets posted work (the hot-key hops, the results) run.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The settings must be private before the controller reads them, so the environment comes first.
struct PrivateEnvironment
{
    TemporaryEnvironment env;
};

class ShortcutManagerTest : public ::testing::Test, protected PrivateEnvironment, public FakeDictationController
{
protected:
    ShortcutManagerTest()
        : FakeDictationController([] { return std::make_unique<FakeHUDManager>(); })
    {
        // From the start: a delivery without a paste happens inside the answer that brings its text.
        QObject::connect(manager.get(), &ShortcutManager::textDelivered,
                         [this](const QString &text) { deliveries.append(text); });
    }

    FakeHUDManager *hud() const { return static_cast<FakeHUDManager *>(manager->hudManager()); }

    // As a user presses it: the shortcut's keys are held from then on, until the test releases them.
    void pressDictation()
    {
        monitor.hold(manager->currentShortcut().keyCode, manager->currentShortcut().modifiers);
        ASSERT_TRUE(hotKeys.press(ShortcutManager::kDictationHotKeyId));
        settle();
    }
    void pressTranslate()
    {
        ASSERT_TRUE(hotKeys.press(ShortcutManager::kTranslateHotKeyId));
        settle();
    }
    // A recording with one second of sound, stopped by a toggle press.
    void recordOneSecond()
    {
        pressDictation();
        ASSERT_TRUE(manager->isRecording());
        input.feed(std::vector<qint16>(16000, 1000));
        pressDictation();
    }
    // Lets the delivery reach its paste, then lets the paste delay pass; the text delivered last.
    QString waitForDelivery()
    {
        for (int step = 0; step < 10 && deliveries.isEmpty(); ++step) {
            settle();
            timers.advance(kPasteDelay);
        }
        if (deliveries.isEmpty())
            return QStringLiteral("<nothing delivered>");
        return std::exchange(deliveries, {}).last();
    }

    QStringList deliveries; // since the last waitForDelivery()

    static constexpr std::chrono::milliseconds kPasteDelay{ShortcutManager::kPasteDelayMs};
};

TEST_F(ShortcutManagerTest, LaunchRegistersTheDictationShortcutRunsTheMigrationAndAsksForNotifications)
{
    ASSERT_EQ(hotKeys.registrations.size(), 1);
    EXPECT_EQ(hotKeys.registrations[0].keyCode, 11u);
    EXPECT_EQ(hotKeys.registrations[0].modifiers, 0x300u);
    EXPECT_EQ(hotKeys.registrations[0].id, ShortcutManager::kDictationHotKeyId);
    EXPECT_EQ(ShortcutManager::kDictationHotKeyId.signature, 0x5156484Bu); // "QVHK"
    EXPECT_EQ(statistics.migrations, 1);
    EXPECT_EQ(hud()->observers, 1);
    EXPECT_EQ(notifier.authorizationRequests, 1);
    EXPECT_EQ(manager->translationTargetLanguageCode(), QStringLiteral("en"));
    EXPECT_TRUE(manager->isAutoPasteEnabled());

    CustomShortcut(17, cmd | shift | option).saveTranslate();
    recreate();
    ASSERT_EQ(hotKeys.registrations.size(), 2);
    EXPECT_EQ(hotKeys.registrations[1].id, ShortcutManager::kTranslateHotKeyId);
}

TEST_F(ShortcutManagerTest, ToggleModePressStartsAndStopsAndIgnoresPressesWhileProcessing)
{
    manager->setSelectedEngine(TranscriptionEngine::parakeetV3);
    pressDictation();
    EXPECT_TRUE(manager->isRecording());
    EXPECT_FALSE(manager->isProcessing());
    EXPECT_EQ(hud()->shows, 1);
    EXPECT_EQ(warmUp.count, 1);
    EXPECT_EQ(input.runningCount(), 1);
    EXPECT_FALSE(manager->hasPushToTalkMonitors());
    // The cue comes with the recording's first samples.
    EXPECT_EQ(sound.appearPlays, 0);
    input.feed(std::vector<qint16>(160, 0));
    EXPECT_EQ(sound.appearPlays, 1);

    pressDictation();
    EXPECT_FALSE(manager->isRecording());
    EXPECT_TRUE(manager->isProcessing());
    EXPECT_EQ(input.runningCount(), 0);
    ASSERT_EQ(transcription.calls.size(), 1);
    EXPECT_EQ(transcription.calls[0].audioURL, manager->audioRecorder().audioFileURL());

    pressDictation(); // dropped, not queued
    EXPECT_FALSE(manager->isRecording());
    EXPECT_EQ(transcription.calls.size(), 1);
    EXPECT_EQ(input.startCount(), 1);
}

// The input takes the longest to deliver its first samples: the window never holds it up.
TEST_F(ShortcutManagerTest, TheInputIsStartedBeforeTheWindow)
{
    int runningAtShow = -1;
    hud()->onShow = [&] { runningAtShow = input.runningCount(); };
    pressDictation();
    EXPECT_EQ(runningAtShow, 1);
}

TEST_F(ShortcutManagerTest, SoundOffAndOtherEnginesPlayNoCueAndWarmNothing)
{
    sound.enabled = false;
    manager->setSelectedEngine(TranscriptionEngine::whisperCpp);
    pressDictation();
    input.feed(std::vector<qint16>(160, 0));
    EXPECT_EQ(sound.appearPlays, 0);
    EXPECT_EQ(warmUp.count, 0);
}

struct StartCueCase
{
    const char *name;
    // When the input delivers its first samples, after the press; none when the dictation stops first.
    std::optional<std::chrono::milliseconds> inputAfter;
    bool heard;
};

class StartCue : public ShortcutManagerTest, public ::testing::WithParamInterface<StartCueCase>
{
};

// The start cue says the recording hears what is said: it sounds once the input delivers, however long a microphone
// takes to wake within the 2 s a press waits for it, once, and never later than that or after the dictation stopped.
TEST_P(StartCue, SoundsOnceTheRecordingStartsWithinTwoSeconds)
{
    const StartCueCase c = GetParam();
    pressDictation();
    ASSERT_TRUE(manager->isRecording());
    if (!c.inputAfter)
        pressDictation();
    else
        timers.advance(*c.inputAfter);
    EXPECT_EQ(sound.appearPlays, 0);
    input.feed(std::vector<qint16>(160, 0));
    input.feed(std::vector<qint16>(160, 0));
    EXPECT_EQ(sound.appearPlays, c.heard ? 1 : 0);
    timers.advance(ShortcutManager::kLatestStartCue);
    EXPECT_EQ(sound.appearPlays, c.heard ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, StartCue,
                         ::testing::Values(StartCueCase{"AtOnce", std::chrono::milliseconds(0), true},
                                           StartCueCase{"AfterASlowWake", std::chrono::milliseconds(600), true},
                                           StartCueCase{"JustInTime", std::chrono::milliseconds(1999), true},
                                           StartCueCase{"TooLate", std::chrono::milliseconds(2000), false},
                                           StartCueCase{"MuchTooLate", std::chrono::milliseconds(3000), false},
                                           StartCueCase{"AfterTheStop", std::nullopt, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The first dictation after launch makes the cues and finds them still loading: it plays none, even when they are
// loaded by the time its input delivers.
TEST_F(ShortcutManagerTest, APressWhileTheCuesLoadPlaysNone)
{
    sound.loaded = false;
    pressDictation();
    sound.loaded = true;
    input.feed(std::vector<qint16>(160, 0));
    EXPECT_EQ(sound.appearPlays, 0);
}

// A dictation whose cue never came leaves nothing due for the next one, which has its own.
TEST_F(ShortcutManagerTest, EachDictationHasItsOwnStartCue)
{
    pressDictation();
    timers.advance(ShortcutManager::kLatestStartCue);
    input.feed(std::vector<qint16>(16000, 0));
    pressDictation();
    transcription.answer(std::nullopt);
    settle();
    ASSERT_FALSE(manager->isProcessing());
    EXPECT_EQ(sound.appearPlays, 0);

    pressDictation();
    input.feed(std::vector<qint16>(160, 0));
    EXPECT_EQ(sound.appearPlays, 1);
}

struct ReleaseCase
{
    const char *name;
    CustomShortcut shortcut;
    std::function<void(FakeGlobalEventMonitor &)> release;
    bool stops;
};

class PushToTalkRelease : public ShortcutManagerTest, public ::testing::WithParamInterface<ReleaseCase>
{
};

TEST_P(PushToTalkRelease, StopsOnlyOnTheShortcutsOwnKeyOrModifiers)
{
    manager->updateShortcut(GetParam().shortcut);
    manager->setIsPushToTalkEnabled(true);
    pressDictation();
    ASSERT_TRUE(manager->isRecording());
    EXPECT_TRUE(manager->hasPushToTalkMonitors());
    pressDictation(); // a second press does nothing in this mode
    ASSERT_TRUE(manager->isRecording());

    GetParam().release(monitor);
    EXPECT_EQ(manager->isRecording(), !GetParam().stops);
    EXPECT_EQ(manager->isProcessing(), GetParam().stops);
    EXPECT_EQ(manager->hasPushToTalkMonitors(), !GetParam().stops);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PushToTalkRelease,
    ::testing::Values(
        ReleaseCase{"DefaultReleaseB", {11, cmd | shift}, [](auto &m) { m.releaseKey(11); }, true},
        ReleaseCase{"DefaultReleaseShift", {11, cmd | shift}, [](auto &m) { m.changeFlags(cmd); }, true},
        ReleaseCase{"DefaultReleaseCommand", {11, cmd | shift}, [](auto &m) { m.changeFlags(shift); }, true},
        ReleaseCase{"DefaultOtherKey", {11, cmd | shift}, [](auto &m) { m.releaseKey(2); }, false},
        ReleaseCase{
            "DefaultExtraModifier", {11, cmd | shift}, [](auto &m) { m.changeFlags(cmd | shift | option); }, false},
        ReleaseCase{"OptionCommandDReleaseD", {2, cmd | option}, [](auto &m) { m.releaseKey(2); }, true},
        ReleaseCase{"OptionCommandDReleaseOption", {2, cmd | option}, [](auto &m) { m.changeFlags(cmd); }, true},
        ReleaseCase{"OptionCommandDReleaseB", {2, cmd | option}, [](auto &m) { m.releaseKey(11); }, false},
        ReleaseCase{
            "OptionCommandDShiftPlaysNoPart", {2, cmd | option}, [](auto &m) { m.changeFlags(cmd | option); }, false}),
    [](const auto &info) { return std::string(info.param.name); });

// The hot key reaches the controller through the main queue, and the monitors exist only from the start on: a tap
// shorter than that must still end the recording, or push-to-talk records until the next press.
TEST_F(ShortcutManagerTest, PushToTalkTapOverBeforeTheMonitorsExistStopsAtOnce)
{
    manager->setIsPushToTalkEnabled(true);
    const struct
    {
        const char *name;
        bool keyDown;
        quint32 modifiers;
        bool known;
        bool stops;
    } cases[] = {
        {"AllReleased", false, 0, true, true},
        {"KeyReleased", false, cmd | shift, true, true},
        {"ShiftReleased", true, cmd, true, true},
        {"HeldWithAnotherModifierToo", true, cmd | shift | option, true, false},
        {"StateUnknown", false, 0, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        monitor.keysDown.clear();
        if (c.keyDown)
            monitor.keysDown.insert(11);
        monitor.modifiersDown = c.modifiers;
        monitor.stateKnown = c.known;
        ASSERT_TRUE(hotKeys.press(ShortcutManager::kDictationHotKeyId));
        settle();
        EXPECT_EQ(manager->isRecording(), !c.stops);
        EXPECT_EQ(manager->isProcessing(), c.stops);
        EXPECT_EQ(manager->hasPushToTalkMonitors(), !c.stops);

        monitor.releaseKey(11);
        ASSERT_FALSE(manager->isRecording());
        ASSERT_EQ(transcription.calls.size(), 1);
        transcription.answer(std::nullopt);
        settle();
        ASSERT_FALSE(manager->isProcessing());
    }
}

// The release test belongs to the dictation shortcut, whose keys are not the ones held for a translation start.
TEST_F(ShortcutManagerTest, PushToTalkStartedByTheTranslationShortcutIsNotStoppedByTheTapCheck)
{
    manager->updateTranslateShortcut(CustomShortcut(17, cmd | shift | option));
    manager->setIsPushToTalkEnabled(true);
    monitor.hold(17, cmd | shift | option);
    pressTranslate();
    EXPECT_TRUE(manager->isRecording());
    EXPECT_TRUE(manager->hasPushToTalkMonitors());
}

TEST_F(ShortcutManagerTest, TranslationPressStopsARecordingInBothModesAndIsIgnoredWhileProcessing)
{
    manager->updateTranslateShortcut(CustomShortcut(17, cmd | shift | option));
    for (const bool pushToTalk : {false, true}) {
        manager->setIsPushToTalkEnabled(pushToTalk);
        pressDictation();
        ASSERT_TRUE(manager->isRecording());
        pressTranslate();
        EXPECT_FALSE(manager->isRecording());
        EXPECT_TRUE(manager->isProcessing());
        pressTranslate();
        EXPECT_TRUE(manager->isProcessing());
        EXPECT_FALSE(manager->isRecording());
        transcription.answer(std::nullopt);
        settle();
        EXPECT_FALSE(manager->isProcessing());
    }
    EXPECT_TRUE(alerts.shown.isEmpty());
}

TEST_F(ShortcutManagerTest, TranslationPressChecksServiceThenTarget)
{
    manager->updateTranslateShortcut(CustomShortcut(17, cmd | shift | option));
    availability.available = false;
    pressTranslate();
    EXPECT_EQ(alerts.shown, QStringList{"Translation Service Unavailable"});
    EXPECT_FALSE(manager->isRecording());

    EXPECT_TRUE(alerts.alerts.last().informativeText.contains("DeepL API key"));
    // A stored key the locked keyring keeps: the alert says how to unlock it, not to configure one.
    availability.keyLocked = true;
    pressTranslate();
    EXPECT_EQ(alerts.shown.last(), "Translation Service Unavailable");
    EXPECT_TRUE(alerts.alerts.last().informativeText.contains("keyring, which is locked"));
    EXPECT_TRUE(alerts.alerts.last().informativeText.contains("Reload"));
    EXPECT_FALSE(manager->isRecording());
    availability.keyLocked = false;

    availability.available = true;
    manager->setTranslationTargetLanguageCode(std::nullopt);
    pressTranslate();
    EXPECT_EQ(alerts.shown.last(), "No Translation Language Configured");
    EXPECT_FALSE(manager->isRecording());
    EXPECT_FALSE(manager->isAdvancedTranslationEnabled());

    manager->setTranslationTargetLanguageCode(QString()); // only absence is refused
    pressTranslate();
    EXPECT_TRUE(manager->isRecording());
    EXPECT_EQ(alerts.shown.size(), 3);
}

TEST_F(ShortcutManagerTest, TranslateModeLastsUntilTheFadeOutAfterDelivery)
{
    manager->updateTranslateShortcut(CustomShortcut(17, cmd | shift | option));
    pressTranslate();
    EXPECT_TRUE(manager->isAdvancedTranslationEnabled());
    EXPECT_TRUE(manager->isTranslateModeActive());
    pressDictation();
    transcription.answer(QStringLiteral("bonjour"));
    settle();
    EXPECT_TRUE(manager->isTranslateModeActive()); // still fading
    hud()->finishFades();
    EXPECT_FALSE(manager->isAdvancedTranslationEnabled());
    EXPECT_FALSE(manager->isTranslateModeActive());

    // Empty result: the same end.
    pressTranslate();
    pressTranslate();
    transcription.answer(QString());
    settle();
    hud()->finishFades();
    EXPECT_FALSE(manager->isTranslateModeActive());
    EXPECT_FALSE(manager->isAdvancedTranslationEnabled());
}

// Translate mode is decided at each start: a plain dictation started while the translated one before it is still
// fading out is not translated, and that fade's end finds nothing left to reset.
TEST_F(ShortcutManagerTest, APlainDictationNeverInheritsAnOlderTranslateMode)
{
    manager->updateTranslateShortcut(CustomShortcut(17, cmd | shift | option));
    pressTranslate();
    pressTranslate();
    ASSERT_EQ(transcription.calls.size(), 1);
    EXPECT_TRUE(transcription.calls[0].translated);
    transcription.answer(QStringLiteral("bonjour"));
    EXPECT_EQ(waitForDelivery(), "bonjour ");
    ASSERT_EQ(hud()->pendingFades.size(), 1); // still fading out

    recordOneSecond();
    ASSERT_EQ(transcription.calls.size(), 1);
    EXPECT_FALSE(transcription.calls[0].translated);
    EXPECT_FALSE(manager->isAdvancedTranslationEnabled());
    EXPECT_FALSE(manager->isTranslateModeActive());
    hud()->finishFades();
    EXPECT_FALSE(manager->isAdvancedTranslationEnabled());

    // Live translation switched on by the user is the user's: a plain dictation keeps it.
    transcription.answer(QString());
    settle();
    manager->setIsAdvancedTranslationEnabled(true);
    recordOneSecond();
    ASSERT_EQ(transcription.calls.size(), 1);
    EXPECT_TRUE(transcription.calls[0].translated);
}

TEST_F(ShortcutManagerTest, TranslationPressWithTranslationAlreadyOnLeavesItOn)
{
    manager->updateTranslateShortcut(CustomShortcut(17, cmd | shift | option));
    manager->setIsAdvancedTranslationEnabled(true);
    QSignalSpy modeSpy(manager.get(), &ShortcutManager::isTranslateModeActiveChanged);
    pressTranslate();
    pressTranslate();
    transcription.answer(QStringLiteral("hello"));
    settle();
    hud()->finishFades();
    EXPECT_TRUE(manager->isAdvancedTranslationEnabled());
    EXPECT_EQ(modeSpy.count(), 0);
}

TEST_F(ShortcutManagerTest, ShortcutSettersRefuseBadShortcutsAndStoreGoodOnes)
{
    auto &settings = SettingsStore::standard();
    const struct
    {
        const char *name;
        CustomShortcut shortcut;
        ShortcutChange change;
    } refused[] = {
        {"NoModifier", {3, 0}, ShortcutChange::noModifier},
        {"CtrlQ", {12, cmd}, ShortcutChange::reserved},
        {"AltTab", {48, option}, ShortcutChange::reserved},
        {"CtrlMenu", {0xFFFF, cmd}, ShortcutChange::noKey},
        {"MenuAlone", {0xFFFF, 0}, ShortcutChange::noKey},
        {"CommandKeyItself", {0x37, cmd}, ShortcutChange::noKey},
        {"ShiftTab", {48, shift}, ShortcutChange::shiftOnTypingKey},
        {"ShiftA", {0, shift}, ShortcutChange::shiftOnTypingKey},
    };
    for (const auto &c : refused) {
        EXPECT_EQ(manager->updateShortcut(c.shortcut), c.change) << c.name;
        EXPECT_EQ(manager->updateTranslateShortcut(c.shortcut), c.change) << c.name;
    }
    EXPECT_FALSE(settings.contains("CustomShortcut"));
    EXPECT_FALSE(settings.contains("TranslateShortcut"));
    EXPECT_FALSE(settings.contains("HasConfiguredShortcut"));
    EXPECT_NE(hotKeys.find(11, 0x300), nullptr);
    EXPECT_EQ(hotKeys.registrations.size(), 1);

    EXPECT_EQ(manager->updateTranslateShortcut(CustomShortcut(17, cmd | shift | option)), ShortcutChange::accepted);
    EXPECT_EQ(manager->updateShortcut(CustomShortcut(2, cmd | option)), ShortcutChange::accepted);
    EXPECT_EQ(CustomShortcut::load(), CustomShortcut(2, cmd | option));
    EXPECT_TRUE(settings.boolValue("HasConfiguredShortcut"));
    EXPECT_EQ(hotKeys.find(11, 0x300), nullptr);
    ASSERT_NE(hotKeys.find(2, cmd | option), nullptr);

    // The other shortcut's registration is untouched and both still act.
    pressTranslate();
    EXPECT_TRUE(manager->isTranslateModeActive());
    pressDictation();
    EXPECT_FALSE(manager->isRecording());

    EXPECT_EQ(manager->updateTranslateShortcut(std::nullopt), ShortcutChange::noKey);
    EXPECT_EQ(CustomShortcut::loadTranslate(), CustomShortcut(17, cmd | shift | option));
    EXPECT_TRUE(manager->isTranslateHotKeyRegistered());

    // Setting the shortcut it has already keeps its one grab.
    EXPECT_EQ(manager->updateShortcut(CustomShortcut(2, cmd | option)), ShortcutChange::accepted);
    EXPECT_EQ(hotKeys.registrations.size(), 2);
}

// A press could only ever reach one of them, so one shortcut cannot be the other's as well.
TEST_F(ShortcutManagerTest, OneCombinationCannotBeBothShortcuts)
{
    ASSERT_EQ(manager->updateTranslateShortcut(CustomShortcut(17, cmd | shift | option)), ShortcutChange::accepted);
    EXPECT_EQ(manager->updateShortcut(CustomShortcut(17, cmd | shift | option)), ShortcutChange::usedByOtherShortcut);
    EXPECT_EQ(manager->updateTranslateShortcut(CustomShortcut(11, cmd | shift)), ShortcutChange::usedByOtherShortcut);
    EXPECT_EQ(manager->currentShortcut(), CustomShortcut::defaultShortcut());
    EXPECT_EQ(manager->translateShortcut(), CustomShortcut(17, cmd | shift | option));
    EXPECT_FALSE(SettingsStore::standard().contains("CustomShortcut"));
    EXPECT_EQ(CustomShortcut::loadTranslate(), CustomShortcut(17, cmd | shift | option));
    EXPECT_EQ(hotKeys.registrations.size(), 2);
}

// Another application holds the combination: the previous shortcut stays registered, stored and in effect.
TEST_F(ShortcutManagerTest, RefusedRegistrationKeepsThePreviousShortcut)
{
    auto &settings = SettingsStore::standard();
    ASSERT_EQ(manager->updateShortcut(CustomShortcut(2, cmd | shift)), ShortcutChange::accepted);
    ASSERT_EQ(manager->updateTranslateShortcut(CustomShortcut(17, cmd | shift | option)), ShortcutChange::accepted);
    settings.remove(SettingsKeys::hasConfiguredShortcut);
    hotKeys.refuse(5, cmd | shift);
    QSignalSpy changes(manager.get(), &ShortcutManager::currentShortcutChanged);
    QSignalSpy translateChanges(manager.get(), &ShortcutManager::translateShortcutChanged);

    EXPECT_EQ(manager->updateShortcut(CustomShortcut(5, cmd | shift)), ShortcutChange::taken);
    EXPECT_EQ(manager->updateTranslateShortcut(CustomShortcut(5, cmd | shift)), ShortcutChange::taken);

    EXPECT_EQ(manager->currentShortcut(), CustomShortcut(2, cmd | shift));
    EXPECT_EQ(manager->translateShortcut(), CustomShortcut(17, cmd | shift | option));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(translateChanges.count(), 0);
    EXPECT_EQ(CustomShortcut::load(), CustomShortcut(2, cmd | shift));
    EXPECT_EQ(CustomShortcut::loadTranslate(), CustomShortcut(17, cmd | shift | option));
    EXPECT_FALSE(settings.contains("HasConfiguredShortcut"));
    EXPECT_NE(hotKeys.find(2, cmd | shift), nullptr);
    EXPECT_NE(hotKeys.find(17, cmd | shift | option), nullptr);
    EXPECT_EQ(hotKeys.registrations.size(), 2);
    pressDictation();
    EXPECT_TRUE(manager->isRecording());
}

TEST_F(ShortcutManagerTest, SuspendedHotKeysAreLetGoAndTheLastResumeGrabsWhatIsStoredThen)
{
    manager->updateTranslateShortcut(CustomShortcut(17, cmd | shift | option));
    manager->suspendHotKeys();
    manager->suspendHotKeys(); // a second recorder takes over before the first lets go
    EXPECT_TRUE(hotKeys.registrations.isEmpty());
    EXPECT_FALSE(hotKeys.press(ShortcutManager::kDictationHotKeyId));

    // Accepted while suspended when it is free: stored at once, grabbed only when the recorders let go.
    hotKeys.refuse(5, cmd | shift);
    EXPECT_EQ(manager->updateShortcut(CustomShortcut(5, cmd | shift)), ShortcutChange::taken);
    EXPECT_EQ(manager->updateShortcut(CustomShortcut(2, cmd | shift)), ShortcutChange::accepted);
    EXPECT_EQ(CustomShortcut::load(), CustomShortcut(2, cmd | shift));
    EXPECT_TRUE(hotKeys.registrations.isEmpty());

    manager->resumeHotKeys();
    EXPECT_TRUE(hotKeys.registrations.isEmpty());
    manager->resumeHotKeys();
    EXPECT_NE(hotKeys.find(2, cmd | shift), nullptr);
    EXPECT_NE(hotKeys.find(17, cmd | shift | option), nullptr);
    EXPECT_EQ(hotKeys.registrations.size(), 2);

    // An unmatched resume changes nothing.
    manager->resumeHotKeys();
    EXPECT_EQ(hotKeys.registrations.size(), 2);
    pressDictation();
    EXPECT_TRUE(manager->isRecording());
}

TEST_F(ShortcutManagerTest, EngineAssignmentStoresButShortcutAssignmentDoesNot)
{
    manager->setSelectedEngine(TranscriptionEngine::whisperCppSmall);
    EXPECT_EQ(SettingsStore::standard().string("selectedEngine"), QStringLiteral("whisperCppSmall"));
    manager->setCurrentShortcut(CustomShortcut(2, cmd));
    EXPECT_FALSE(SettingsStore::standard().contains("CustomShortcut"));
    EXPECT_NE(hotKeys.find(11, 0x300), nullptr);
}

TEST_F(ShortcutManagerTest, RecorderThatCannotStartReturnsToIdleAndHides)
{
    input.setRefusesStart(true);
    manager->setIsPushToTalkEnabled(true);
    pressDictation();
    EXPECT_FALSE(manager->isRecording());
    EXPECT_FALSE(manager->hasPushToTalkMonitors());
    EXPECT_EQ(hud()->hides, 1);
}

TEST_F(ShortcutManagerTest, DeliveryPastesTextWithASpaceThenNotifies)
{
    paster.onPost = [this] { EXPECT_EQ(pasteboard.text(), "hello world "); };
    recordOneSecond();
    transcription.answer(QStringLiteral("hello world"));
    EXPECT_EQ(waitForDelivery(), "hello world ");
    // The paste is told the text, for the applications that paste the primary selection.
    EXPECT_EQ(paster.texts, QStringList{"hello world "});
    ASSERT_EQ(notifier.posted.size(), 1);
    EXPECT_EQ(notifier.posted[0].first, "Quillvane");
    EXPECT_EQ(notifier.posted[0].second, "Transcribed text pasted!");
    ASSERT_EQ(statistics.recorded.size(), 1);
    EXPECT_EQ(statistics.recorded[0].first, 2);
    EXPECT_NEAR(statistics.recorded[0].second, 1.0, 0.01); // from the WAV header
    EXPECT_FALSE(manager->isProcessing());
    EXPECT_EQ(hud()->hides, 1);
    EXPECT_TRUE(QFileInfo::exists(manager->audioRecorder().audioFileURL().toLocalFile()));
}

TEST_F(ShortcutManagerTest, NotificationSaysPastedOnlyWhenAPasteWasPosted)
{
    const struct
    {
        bool autoPaste;
        bool canPostKeys;
        int posts;
        const char *body;
    } cases[] = {
        {true, true, 1, "Transcribed text pasted!"},
        {true, false, 0, "Text copied! (Use Ctrl+V)"},
        {false, true, 0, "Text copied! (Use Ctrl+V)"},
    };
    for (const auto &c : cases) {
        paster.posts = 0;
        notifier.posted.clear();
        paster.canPostKeys = c.canPostKeys;
        manager->setIsAutoPasteEnabled(c.autoPaste);
        recordOneSecond();
        transcription.answer(QStringLiteral("x"));
        EXPECT_EQ(waitForDelivery(), "x ");
        EXPECT_EQ(paster.posts, c.posts);
        ASSERT_EQ(notifier.posted.size(), 1);
        EXPECT_EQ(notifier.posted[0].second, QString::fromUtf8(c.body));
        EXPECT_EQ(pasteboard.text(), "x ");
    }
}

// The text is on the clipboard at once; the paste follows 0.05 s later, then the notification.
TEST_F(ShortcutManagerTest, ThePasteComesFiftyMillisecondsAfterTheClipboard)
{
    recordOneSecond();
    transcription.answer(QStringLiteral("later"));
    settle();
    EXPECT_EQ(pasteboard.text(), "later ");
    timers.advance(kPasteDelay - std::chrono::milliseconds(1));
    EXPECT_EQ(paster.posts, 0);
    EXPECT_TRUE(notifier.posted.isEmpty());
    timers.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(paster.posts, 1);
    EXPECT_EQ(notifier.posted.size(), 1);
    EXPECT_EQ(timers.runningTimers(), 0);
}

// A paste that has to wait for released modifiers reports later; the notification follows its outcome.
TEST_F(ShortcutManagerTest, NotificationWaitsForTheOutcomeOfAWaitingPaste)
{
    paster.deferOutcome = true;
    for (const bool released : {true, false}) {
        notifier.posted.clear();
        recordOneSecond();
        QSignalSpy delivered(manager.get(), &ShortcutManager::textDelivered);
        transcription.answer(QStringLiteral("x"));
        settle();
        timers.advance(kPasteDelay);
        ASSERT_FALSE(paster.pending.isEmpty());
        settle();
        EXPECT_TRUE(notifier.posted.isEmpty());
        EXPECT_EQ(delivered.count(), 0);

        paster.finish(released);
        EXPECT_EQ(delivered.count(), 1);
        ASSERT_EQ(notifier.posted.size(), 1);
        EXPECT_EQ(notifier.posted[0].second,
                  released ? QStringLiteral("Transcribed text pasted!") : QStringLiteral("Text copied! (Use Ctrl+V)"));
    }
}

TEST_F(ShortcutManagerTest, EmptyTranscriptionKeepsTheFileAndRecordsNothing)
{
    manager->setAutoDeleteFiles(true);
    recordOneSecond();
    const QString file = manager->audioRecorder().audioFileURL().toLocalFile();
    transcription.answer(QString());
    settle();
    EXPECT_FALSE(manager->isProcessing());
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_TRUE(statistics.recorded.isEmpty());
    EXPECT_TRUE(pasteboard.text().isEmpty());
    EXPECT_TRUE(notifier.posted.isEmpty());
    EXPECT_EQ(hud()->hides, 1);
}

// A recording whose disk filled up is still transcribed and delivered, and its notification says that it was cut
// short and why: also when nothing came of it, which is otherwise not told. The next dictation is plain again.
TEST_F(ShortcutManagerTest, ARecordingCutShortByAFullDiskIsToldInItsNotification)
{
    const QString cutShort = QStringLiteral("Recording cut short: the disk is full.");
    const struct
    {
        const char *name;
        bool autoPaste;
        QString text;
        QString body;
    } cases[] = {
        {"pasted", true, QStringLiteral("x"), QStringLiteral("Transcribed text pasted!\n") + cutShort},
        {"copied", false, QStringLiteral("x"), QStringLiteral("Text copied! (Use Ctrl+V)\n") + cutShort},
        {"nothing transcribed", true, QString(), cutShort},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        notifier.posted.clear();
        manager->setIsAutoPasteEnabled(c.autoPaste);
        pressDictation();
        ASSERT_TRUE(manager->isRecording());
        input.feed(std::vector<qint16>(8000, 1000));
        {
            FullDiskWrites full(manager->audioRecorder().audioFileURL().toLocalFile());
            input.feed(std::vector<qint16>(8000, 1000));
        }
        EXPECT_TRUE(manager->isRecording()); // until the person stops it, as with an input that went away
        pressDictation();
        ASSERT_EQ(transcription.calls.size(), 1);
        transcription.answer(c.text);
        if (!c.text.isEmpty())
            EXPECT_EQ(waitForDelivery(), c.text + " ");
        settle();
        ASSERT_EQ(notifier.posted.size(), 1);
        EXPECT_EQ(notifier.posted[0].second, c.body);
        EXPECT_FALSE(manager->isProcessing());
    }

    notifier.posted.clear();
    manager->setIsAutoPasteEnabled(true);
    recordOneSecond();
    transcription.answer(QStringLiteral("x"));
    EXPECT_EQ(waitForDelivery(), "x ");
    ASSERT_EQ(notifier.posted.size(), 1);
    EXPECT_EQ(notifier.posted[0].second, "Transcribed text pasted!");
}

TEST_F(ShortcutManagerTest, AutoDeleteRemovesTheDeliveredRecording)
{
    manager->setAutoDeleteFiles(true);
    recordOneSecond();
    const QString file = manager->audioRecorder().audioFileURL().toLocalFile();
    transcription.answer(QStringLiteral("done"));
    settle();
    EXPECT_FALSE(QFileInfo::exists(file));
}

struct RewriteCase
{
    const char *name;
    std::optional<QString> target;
    std::optional<QString> rewritten;
    bool translationAnswers; // the translator is asked and answers
    std::optional<QString> translated;
    QString pasted;
};

class Rewrite : public ShortcutManagerTest, public ::testing::WithParamInterface<RewriteCase>
{
};

TEST_P(Rewrite, DeliversTheLastStepThatSucceeded)
{
    const auto &c = GetParam();
    manager->setIsAIEnhancementEnabled(true);
    manager->setIsAdvancedTranslationEnabled(true);
    manager->setSelectedEnhancementType(EnhancementType::note);
    manager->setTranslationTargetLanguageCode(c.target);
    recordOneSecond();
    ASSERT_TRUE(transcription.calls[0].isAIEnhancementEnabled);
    transcription.answer(QStringLiteral("one two three"));
    settle();
    EXPECT_TRUE(manager->isProcessing());
    ASSERT_EQ(enhancer.calls.size(), 1);
    EXPECT_EQ(enhancer.calls[0].argument, "Note");
    enhancer.answer(c.rewritten);
    settle();
    EXPECT_FALSE(manager->isProcessing());
    if (c.translationAnswers) {
        ASSERT_EQ(translator.calls.size(), 1);
        EXPECT_EQ(translator.calls[0].text, *c.rewritten);
        EXPECT_EQ(translator.calls[0].argument, *c.target);
        translator.answer(c.translated);
    } else {
        EXPECT_TRUE(translator.calls.isEmpty());
    }
    EXPECT_EQ(waitForDelivery(), c.pasted);
    ASSERT_EQ(statistics.recorded.size(), 1);
    EXPECT_EQ(statistics.recorded[0].first, 3); // words of the transcription, before any rewrite
}

INSTANTIATE_TEST_SUITE_P(
    Table, Rewrite,
    ::testing::Values(
        RewriteCase{"RewriteFails", QStringLiteral("de"), std::nullopt, false, std::nullopt, "one two three "},
        RewriteCase{"TranslationFails", QStringLiteral("de"), QStringLiteral("Notes"), true, std::nullopt, "Notes "},
        RewriteCase{"Translated", QStringLiteral("de"), QStringLiteral("Notes"), true, QStringLiteral("Notizen"),
                    "Notizen "},
        RewriteCase{"NoTarget", std::nullopt, QStringLiteral("Notes"), false, std::nullopt, "Notes "},
        // A rewrite or a translation that holds no text is none: the text before it goes out, never a blank.
        RewriteCase{"EmptyRewrite", std::nullopt, QString(), false, std::nullopt, "one two three "},
        RewriteCase{"BlankRewriteIsNotTranslated", QStringLiteral("de"), QStringLiteral(" \n "), false, std::nullopt,
                    "one two three "},
        RewriteCase{"EmptyTranslation", QStringLiteral("de"), QStringLiteral("Notes"), true, QString(), "Notes "},
        RewriteCase{"BlankTranslation", QStringLiteral("de"), QStringLiteral("Notes"), true, QStringLiteral("\t "),
                    "Notes "}),
    [](const auto &info) { return std::string(info.param.name); });

// A rewrite or a translation left out because its key is in a locked keyring (a dictation never brings up the unlock
// prompt) is told in the notification that follows the paste, and how to unlock it; a translation that was not due
// (the text already in the target language, or in none that can be told) is not said to be left out.
TEST_F(ShortcutManagerTest, TheNotificationSaysWhatALockedKeyringLeftOut)
{
    const QString pasted = QStringLiteral("Transcribed text pasted!\n");
    const QString english = QStringLiteral("I would like to book a table for two people tonight, please.");
    const struct
    {
        const char *name;
        bool rewrite;
        bool locked;
        bool rewriteAnswers; // else the rewrite fails
        bool translationAsked;
        QString body;
        QString transcribed = QStringLiteral("one two");
    } cases[] = {
        {"rewrite", true, true, false, false, pasted + DictationDelivery::notRewrittenMessage()},
        {"translation of the rewrite", true, true, true, true, pasted + DictationDelivery::notTranslatedMessage()},
        {"live translation", false, true, false, false, pasted + DictationDelivery::notTranslatedMessage(), english},
        {"live translation, already in German", false, true, false, false, QStringLiteral("Transcribed text pasted!"),
         QStringLiteral("Ich möchte heute Abend einen Tisch für zwei Personen reservieren.")},
        {"live translation, no language to tell", false, true, false, false,
         QStringLiteral("Transcribed text pasted!"), QStringLiteral("42 17")},
        {"a rewrite that failed otherwise", true, false, false, false, QStringLiteral("Transcribed text pasted!")},
    };
    manager->setIsAdvancedTranslationEnabled(true);
    manager->setTranslationTargetLanguageCode(QStringLiteral("de"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        notifier.posted.clear();
        enhancer.keyLocked = c.locked && !c.rewriteAnswers;
        translator.keyLocked = c.locked && (c.translationAsked || !c.rewrite);
        manager->setIsAIEnhancementEnabled(c.rewrite);
        recordOneSecond();
        transcription.answer(c.transcribed);
        if (c.rewrite)
            enhancer.answer(c.rewriteAnswers ? std::optional(QStringLiteral("One, two.")) : std::nullopt);
        if (c.translationAsked)
            translator.answer(std::nullopt);
        waitForDelivery();
        ASSERT_EQ(notifier.posted.size(), 1);
        EXPECT_EQ(notifier.posted[0].second, c.body);
    }
}

// The services answer on the main thread after their call returned, so delivery acts on an answer where it arrives:
// the next service is asked, or the text is on the clipboard, before any other event runs.
TEST_F(ShortcutManagerTest, EachStepRunsInTheAnswerOfTheServiceBeforeIt)
{
    manager->setIsAutoPasteEnabled(false);
    recordOneSecond();
    transcription.answer(QStringLiteral("plain"));
    EXPECT_EQ(pasteboard.text(), "plain ");
    EXPECT_EQ(notifier.posted.size(), 1);
    EXPECT_FALSE(manager->isProcessing());

    manager->setIsAIEnhancementEnabled(true);
    manager->setIsAdvancedTranslationEnabled(true);
    manager->setTranslationTargetLanguageCode(QStringLiteral("de"));
    recordOneSecond();
    transcription.answer(QStringLiteral("one two"));
    ASSERT_EQ(enhancer.calls.size(), 1);
    EXPECT_TRUE(manager->isProcessing());
    enhancer.answer(QStringLiteral("One, two."));
    ASSERT_EQ(translator.calls.size(), 1);
    EXPECT_EQ(translator.calls[0].text, "One, two.");
    translator.answer(QStringLiteral("Eins, zwei."));
    EXPECT_EQ(pasteboard.text(), "Eins, zwei. ");
    EXPECT_EQ(notifier.posted.size(), 2);
}

// A rewritten text being translated leaves the controller idle, so a newer dictation can start. The older delivery
// must then touch neither the newer recording, nor its window, nor its translate mode.
TEST_F(ShortcutManagerTest, LateDeliveryLeavesANewerDictationAlone)
{
    manager->setAutoDeleteFiles(true);
    manager->setIsAIEnhancementEnabled(true);
    manager->setIsAdvancedTranslationEnabled(true);
    recordOneSecond();
    const QString olderFile = manager->audioRecorder().audioFileURL().toLocalFile();
    transcription.answer(QStringLiteral("older"));
    settle();
    enhancer.answer(QStringLiteral("older rewritten"));
    settle();
    ASSERT_EQ(translator.calls.size(), 1);

    pressDictation(); // the newer dictation
    ASSERT_TRUE(manager->isRecording());
    const QString newerFile = manager->audioRecorder().audioFileURL().toLocalFile();
    const int hidesBefore = hud()->hides;

    translator.answer(QStringLiteral("älter"));
    EXPECT_EQ(waitForDelivery(), "älter ");
    EXPECT_FALSE(QFileInfo::exists(olderFile));
    EXPECT_TRUE(manager->isRecording());
    EXPECT_EQ(hud()->hides, hidesBefore);
    pressDictation();
    EXPECT_TRUE(QFileInfo::exists(newerFile));
}

TEST_F(ShortcutManagerTest, AnOlderFadeOutDoesNotEndANewerTranslateMode)
{
    manager->updateTranslateShortcut(CustomShortcut(17, cmd | shift | option));
    recordOneSecond();
    transcription.answer(QString()); // ends: the fade-out starts
    settle();
    ASSERT_EQ(hud()->pendingFades.size(), 1);

    pressTranslate(); // a translated dictation starts before that fade ended
    ASSERT_TRUE(manager->isTranslateModeActive());
    hud()->finishFades();
    EXPECT_TRUE(manager->isTranslateModeActive());
    EXPECT_TRUE(manager->isAdvancedTranslationEnabled());
}

TEST_F(ShortcutManagerTest, CleanupCompletesOnceAndFinishesARunningRecording)
{
    manager->updateTranslateShortcut(CustomShortcut(17, cmd | shift | option));
    manager->setIsPushToTalkEnabled(true);
    pressDictation();
    input.feed(std::vector<qint16>(8000, 500));
    const QString file = manager->audioRecorder().audioFileURL().toLocalFile();

    int completions = 0;
    manager->cleanup([&] { ++completions; });
    EXPECT_EQ(completions, 0); // posted, not run in place
    settle();
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(hotKeys.registrations.isEmpty());
    EXPECT_EQ(monitor.installedCount(), 0);
    EXPECT_EQ(hud()->cleanups, 1);
    const auto info = WavFile::readInfo(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->dataSize, 16000);

    // Also once when the controller is gone before the posted work runs.
    manager->cleanup([&] { ++completions; });
    manager.reset();
    settle();
    EXPECT_EQ(completions, 2);
}

} // namespace
