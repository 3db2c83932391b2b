/*
 * Tests the dictation and translation shortcut recorders against key presses, checking what each
 * press leaves behind: the JSON stored under "CustomShortcut" or "TranslateShortcut", the hot keys
 * registered, the field's text and the error line under it. The first fixture drives a
 * RecorderWindow over a FakeDictationController and injects presses that carry both a Qt key and a
 * native X keycode and state. The second fixture runs a DesktopDictationController whose grabs are
 * real X grabs, types chords with xdotool, and uses a second X client to hold or probe
 * combinations. In every test a recording starts with a mouse click on the field before any key is
 * pressed.
 */
#include "Preferences/ShortcutRecorder.h"
#include "Dictation/ShortcutManager.h"
#include "Platform/SettingsStore.h"
#include "Preferences/Controls/DesignSystem.h"
#include "Preferences/TranslateShortcutRecorder.h"
#include "support/DesktopDictationController.h"
#include "support/DesktopServices.h"
#include "support/FakeAudioCapture.h"
#include "support/FakeDictationController.h"
#include "support/OtherXClient.h"
#include "support/ShortcutManagerTestAccess.h"
#include "support/TemporaryEnvironment.h"
#include "support/TestWait.h"
#include "support/WidgetProbes.h"
#include "support/Xdotool.h"

#include <QAction>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

namespace {

using namespace WidgetProbes;

constexpr int kTimeoutMs = 5000;

// A window with both recorders and a Ctrl+Q action, as the preferences window has.
class RecorderWindow : public QWidget
{
public:
    explicit RecorderWindow(ShortcutManager &manager)
    {
        // The layout and both recorders are parented to this window, so they are destroyed with
        // it; the recorders take the manager by reference, so the window must go before the
        // manager it was built over.
        auto *layout = new QVBoxLayout(this);
        dictation = new ShortcutRecorder(manager, this);
        translation = new TranslateShortcutRecorder(manager, this);
        layout->addWidget(dictation);
        layout->addWidget(translation);
        // A window-wide Ctrl+Q action competes with a recording field for the same press;
        // RecordedPress spies on it to show that a recording field gets Ctrl+Q first, even though
        // it refuses it as reserved.
        quit = new QAction(this);
        quit->setShortcut(QKeySequence::Quit);
        quit->setShortcutContext(Qt::WindowShortcut);
        addAction(quit);
        resize(400, 260);
    }

    ShortcutRecorder *dictation;
    TranslateShortcutRecorder *translation;
    QAction *quit;
};

// One key press in both forms: the Qt key and modifiers a widget sees, and the evdev code (turned
// into an X keycode by X::keycodeOf) with the X modifier state the native event carries.
struct Press
{
    int qtKey;
    Qt::KeyboardModifiers qt;
    quint32 evdev;
    quint32 xState;
};

// name becomes the suffix of the parameterized test's name, so each name must be unique and usable
// as an identifier.
struct RecordCase
{
    const char *name;
    Press press;
    const char *storedJson; // after the press; null: still the default
    const char *message;    // null: no error line
};

// Expected error texts, compared in full with errorMessage(); kTaken is used only by the desktop
// tests, where another X client holds the combination.
const char kNoModifier[] = "Invalid shortcut. Please use at least one modifier key (Ctrl, Alt, or Super).";
const char kShiftOnTypingKey[] =
    "Shift alone would take this key from typing in every application. Please add Ctrl, Alt, or Super.";
const char kReserved[] = "This shortcut is reserved by the system. Please choose another combination.";
const char kNoKey[] = "This key cannot be used in a shortcut. Please choose another key.";
const char kTaken[] = "This shortcut is already taken by another application. Please choose another combination.";
const Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

class ShortcutRecorderTest : public ::testing::Test
{
protected:
    // The window must be active before the tests click it, or the click would not give the field
    // the keyboard focus that startRecording asserts.
    void SetUp() override
    {
        ASSERT_TRUE(DesktopServices::requireDisplay());
        window = std::make_unique<RecorderWindow>(*controller.manager);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    ShortcutRecorderField *field() const { return window->dictation->field(); }

    // A left click at the field's centre starts a recording and focuses it. Its ASSERTs end only
    // this helper, and the test goes on after a failure here.
    void startRecording(ShortcutRecorderField *target)
    {
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        ASSERT_TRUE(target->isRecording());
        ASSERT_TRUE(target->hasFocus());
    }

    // Passes the X keycode and state along with the Qt key, so the recorder can read the native
    // key code that the stored JSON holds, not just Qt's key.
    void press(ShortcutRecorderField *target, const Press &p)
    {
        pressNativeKey(target, p.qtKey, p.qt, X::keycodeOf(p.evdev), p.xState);
    }

    // value_or turns a missing key into an empty array, so isEmpty() here means nothing was stored
    // under that name.
    QByteArray stored(const char *name = "CustomShortcut") const
    {
        return SettingsStore::standard().data(QString::fromLatin1(name)).value_or(QByteArray());
    }

    // Members are destroyed in reverse order: window first, then controller, then the temporary
    // environment that SettingsStore reads.
    TemporaryEnvironment env;
    FakeDictationController controller;
    std::unique_ptr<RecorderWindow> window;
};

class RecordedPress : public ShortcutRecorderTest, public ::testing::WithParamInterface<RecordCase>
{
};

TEST_P(RecordedPress, IsStoredOrRefusedWithItsMessage)
{
    // The spy counts triggers of Ctrl+Q; the CtrlQ case must be refused as reserved without the
    // press ever reaching the window's action.
    const RecordCase c = GetParam();
    QSignalSpy quits(window->quit, &QAction::triggered);
    startRecording(field());
    EXPECT_EQ(field()->displayedText(), QStringLiteral("Press shortcut..."));
    press(field(), c.press);

    EXPECT_FALSE(field()->isRecording());
    EXPECT_TRUE(field()->hasFocus());
    EXPECT_EQ(quits.count(), 0) << "the window's Ctrl+Q took the press";
    // An accepted press must appear in three places: the exact stored bytes, the field's shortcut,
    // and a hot key registered with the parsed keyCode and modifiers.
    if (c.storedJson) {
        EXPECT_EQ(stored(), QByteArray(c.storedJson));
        EXPECT_EQ(field()->shortcut(), *CustomShortcut::fromJson(c.storedJson));
        const CustomShortcut expected = *CustomShortcut::fromJson(c.storedJson);
        EXPECT_NE(controller.hotKeys.find(expected.keyCode, expected.modifiers), nullptr);
    } else {
        // A refused press leaves nothing stored and keeps the default, which stays registered as
        // keyCode 11 with 0x300; the desktop tests show that default as "Ctrl+Shift+B".
        EXPECT_TRUE(stored().isEmpty());
        EXPECT_EQ(field()->shortcut(), CustomShortcut::defaultShortcut());
        EXPECT_NE(controller.hotKeys.find(11, 0x300), nullptr);
    }
    // The error flag and the visibility of the widget named "shortcutRecorder.error" both follow
    // whether the case expects a message.
    EXPECT_EQ(window->dictation->showError(), c.message != nullptr);
    if (c.message) {
        EXPECT_EQ(window->dictation->errorMessage(), QString::fromUtf8(c.message));
    }
    EXPECT_EQ(window->findChild<QWidget *>("shortcutRecorder.error")->isVisible(), c.message != nullptr);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Presses, RecordedPress, ::testing::Values(
    RecordCase{"CtrlShiftD", {Qt::Key_D, kCtrlShift, KEY_D, X::control | X::shift}, R"({"keyCode":2,"modifiers":768})", nullptr},
    RecordCase{"DAlone", {Qt::Key_D, {}, KEY_D, 0}, nullptr, kNoModifier},
    RecordCase{"EscapeAlone", {Qt::Key_Escape, {}, KEY_ESC, 0}, nullptr, kNoModifier},
    RecordCase{"TabAlone", {Qt::Key_Tab, {}, KEY_TAB, 0}, nullptr, kNoModifier},
    RecordCase{"CtrlQ", {Qt::Key_Q, Qt::ControlModifier, KEY_Q, X::control}, nullptr, kReserved},
    RecordCase{"CtrlShiftQ", {Qt::Key_Q, kCtrlShift, KEY_Q, X::control | X::shift}, R"({"keyCode":12,"modifiers":768})", nullptr},
    RecordCase{"CtrlAltH", {Qt::Key_H, Qt::ControlModifier | Qt::AltModifier, KEY_H, X::control | X::alt}, R"({"keyCode":4,"modifiers":2304})", nullptr},
    RecordCase{"CtrlH", {Qt::Key_H, Qt::ControlModifier, KEY_H, X::control}, R"({"keyCode":4,"modifiers":256})", nullptr},
    RecordCase{"CtrlM", {Qt::Key_M, Qt::ControlModifier, KEY_M, X::control}, R"({"keyCode":46,"modifiers":256})", nullptr},
    RecordCase{"AltTab", {Qt::Key_Tab, Qt::AltModifier, KEY_TAB, X::alt}, nullptr, kReserved},
    RecordCase{"AltF4", {Qt::Key_F4, Qt::AltModifier, KEY_F4, X::alt}, nullptr, kReserved},
    RecordCase{"SuperL", {Qt::Key_L, Qt::MetaModifier, KEY_L, X::super}, nullptr, kReserved},
    RecordCase{"CtrlAltF2", {Qt::Key_F2, Qt::ControlModifier | Qt::AltModifier, KEY_F2, X::control | X::alt}, nullptr, kReserved},
    RecordCase{"CtrlMenu", {Qt::Key_Menu, Qt::ControlModifier, KEY_COMPOSE, X::control}, nullptr, kNoKey},
    RecordCase{"CtrlPrint", {Qt::Key_Print, Qt::ControlModifier, KEY_SYSRQ, X::control}, nullptr, kNoKey},
    RecordCase{"CtrlPause", {Qt::Key_Pause, Qt::ControlModifier, KEY_PAUSE, X::control}, nullptr, kNoKey},
    RecordCase{"CtrlPlay", {Qt::Key_MediaPlay, Qt::ControlModifier, KEY_PLAYPAUSE, X::control}, nullptr, kNoKey},
    RecordCase{"CtrlF21", {Qt::Key_F21, Qt::ControlModifier, KEY_F21, X::control}, nullptr, kNoKey},
    RecordCase{"MenuAlone", {Qt::Key_Menu, {}, KEY_COMPOSE, 0}, nullptr, kNoKey},
    RecordCase{"SuperCtrlH", {Qt::Key_H, Qt::ControlModifier | Qt::MetaModifier, KEY_H, X::control | X::super}, R"({"keyCode":4,"modifiers":4352})", nullptr},
    RecordCase{"CtrlEscape", {Qt::Key_Escape, Qt::ControlModifier, KEY_ESC, X::control}, R"({"keyCode":53,"modifiers":256})", nullptr},
    // Shift alone on a key that types or moves the focus would take it from every application.
    RecordCase{"ShiftTab", {Qt::Key_Backtab, Qt::ShiftModifier, KEY_TAB, X::shift}, nullptr, kShiftOnTypingKey},
    RecordCase{"ShiftA", {Qt::Key_A, Qt::ShiftModifier, KEY_A, X::shift}, nullptr, kShiftOnTypingKey},
    RecordCase{"ShiftSpace", {Qt::Key_Space, Qt::ShiftModifier, KEY_SPACE, X::shift}, nullptr, kShiftOnTypingKey},
    RecordCase{"ShiftExclamation", {Qt::Key_Exclam, Qt::ShiftModifier, KEY_1, X::shift}, nullptr, kShiftOnTypingKey},
    // Shift+F10 opens the context menu in GTK and Qt applications; the Menu key itself has no position to grab.
    RecordCase{"ShiftF10", {Qt::Key_F10, Qt::ShiftModifier, KEY_F10, X::shift}, nullptr, kShiftOnTypingKey},
    RecordCase{"ShiftMenu", {Qt::Key_Menu, Qt::ShiftModifier, KEY_COMPOSE, X::shift}, nullptr, kNoKey},
    RecordCase{"CtrlShiftF10", {Qt::Key_F10, kCtrlShift, KEY_F10, X::control | X::shift}, R"({"keyCode":109,"modifiers":768})", nullptr},
    RecordCase{"ShiftF5", {Qt::Key_F5, Qt::ShiftModifier, KEY_F5, X::shift}, R"({"keyCode":96,"modifiers":512})", nullptr},
    RecordCase{"CtrlShiftTab", {Qt::Key_Backtab, kCtrlShift, KEY_TAB, X::control | X::shift}, R"({"keyCode":48,"modifiers":768})", nullptr},
    RecordCase{"CtrlComma", {Qt::Key_Comma, Qt::ControlModifier, KEY_COMMA, X::control}, R"({"keyCode":43,"modifiers":256})", nullptr}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

TEST_F(ShortcutRecorderTest, AModifierAloneKeepsWaiting)
{
    startRecording(field());
    // Pressing Ctrl alone carries ControlModifier in Qt but X state 0, because an X key event's
    // state lists the modifiers held before the press; the Shift press likewise carries only
    // X::control.
    press(field(), {Qt::Key_Control, Qt::ControlModifier, KEY_LEFTCTRL, 0});
    press(field(), {Qt::Key_Shift, kCtrlShift, KEY_LEFTSHIFT, X::control});
    // A modifier on its own neither ends the recording nor raises an error; the field waits for a
    // non-modifier key.
    EXPECT_TRUE(field()->isRecording());
    EXPECT_EQ(field()->displayedText(), QStringLiteral("Press shortcut..."));
    EXPECT_FALSE(window->dictation->showError());
    press(field(), {Qt::Key_J, kCtrlShift, KEY_J, X::control | X::shift});
    // 768 is 256 for Ctrl (as CtrlH stores) plus 512 for Shift (as ShiftF5 stores).
    EXPECT_EQ(stored(), QByteArray(R"({"keyCode":38,"modifiers":768})"));
}

TEST_F(ShortcutRecorderTest, ErrorLineStaysThroughTheNextRecordingUntilAPressIsAccepted)
{
    // D alone is refused with the no-modifier message, which ends the recording but leaves the
    // field focused.
    startRecording(field());
    press(field(), {Qt::Key_D, {}, KEY_D, 0});
    ASSERT_TRUE(window->dictation->showError());
    // Focused but not recording: keys are swallowed.
    press(field(), {Qt::Key_K, Qt::ControlModifier, KEY_K, X::control});
    EXPECT_TRUE(stored().isEmpty());
    // Starting a new recording keeps the previous error visible; only the accepted Ctrl+K at the
    // next press hides it.
    startRecording(field());
    EXPECT_TRUE(window->dictation->showError());
    // Captures the field while it records with the earlier error line still shown.
    EXPECT_TRUE(saveScreenshot(window.get(), QStringLiteral("shortcut-recorder-recording")));
    press(field(), {Qt::Key_K, Qt::ControlModifier, KEY_K, X::control});
    EXPECT_FALSE(window->dictation->showError());
    EXPECT_EQ(field()->displayedText(), QStringLiteral("Ctrl+K"));
}

TEST_F(ShortcutRecorderTest, GlobalShortcutsAreLetGoWhileAFieldRecords)
{
    // 0xB00 is 0x100 Ctrl plus 0x200 Shift plus 0x800 Alt, so the translate shortcut differs from
    // the Ctrl+Shift default and both can be registered, giving two registrations.
    controller.manager->updateTranslateShortcut(CustomShortcut(17, 0xB00));
    ASSERT_EQ(controller.hotKeys.registrations.size(), 2);
    startRecording(field());
    // Every registration is dropped while a field records, so the combination being recorded
    // cannot fire a hot key instead of reaching the field.
    EXPECT_TRUE(controller.hotKeys.registrations.isEmpty());

    // The other field takes over: still let go, and the first one stopped without a change.
    startRecording(window->translation->field());
    EXPECT_FALSE(field()->isRecording());
    EXPECT_TRUE(controller.hotKeys.registrations.isEmpty());
    // Alt+G stores keyCode 5 with 2048 (0x800, Alt); once the recording ends both grabs return,
    // the new translate one and the untouched dictation default.
    press(window->translation->field(), {Qt::Key_G, Qt::AltModifier, KEY_G, X::alt});
    EXPECT_EQ(stored("TranslateShortcut"), QByteArray(R"({"keyCode":5,"modifiers":2048})"));
    EXPECT_EQ(controller.hotKeys.registrations.size(), 2);
    EXPECT_NE(controller.hotKeys.find(5, 0x800), nullptr);
    EXPECT_NE(controller.hotKeys.find(11, 0x300), nullptr);
    EXPECT_TRUE(stored().isEmpty());
    // Recording the translate shortcut neither stores a dictation shortcut nor sets
    // hasConfiguredShortcut.
    EXPECT_FALSE(SettingsStore::standard().value(SettingsKeys::hasConfiguredShortcut));

    // Losing the focus ends a recording without a shortcut and gives the grabs back.
    startRecording(field());
    // Focus moved by code rather than by a click ends the recording just as the click did, and the
    // two grabs are restored.
    window->translation->field()->setFocus();
    EXPECT_FALSE(field()->isRecording());
    EXPECT_EQ(controller.hotKeys.registrations.size(), 2);
}

TEST_F(ShortcutRecorderTest, TranslationFieldShowsThatNoneIsSetUntilOneIsStored)
{
    // With no stored translate shortcut the field has no shortcut at all, not a default.
    ShortcutRecorderField *translate = window->translation->field();
    // Nothing is registered, so the field shows no combination that would not work.
    EXPECT_EQ(translate->shortcut(), std::nullopt);
    EXPECT_EQ(translate->displayedText(), QStringLiteral("Not set"));
    EXPECT_FALSE(controller.manager->isTranslateHotKeyRegistered());
    startRecording(translate);
    press(translate, {Qt::Key_G, Qt::AltModifier, KEY_G, X::alt});
    EXPECT_EQ(stored("TranslateShortcut"), QByteArray(R"({"keyCode":5,"modifiers":2048})"));
    EXPECT_EQ(translate->shortcut(), CustomShortcut(5, 0x800));
    EXPECT_TRUE(controller.manager->isTranslateHotKeyRegistered());
    EXPECT_FALSE(window->translation->showError());
    // Once a stored translate shortcut is registered, the field's accent is the design system's
    // green for the field's own appearance.
    EXPECT_EQ(translate->accentColor(),
              DesignSystem::textColor(DesignSystem::NamedColor::green, DesignSystem::appearance(translate)));
}

// A press can reach only one of them: each recorder refuses the other's combination and names whose it is.
TEST_F(ShortcutRecorderTest, TheOtherShortcutsCombinationIsRefused)
{
    ShortcutRecorderField *translate = window->translation->field();
    startRecording(translate);
    // Ctrl+Shift+B is the dictation default, so the translation field refuses it, stores nothing
    // and stays unset.
    press(translate, {Qt::Key_B, kCtrlShift, KEY_B, X::control | X::shift});
    EXPECT_TRUE(stored("TranslateShortcut").isEmpty());
    EXPECT_EQ(translate->shortcut(), std::nullopt);
    EXPECT_EQ(window->translation->errorMessage(),
              QStringLiteral("This shortcut is already used for dictation. Please choose another combination."));

    // The translation field first takes Alt+G, so the dictation field's Alt+G press below collides
    // with it and keeps showing its previous Ctrl+Shift+B.
    startRecording(translate);
    press(translate, {Qt::Key_G, Qt::AltModifier, KEY_G, X::alt});
    startRecording(field());
    press(field(), {Qt::Key_G, Qt::AltModifier, KEY_G, X::alt});
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_EQ(field()->displayedText(), QStringLiteral("Ctrl+Shift+B"));
    EXPECT_EQ(window->dictation->errorMessage(),
              QStringLiteral("This shortcut is already used for translation. Please choose another combination."));
    EXPECT_TRUE(window->findChild<QWidget *>("shortcutRecorder.error")->isVisible());
}

// Keys outside the named ones show as Qt names them, punctuation as the keyboard layout labels it.
TEST_F(ShortcutRecorderTest, KeysWithoutANameOfTheirOwnShowQtsName)
{
    // Each case starts a fresh recording and must be accepted, since the shown text is only
    // checked for a stored shortcut.
    const struct
    {
        Press press;
        const char *shown;
    } cases[] = {
        {{Qt::Key_Home, Qt::ControlModifier | Qt::AltModifier, KEY_HOME, X::control | X::alt}, "Ctrl+Alt+Home"},
        {{Qt::Key_Comma, Qt::ControlModifier, KEY_COMMA, X::control}, "Ctrl+,"},
        {{Qt::Key_BracketLeft, Qt::AltModifier, KEY_LEFTBRACE, X::alt}, "Alt+["},
        {{Qt::Key_F13, Qt::ControlModifier, KEY_F13, X::control}, "Ctrl+F13"},
    };
    for (const auto &c : cases) {
        startRecording(field());
        press(field(), c.press);
        EXPECT_FALSE(window->dictation->showError()) << c.shown;
        EXPECT_EQ(field()->displayedText(), QString::fromUtf8(c.shown));
    }
}

// Both recorders over the controller of the real desktop: its grabs are the X server's.
class ShortcutRecorderOnTheDesktop : public ::testing::Test
{
protected:
    // Any fatal failure inside launch() is turned into a setup failure here, so the test body does
    // not run.
    void SetUp() override
    {
        ASSERT_TRUE(DesktopServices::requireDisplay());
        ASSERT_NO_FATAL_FAILURE(launch());
    }

    // The controller, as the application starts it, and the recorders' window.
    void launch()
    {
        // The window goes before the controller so the recorders never outlive the manager they
        // were built over; launch() is also called again mid-test to start over from stored
        // settings.
        window.reset();
        controller.reset();
        // The controller is built as the application builds it, over the fake transcription
        // service and the fake microphone's factory.
        controller = std::make_unique<DesktopDictationController>(&transcription, microphone.factory());
        window = std::make_unique<RecorderWindow>(*controller->manager);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // Waiting for Qt to see the window active is not enough for xdotool; --sync waits until
        // the X server has given this window the keyboard focus, so typed chords reach it.
        ASSERT_TRUE(Xdotool::run({"windowfocus", "--sync", QString::number(window->winId())}));
    }

    // Records a chord typed on the X server's keyboard.
    void record(ShortcutRecorder *recorder, const QString &chord)
    {
        // The chord is typed on the X server and arrives through the event loop, so the helper
        // waits up to kTimeoutMs for the recording to end instead of checking at once.
        ShortcutRecorderField *field = recorder->field();
        QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
        ASSERT_TRUE(field->isRecording());
        ASSERT_TRUE(Xdotool::run({"key", chord}));
        ASSERT_TRUE(TestWait::sleepUntil([&] { return !field->isRecording(); }, kTimeoutMs));
    }

    // Whether this process holds the combination: then no other client can grab it.
    static bool heldHere(quint32 evdev, quint16 xModifiers)
    {
        // A second X connection can grab a combination only if no other client holds it, so a
        // failed grab means this process holds it.
        OtherXClient probe;
        return !probe.grab(X::keycodeOf(evdev), xModifiers);
    }

    // transcription and microphone are declared before controller, so they are destroyed after it.
    TemporaryEnvironment env;
    FakeTranscriptionService transcription;
    FakeAudioInput microphone;
    std::unique_ptr<DesktopDictationController> controller;
    std::unique_ptr<RecorderWindow> window;
};

// The recorded combination becomes the global hot key, and a recorder listening for it gets it instead of the grab.
TEST_F(ShortcutRecorderOnTheDesktop, RecordedShortcutIsTheGlobalHotKeyAndReachesAListeningField)
{
    // Counts every global hot key this controller's HotKeyCenter reports, to tell a grabbed press
    // from one a field recorded.
    QSignalSpy hotKeys(&controller->hotKeys, &HotKeyCenter::hotKeyPressed);
    // Recording stores keyCode 38 with 2304, that is 256 for Ctrl plus 2048 for Alt.
    ASSERT_NO_FATAL_FAILURE(record(window->dictation, "ctrl+alt+j"));
    EXPECT_EQ(SettingsStore::standard().data(QStringLiteral("CustomShortcut")),
              QByteArray(R"({"keyCode":38,"modifiers":2304})"));
    EXPECT_TRUE(controller->manager->isDictationHotKeyRegistered());
    // The recording press did not fire the hot key, because the grabs are let go while the field
    // records.
    EXPECT_EQ(hotKeys.count(), 0);

    // Pressed now, it is the dictation hot key.
    ASSERT_TRUE(Xdotool::run({"key", "ctrl+alt+j"}));
    ASSERT_TRUE(TestWait::sleepUntil([&] { return hotKeys.count() == 1; }, kTimeoutMs));
    EXPECT_EQ(hotKeys.at(0).at(0).value<HotKeyId>(), ShortcutManager::kDictationHotKeyId);
    // Waits for the dictation the hot key started (the result is not checked), then stops it
    // through the test access before recording again.
    TestWait::sleepUntil([&] { return controller->manager->isRecording(); }, kTimeoutMs);
    ShortcutManagerTestAccess::stopRecording(*controller->manager);

    // While the field listens the grab is let go, so the grabbed combination itself reaches the field.
    ASSERT_NO_FATAL_FAILURE(record(window->dictation, "ctrl+alt+j"));
    EXPECT_EQ(hotKeys.count(), 1);
    EXPECT_FALSE(window->dictation->showError());
    EXPECT_TRUE(controller->manager->isDictationHotKeyRegistered());
}

// The stored shortcuts are held by another client when the application starts: they cannot fire, and the recorders
// say so under them until ones that can are chosen.
TEST_F(ShortcutRecorderOnTheDesktop, StoredShortcutsAnotherClientHoldsAtLaunchAreShownAsTaken)
{
    // The translate shortcut is stored first, so that the relaunch below loads Alt+G and the
    // dictation default Ctrl+Shift+B.
    ASSERT_NO_FATAL_FAILURE(record(window->translation, "alt+g"));
    // Declared outside the block, so its grabs stay held through the relaunch and to the end of
    // the test.
    OtherXClient other;
    {
        // Let go by this process first, as when the application was not running.
        window.reset();
        controller.reset();
        // The grabs can succeed only after this process has let go, which is why window and
        // controller are reset first.
        ASSERT_TRUE(other.grab(X::keycodeOf(KEY_B), X::control | X::shift));
        ASSERT_TRUE(other.grab(X::keycodeOf(KEY_G), X::alt));
    }
    // At launch both stored combinations are already held, so neither can be registered.
    ASSERT_NO_FATAL_FAILURE(launch());
    EXPECT_FALSE(controller->manager->isDictationHotKeyRegistered());
    EXPECT_FALSE(controller->manager->isTranslateHotKeyRegistered());
    const struct
    {
        ShortcutRecorder *recorder;
        const char *shown;
        const char *chord;
    } cases[] = {{window->dictation, "Ctrl+Shift+B", "ctrl+alt+j"}, {window->translation, "Alt+G", "alt+k"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(c.recorder->field()->displayedText(), QString::fromUtf8(c.shown));
        EXPECT_TRUE(c.recorder->showError());
        EXPECT_EQ(c.recorder->errorMessage(), QString::fromUtf8(kTaken));
        // Each recorder's error widget is found by its object name followed by ".error".
        EXPECT_TRUE(window->findChild<QWidget *>(c.recorder->objectName() + ".error")->isVisible());
    }

    for (const auto &c : cases) {
        SCOPED_TRACE(c.chord);
        // Chords nobody holds are accepted: the error line goes away and both hot keys end up
        // registered.
        ASSERT_NO_FATAL_FAILURE(record(c.recorder, c.chord));
        EXPECT_FALSE(c.recorder->showError());
    }
    EXPECT_TRUE(controller->manager->isDictationHotKeyRegistered());
    EXPECT_TRUE(controller->manager->isTranslateHotKeyRegistered());
}

// Another client holds a combination, and keys have no position code: the recorders refuse them with their
// message, and the previous shortcuts stay stored and grabbed.
TEST_F(ShortcutRecorderOnTheDesktop, AShortcutThatCannotBeGrabbedLeavesThePreviousOneInForce)
{
    ASSERT_NO_FATAL_FAILURE(record(window->translation, "alt+g"));
    ASSERT_FALSE(window->translation->showError());
    // Before the other client grabs, both the stored Alt+G and the default Ctrl+Shift+B are held
    // by this process.
    ASSERT_TRUE(heldHere(KEY_G, X::alt));
    ASSERT_TRUE(heldHere(KEY_B, X::control | X::shift));
    const QByteArray translateStored = R"({"keyCode":5,"modifiers":2048})";
    ASSERT_EQ(SettingsStore::standard().data(QStringLiteral("TranslateShortcut")), translateStored);

    {
        // Scoped so its Ctrl+Alt+J grab lasts only for the refusals below.
        OtherXClient other;
        ASSERT_TRUE(other.grab(X::keycodeOf(KEY_J), X::control | X::alt));
        for (ShortcutRecorder *recorder : {static_cast<ShortcutRecorder *>(window->dictation),
                                           static_cast<ShortcutRecorder *>(window->translation)}) {
            SCOPED_TRACE(recorder->objectName().toStdString());
            // The other client's grab takes the real press, so the field gets it as Qt would deliver it.
            QTest::mouseClick(recorder->field(), Qt::LeftButton, {}, recorder->field()->rect().center());
            pressNativeKey(recorder->field(), Qt::Key_J, Qt::ControlModifier | Qt::AltModifier, X::keycodeOf(KEY_J),
                           X::control | X::alt);
            // The grab attempt fails because the other client holds the combination, and each
            // recorder reports it as taken.
            EXPECT_TRUE(recorder->showError());
            EXPECT_EQ(recorder->errorMessage(), QString::fromUtf8(kTaken));
        }
        // Both refused presses leave the fields showing their previous shortcuts.
        EXPECT_EQ(window->dictation->field()->displayedText(), QStringLiteral("Ctrl+Shift+B"));
        EXPECT_EQ(window->translation->field()->displayedText(), QStringLiteral("Alt+G"));
    }

    // Keys with no position code, pressed on the real keyboard.
    for (const QString chord : {"ctrl+Menu", "ctrl+Print", "ctrl+XF86AudioPlay"}) {
        SCOPED_TRACE(chord.toStdString());
        // Each chord is typed on the real keyboard and refused with the no-key message, and the
        // dictation field keeps its default.
        ASSERT_NO_FATAL_FAILURE(record(window->dictation, chord));
        EXPECT_TRUE(window->dictation->showError());
        EXPECT_EQ(window->dictation->errorMessage(), QString::fromUtf8(kNoKey));
        EXPECT_EQ(window->dictation->field()->displayedText(), QStringLiteral("Ctrl+Shift+B"));
    }

    // After every refusal nothing is stored for dictation and the flag stays unset, while the
    // translate bytes are unchanged.
    EXPECT_FALSE(SettingsStore::standard().contains(QStringLiteral("CustomShortcut")));
    EXPECT_FALSE(SettingsStore::standard().value(SettingsKeys::hasConfiguredShortcut));
    EXPECT_EQ(SettingsStore::standard().data(QStringLiteral("TranslateShortcut")), translateStored);
    // The default dictation shortcut is still current and registered, and both previous
    // combinations are still held by this process.
    EXPECT_EQ(controller->manager->currentShortcut(), CustomShortcut::defaultShortcut());
    EXPECT_TRUE(controller->manager->isDictationHotKeyRegistered());
    EXPECT_TRUE(controller->manager->isTranslateHotKeyRegistered());
    EXPECT_TRUE(heldHere(KEY_B, X::control | X::shift));
    EXPECT_TRUE(heldHere(KEY_G, X::alt));
}

} // namespace
