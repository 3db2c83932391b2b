#include "Dictation/ShortcutManager.h"
#include "Onboarding/FirstLaunchSetup.h"
#include "Platform/SettingsStore.h"
#include "Preferences/ShortcutRecorder.h"
#include "support/AccessibilityEvents.h"
#include "support/AccessibilityProbe.h"
#include "support/DesktopServices.h"
#include "support/SetupSurroundings.h"
#include "support/TestWait.h"
#include "support/Xdotool.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// What a screen reader hears as things change: the events the accessibility bus carries while a person uses the
// shortcut recorder and the first-launch setup from the keyboard, not the tree read afterwards.
namespace {

// Qt reads this when the application object is made, before any test runs.
const bool kAccessibilityOn = qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");

using Events = AccessibilityEvents;

constexpr int kTimeoutMs = 5000;
const QString kAlert = QStringLiteral("alert");

class ScreenReaderAnnouncementsTest : public ::testing::Test, protected SetupSurroundings
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kAccessibilityOn);
        ASSERT_TRUE(DesktopServices::requireDisplay());
        ASSERT_TRUE(DesktopServices::requireSessionBus());
    }

    // Types keys on the X server; this process takes them as it waits for what they do.
    static void type(const QString &keys) { ASSERT_TRUE(Xdotool::run({"key", keys})); }

    // Continue, as a keyboard user presses it.
    static void pressContinue(FirstLaunchSetup &setup)
    {
        const int step = setup.currentStep();
        setup.nextButton()->setFocus();
        ASSERT_NO_FATAL_FAILURE(type(QStringLiteral("space")));
        ASSERT_TRUE(TestWait::sleepUntil([&] { return setup.currentStep() != step; }, kTimeoutMs));
    }

    Events events;
};

// A keyboard user starts the recorder with Space and backs out with Shift+Tab: that is no shortcut, and the refusal is
// said each time, not only drawn.
TEST_F(ScreenReaderAnnouncementsTest, ARefusedPressIsSaidEachTimeAndShiftTabStaysTyping)
{
    QWidget window;
    auto *recorder = new ShortcutRecorder(*controller.manager, &window);
    (new QVBoxLayout(&window))->addWidget(recorder);
    window.resize(400, 200);
    ASSERT_TRUE(Xdotool::showFocused(window));
    ASSERT_TRUE(events.start(window));
    recorder->field()->setFocus();

    for (int press = 1; press <= 2; ++press) {
        ASSERT_NO_FATAL_FAILURE(type(QStringLiteral("space")));
        ASSERT_TRUE(TestWait::sleepUntil([&] { return recorder->field()->isRecording(); }, kTimeoutMs));
        ASSERT_NO_FATAL_FAILURE(type(QStringLiteral("shift+Tab")));
        EXPECT_TRUE(events.waitFor(Events::shown(kAlert, ShortcutRecorder::kShiftOnTypingKeyMessage),
                                   QStringLiteral("the refusal"), press));
    }
    EXPECT_EQ(controller.manager->currentShortcut(), CustomShortcut::defaultShortcut());
    EXPECT_FALSE(SettingsStore::standard().contains(QStringLiteral("CustomShortcut")));
    EXPECT_TRUE(recorder->field()->hasFocus());
}

// Each step change takes the focus to the new step's title, before the page's message is said; each press of the
// page's button that ends as before says its message again.
TEST_F(ScreenReaderAnnouncementsTest, AStepChangeIsReadFromItsTitleAndTheSetupsMessagesAreSaid)
{
    microphone.status = MicrophoneAccess::Status::denied;
    accessibility.trusted = false;
    FirstLaunchSetup setup(services(), [] {});
    ASSERT_TRUE(Xdotool::showFocused(setup));
    ASSERT_TRUE(events.start(setup));

    ASSERT_NO_FATAL_FAILURE(pressContinue(setup));
    ASSERT_TRUE(events.waitFor(Events::focused(QStringLiteral("label"), QStringLiteral("Microphone Permission")),
                               QStringLiteral("the microphone step's title")));
    auto *grant = setup.findChild<QAbstractButton *>(QStringLiteral("setup.microphoneButton"));
    ASSERT_NE(grant, nullptr);
    for (int press = 1; press <= 2; ++press) {
        grant->click();
        EXPECT_TRUE(events.waitFor(Events::shown(kAlert, FirstLaunchSetup::kNoMicrophoneMessage),
                                   QStringLiteral("no microphone"), press));
    }

    microphone.status = MicrophoneAccess::Status::authorized;
    grant->click();
    ASSERT_TRUE(setup.microphonePermissionGranted());
    events.clear();
    ASSERT_NO_FATAL_FAILURE(pressContinue(setup));
    const auto title = Events::focused(QStringLiteral("label"), QStringLiteral("Accessibility Permission"));
    const auto noXTest = Events::shown(kAlert, FirstLaunchSetup::kNoXTestMessage);
    ASSERT_TRUE(events.waitFor(title, QStringLiteral("the accessibility step's title")));
    ASSERT_TRUE(events.waitFor(noXTest, QStringLiteral("no XTEST")));
    const QList<Events::Event> heard = events.heard();
    EXPECT_LT(std::find_if(heard.cbegin(), heard.cend(), title), std::find_if(heard.cbegin(), heard.cend(), noXTest));
    setup.findChild<QAbstractButton *>(QStringLiteral("setup.accessibilityButton"))->click();
    EXPECT_TRUE(events.waitFor(noXTest, QStringLiteral("no XTEST after Check Again"), 2));
}

// Whatever a screen reader finds over the shortcut field has a name.
TEST_F(ScreenReaderAnnouncementsTest, NothingNamelessLiesOverTheSetupsShortcutField)
{
    microphone.status = MicrophoneAccess::Status::authorized;
    accessibility.trusted = true;
    FirstLaunchSetup setup(services(), [] {});
    ASSERT_TRUE(Xdotool::showFocused(setup));
    while (setup.currentStep() < FirstLaunchSetup::shortcut)
        setup.goToNextStep();

    AccessibilityProbe probe;
    ASSERT_TRUE(probe.start());
    const QList<AccessibilityProbe::Node> nodes = probe.tree();
    const auto field = std::find_if(nodes.cbegin(), nodes.cend(), [](const AccessibilityProbe::Node &node) {
        return node.role == QLatin1String("push button") && node.name == QLatin1String("Dictation shortcut");
    });
    ASSERT_NE(field, nodes.cend());
    const QString parentPath = field->path.left(field->path.lastIndexOf(QLatin1Char('/')));
    const auto parent = std::find_if(nodes.cbegin(), nodes.cend(),
                                     [&](const AccessibilityProbe::Node &node) { return node.path == parentPath; });
    ASSERT_NE(parent, nodes.cend());
    EXPECT_FALSE(parent->name.isEmpty()) << qPrintable(parent->toString());
}

} // namespace
