#include "Preferences/ShortcutRecorder.h"
#include "Dictation/ShortcutManager.h"
#include "Platform/SettingsStore.h"
#include "Preferences/Controls/DesignSystem.h"
#include "Preferences/TranslateShortcutRecorder.h"
#include "support/DesktopDictationController.h"
#include "support/DesktopServices.h"
#include "support/FakeAudioCapture.h"
#include "support/FakeDictationController.h"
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
        auto *layout = new QVBoxLayout(this);
        dictation = new ShortcutRecorder(manager, this);
        translation = new TranslateShortcutRecorder(manager, this);
        layout->addWidget(dictation);
        layout->addWidget(translation);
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

struct Press
{
    int qtKey;
    Qt::KeyboardModifiers qt;
    quint32 evdev;
    quint32 xState;
};

struct RecordCase
{
    const char *name;
    Press press;
    const char *storedJson; // after the press; null: still the default
    const char *message;    // null: no error line
};

const char kNoModifier[] = "Invalid shortcut. Please use at least one modifier key (⌘, ⌥, ⌃, or ⇧).";
const char kReserved[] = "This shortcut is reserved by the system. Please choose another combination.";
const Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

class ShortcutRecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DesktopServices::requireDisplay());
        window = std::make_unique<RecorderWindow>(*controller.manager);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    ShortcutRecorderField *field() const { return window->dictation->field(); }

    void startRecording(ShortcutRecorderField *target)
    {
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        ASSERT_TRUE(target->isRecording());
        ASSERT_TRUE(target->hasFocus());
    }

    void press(ShortcutRecorderField *target, const Press &p)
    {
        pressNativeKey(target, p.qtKey, p.qt, X::keycodeOf(p.evdev), p.xState);
    }

    QByteArray stored(const char *name = "CustomShortcut") const
    {
        return SettingsStore::standard().data(QString::fromLatin1(name)).value_or(QByteArray());
    }

    TemporaryEnvironment env;
    FakeDictationController controller;
    std::unique_ptr<RecorderWindow> window;
};

class RecordedPress : public ShortcutRecorderTest, public ::testing::WithParamInterface<RecordCase>
{
};

TEST_P(RecordedPress, IsStoredOrRefusedWithItsMessage)
{
    const RecordCase c = GetParam();
    QSignalSpy quits(window->quit, &QAction::triggered);
    startRecording(field());
    EXPECT_EQ(field()->displayedText(), QStringLiteral("Press shortcut..."));
    press(field(), c.press);

    EXPECT_FALSE(field()->isRecording());
    EXPECT_TRUE(field()->hasFocus());
    EXPECT_EQ(quits.count(), 0) << "the window's Ctrl+Q took the press";
    if (c.storedJson) {
        EXPECT_EQ(stored(), QByteArray(c.storedJson));
        EXPECT_EQ(field()->shortcut(), *CustomShortcut::fromJson(c.storedJson));
        const CustomShortcut expected = *CustomShortcut::fromJson(c.storedJson);
        EXPECT_NE(controller.hotKeys.find(expected.keyCode, expected.modifiers), nullptr);
    } else {
        EXPECT_TRUE(stored().isEmpty());
        EXPECT_EQ(field()->shortcut(), CustomShortcut::defaultShortcut());
        EXPECT_NE(controller.hotKeys.find(11, 0x300), nullptr);
    }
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
    RecordCase{"CtrlAltH", {Qt::Key_H, Qt::ControlModifier | Qt::AltModifier, KEY_H, X::control | X::alt}, nullptr, kReserved},
    RecordCase{"SuperCtrlH", {Qt::Key_H, Qt::ControlModifier | Qt::MetaModifier, KEY_H, X::control | X::super}, R"({"keyCode":4,"modifiers":4352})", nullptr},
    RecordCase{"CtrlEscape", {Qt::Key_Escape, Qt::ControlModifier, KEY_ESC, X::control}, R"({"keyCode":53,"modifiers":256})", nullptr},
    RecordCase{"ShiftTab", {Qt::Key_Backtab, Qt::ShiftModifier, KEY_TAB, X::shift}, R"({"keyCode":48,"modifiers":512})", nullptr},
    RecordCase{"CtrlComma", {Qt::Key_Comma, Qt::ControlModifier, KEY_COMMA, X::control}, R"({"keyCode":43,"modifiers":256})", nullptr}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

TEST_F(ShortcutRecorderTest, AModifierAloneKeepsWaiting)
{
    startRecording(field());
    press(field(), {Qt::Key_Control, Qt::ControlModifier, KEY_LEFTCTRL, 0});
    press(field(), {Qt::Key_Shift, kCtrlShift, KEY_LEFTSHIFT, X::control});
    EXPECT_TRUE(field()->isRecording());
    EXPECT_EQ(field()->displayedText(), QStringLiteral("Press shortcut..."));
    EXPECT_FALSE(window->dictation->showError());
    press(field(), {Qt::Key_J, kCtrlShift, KEY_J, X::control | X::shift});
    EXPECT_EQ(stored(), QByteArray(R"({"keyCode":38,"modifiers":768})"));
}

TEST_F(ShortcutRecorderTest, ErrorLineStaysThroughTheNextRecordingUntilAPressIsAccepted)
{
    startRecording(field());
    press(field(), {Qt::Key_D, {}, KEY_D, 0});
    ASSERT_TRUE(window->dictation->showError());
    // Focused but not recording: keys are swallowed.
    press(field(), {Qt::Key_K, Qt::ControlModifier, KEY_K, X::control});
    EXPECT_TRUE(stored().isEmpty());
    startRecording(field());
    EXPECT_TRUE(window->dictation->showError());
    EXPECT_TRUE(saveScreenshot(window.get(), QStringLiteral("shortcut-recorder-recording")));
    press(field(), {Qt::Key_K, Qt::ControlModifier, KEY_K, X::control});
    EXPECT_FALSE(window->dictation->showError());
    EXPECT_EQ(field()->displayedText(), QStringLiteral("Ctrl+K"));
}

TEST_F(ShortcutRecorderTest, GlobalShortcutsAreLetGoWhileAFieldRecords)
{
    controller.manager->updateTranslateShortcut(CustomShortcut(17, 0x900));
    ASSERT_EQ(controller.hotKeys.registrations.size(), 2);
    startRecording(field());
    EXPECT_TRUE(controller.hotKeys.registrations.isEmpty());

    // The other field takes over: still let go, and the first one stopped without a change.
    startRecording(window->translation->field());
    EXPECT_FALSE(field()->isRecording());
    EXPECT_TRUE(controller.hotKeys.registrations.isEmpty());
    press(window->translation->field(), {Qt::Key_G, Qt::AltModifier, KEY_G, X::alt});
    EXPECT_EQ(stored("TranslateShortcut"), QByteArray(R"({"keyCode":5,"modifiers":2048})"));
    EXPECT_EQ(controller.hotKeys.registrations.size(), 2);
    EXPECT_NE(controller.hotKeys.find(5, 0x800), nullptr);
    EXPECT_NE(controller.hotKeys.find(11, 0x300), nullptr);
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_FALSE(SettingsStore::standard().value(SettingsKeys::hasConfiguredShortcut));

    // Losing the focus ends a recording without a shortcut and gives the grabs back.
    startRecording(field());
    window->translation->field()->setFocus();
    EXPECT_FALSE(field()->isRecording());
    EXPECT_EQ(controller.hotKeys.registrations.size(), 2);
}

TEST_F(ShortcutRecorderTest, TranslationFieldShowsThatNoneIsSetUntilOneIsStored)
{
    ShortcutRecorderField *translate = window->translation->field();
    // Nothing is registered, so the field shows no combination that would not work.
    EXPECT_EQ(translate->shortcut(), std::nullopt);
    EXPECT_EQ(translate->displayedText(), QStringLiteral("Not set"));
    EXPECT_FALSE(controller.manager->isTranslateHotKeyRegistered());
    startRecording(translate);
    press(translate, {Qt::Key_B, kCtrlShift, KEY_B, X::control | X::shift});
    // The same combination as the dictation shortcut: neither recorder compares them.
    EXPECT_EQ(stored("TranslateShortcut"), QByteArray(R"({"keyCode":11,"modifiers":768})"));
    EXPECT_EQ(translate->shortcut(), CustomShortcut(11, 0x300));
    EXPECT_EQ(translate->accentColor(), DesignSystem::color(DesignSystem::NamedColor::green, translate));
}

// The real X server and a real grab: the recorded combination becomes the global hot key, and a recorder listening
// for it gets it instead of the grab.
TEST(ShortcutRecorderOnTheDesktop, RecordedShortcutIsTheGlobalHotKeyAndReachesAListeningField)
{
    ASSERT_TRUE(DesktopServices::requireDisplay());
    TemporaryEnvironment env;
    FakeTranscriptionService transcription;
    FakeAudioInput microphone;
    DesktopDictationController controller(&transcription, microphone.factory());
    RecorderWindow window(*controller.manager);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(Xdotool::run({"windowfocus", "--sync", QString::number(window.winId())}));
    ShortcutRecorderField *field = window.dictation->field();
    QSignalSpy hotKeys(&controller.hotKeys, &HotKeyCenter::hotKeyPressed);

    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    ASSERT_TRUE(field->isRecording());
    ASSERT_TRUE(Xdotool::run({"key", "ctrl+alt+j"}));
    ASSERT_TRUE(TestWait::sleepUntil([&] { return !field->isRecording(); }, kTimeoutMs));
    EXPECT_EQ(SettingsStore::standard().data(QStringLiteral("CustomShortcut")),
              QByteArray(R"({"keyCode":38,"modifiers":2304})"));
    EXPECT_TRUE(controller.manager->isDictationHotKeyRegistered());
    EXPECT_EQ(hotKeys.count(), 0);

    // Pressed now, it is the dictation hot key.
    ASSERT_TRUE(Xdotool::run({"key", "ctrl+alt+j"}));
    ASSERT_TRUE(TestWait::sleepUntil([&] { return hotKeys.count() == 1; }, kTimeoutMs));
    EXPECT_EQ(hotKeys.at(0).at(0).value<HotKeyId>(), ShortcutManager::kDictationHotKeyId);
    TestWait::sleepUntil([&] { return controller.manager->isRecording(); }, kTimeoutMs);
    ShortcutManagerTestAccess::stopRecording(*controller.manager);

    // While the field listens the grab is let go, so the grabbed combination itself reaches the field.
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    ASSERT_TRUE(field->isRecording());
    ASSERT_TRUE(Xdotool::run({"key", "ctrl+alt+j"}));
    ASSERT_TRUE(TestWait::sleepUntil([&] { return !field->isRecording(); }, kTimeoutMs));
    EXPECT_EQ(hotKeys.count(), 1);
    EXPECT_FALSE(window.dictation->showError());
    EXPECT_TRUE(controller.manager->isDictationHotKeyRegistered());
}

} // namespace
