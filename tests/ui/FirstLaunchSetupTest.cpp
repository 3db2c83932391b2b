/*
 * Drives FirstLaunchSetup inside the test process on the fakes of SetupSurroundings. The test sets
 * the fake microphone's status and answers, the accessibility trust flag and the fake timers, then
 * checks the setup's state, buttons and texts. The fixture owns the setup under test and builds it
 * in show() after the fakes are arranged, because the setup reads permissions when it appears.
 * next() and walkTo() move forward only through an enabled primary button. One parameterised suite
 * holds the rule for when Continue is disabled; a second fixture hosts the setup as a ContentView
 * sheet to test finishing and reopening; a screenshot suite draws every step and message in both
 * appearances.
 */
#include "Onboarding/FirstLaunchSetup.h"
#include "Dictation/ShortcutManager.h"
#include "Onboarding/AgreementRow.h"
#include "Onboarding/CheckboxButton.h"
#include "Onboarding/LinkButton.h"
#include "Onboarding/SetupActionButton.h"
#include "Onboarding/SetupHeaderBadge.h"
#include "Onboarding/SetupProgressBar.h"
#include "Platform/AppFolder.h"
#include "Platform/NotificationHub.h"
#include "Platform/SettingsStore.h"
#include "Preferences/ContentView.h"
#include "Preferences/Controls/DesignSystem.h"
#include "Preferences/Controls/StyledLabel.h"
#include "Preferences/PreferencesContext.h"
#include "Preferences/ShortcutRecorder.h"
#include "Services/DocumentsManager.h"
#include "support/DesktopDictationController.h"
#include "support/DesktopServices.h"
#include "support/ManualAnimationDriver.h"
#include "support/OtherXClient.h"
#include "support/SetupSurroundings.h"
#include "support/TestWait.h"
#include "support/WidgetProbes.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

namespace {

using namespace std::chrono_literals;
using DesignSystem::Appearance;
using DesignSystem::NamedColor;
using Status = MicrophoneAccess::Status;

// Bound for the waits that poll with TestWait::sleepUntil.
constexpr int kTimeoutMs = 5000;

template <typename T> T *child(QWidget *root, const char *name)
{
    // Searches all descendants by object name; a null result is left for the caller to check.
    return root->findChild<T *>(QString::fromLatin1(name));
}

void click(QWidget *widget)
{
    // A failed ASSERT here returns only from this helper, so the caller's next line still runs.
    // The click lands at the widget's centre.
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isVisible()) << qPrintable(widget->objectName());
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Records the URLs the desktop is asked to open, instead of a file manager.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    // While this object lives, QDesktopServices hands every file URL to open() instead of the
    // desktop; the destructor removes the handler so later tests are unaffected.
    UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    // In the order they were asked for.
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.append(url); }
};

// SetupSurroundings is a base, so its fakes (microphone, accessibility, timers, documents,
// controller) and services() are used here as members, living as long as the test.
class FirstLaunchSetupTest : public ::testing::Test, protected SetupSurroundings
{
protected:
    // A fatal failure in SetUp keeps the test body from running when there is no display.
    void SetUp() override { ASSERT_TRUE(DesktopServices::requireDisplay()); }

    FirstLaunchSetup &show()
    {
        // Assigning a new setup destroys any earlier one. The dismiss callback only counts, so
        // tests can check that the setup never asked to be dismissed.
        setup = std::make_unique<FirstLaunchSetup>(services(), [this] { ++dismissals; });
        setup->show();
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(setup.get()));
        return *setup;
    }

    // Forward with the primary button, which must be enabled.
    void next()
    {
        // Checked first, so a disabled button fails with the step named instead of a click that
        // does nothing.
        ASSERT_TRUE(setup->nextButton()->isEnabled()) << "step " << setup->currentStep();
        click(setup->nextButton());
    }

    void walkTo(int step)
    {
        // Without the fatal-failure check, a disabled button would leave the step unchanged and
        // the loop would never end; with it, walkTo returns at the first failure.
        while (setup->currentStep() < step)
            ASSERT_NO_FATAL_FAILURE(next());
    }

    // Both permissions there, the shortcut step shown in the active window; its recorder.
    ShortcutRecorder *showShortcutStep()
    {
        // Set before show(), since the setup reads both permissions when it appears. The window is
        // made active before any recording, as the sheet tests also do.
        microphone.status = Status::authorized;
        accessibility.trusted = true;
        show();
        setup->activateWindow();
        walkTo(3);
        // Null if the current step has no recorder.
        return setup->findChild<ShortcutRecorder *>();
    }

    SetupActionButton *actionButton(const char *name) { return child<SetupActionButton>(setup.get(), name); }
    AgreementRow *row(const char *name) { return child<AgreementRow>(setup.get(), name); }

    // Incremented each time the setup calls its dismiss callback.
    int dismissals = 0;
    std::unique_ptr<FirstLaunchSetup> setup;
};

TEST_F(FirstLaunchSetupTest, TheStepsAreTheTableOfSix)
{
    // The table is static, so it is read without showing a setup.
    const QList<FirstLaunchSetup::SetupStep> &steps = FirstLaunchSetup::steps();
    ASSERT_EQ(steps.size(), 6);
    const QStringList titles{"Welcome to Quillvane !", "Microphone Permission", "Accessibility Permission",
                             "Choose Your Shortcut",   "Storage Setup",         "All Set!"};
    const QList<NamedColor> colors{NamedColor::blue,   NamedColor::red,   NamedColor::orange,
                                   NamedColor::purple, NamedColor::green, NamedColor::green};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(steps.at(i).titleKey, titles.at(i));
        EXPECT_EQ(steps.at(i).color, colors.at(i));
    }
    // The welcome and final steps have empty subtitles; step 3's subtitle is checked word for
    // word.
    EXPECT_TRUE(steps.at(0).subtitleKey.isEmpty());
    EXPECT_TRUE(steps.at(5).subtitleKey.isEmpty());
    EXPECT_EQ(steps.at(3).subtitleKey, QStringLiteral("Select a keyboard combination to start recording"));
}

// --- The rule of the primary button ---------------------------------------------------------------------------

struct RuleCase
{
    // Each case names a step and the state to put in place on it; disabled is the expected outcome
    // for Continue.
    const char *name;
    int step;
    Status microphone;
    bool trusted;
    CustomShortcut shortcut;
    bool termsAccepted;
    bool privacyAccepted;
    bool disabled;
};

class NextRule : public FirstLaunchSetupTest, public ::testing::WithParamInterface<RuleCase>
{
};

TEST_P(NextRule, FollowsTheStepAndItsState)
{
    const RuleCase &c = GetParam();
    // Reach the step with everything granted, then take away what the case says.
    microphone.status = Status::authorized;
    accessibility.trusted = true;
    show();
    // The walk needs every earlier step open, so the case's own state is put in place only once
    // the step is reached.
    walkTo(c.step);
    microphone.status = c.microphone;
    accessibility.trusted = c.trusted;
    // checkExistingPermissions re-reads the fakes; otherwise the setup keeps what it read when it
    // appeared.
    setup->checkExistingPermissions();
    controller.manager->setCurrentShortcut(c.shortcut);
    setup->setAcceptedTermsOfService(c.termsAccepted);
    setup->setAcceptedPrivacyPolicy(c.privacyAccepted);

    EXPECT_EQ(setup->isNextDisabled(), c.disabled);
    EXPECT_EQ(setup->nextButton()->isEnabled(), !c.disabled);
    // A disabled step cannot be left forwards by any path.
    const int before = setup->currentStep();
    // goToNextStep is called directly, not through the button, so the guard is shown to sit in the
    // step change itself. An enabled case's outcome after the call is not checked.
    setup->goToNextStep();
    if (c.disabled) {
        EXPECT_EQ(setup->currentStep(), before);
        EXPECT_EQ(dismissals, 0);
    }
}

// Shortcuts given as a key code and a modifier mask.
const CustomShortcut kDefault = CustomShortcut::defaultShortcut();
const CustomShortcut kNoModifier{2, 0};
// kCtrlQ and kCtrlShiftQ share key code 12 and differ only in the mask. The cases expect the first
// refused and the second accepted, so a reserved combination matches on the whole mask.
const CustomShortcut kCtrlQ{12, CustomShortcut::ctrlModifier};
const CustomShortcut kCtrlShiftQ{12, CustomShortcut::ctrlModifier | CustomShortcut::shiftModifier};
const CustomShortcut kShiftTab{48, CustomShortcut::shiftModifier};
// kShiftF5 is expected to be accepted while kShiftTab and kShiftF10 are refused, so Shift alone is
// judged by the key it comes with.
const CustomShortcut kShiftF5{96, CustomShortcut::shiftModifier};
const CustomShortcut kShiftF10{109, CustomShortcut::shiftModifier};

// Each case sets the other steps' state to values that would fail them; for example,
// microphone_granted leaves accessibility untrusted and nothing ticked. Only the current step's
// condition can therefore decide the outcome.
INSTANTIATE_TEST_SUITE_P(
    Steps, NextRule,
    ::testing::Values(RuleCase{"welcome_always", 0, Status::denied, false, kNoModifier, false, false, false},
                      RuleCase{"microphone_undetermined", 1, Status::notDetermined, true, kDefault, true, true, true},
                      RuleCase{"microphone_denied", 1, Status::denied, true, kDefault, true, true, true},
                      RuleCase{"microphone_granted", 1, Status::authorized, false, kNoModifier, false, false, false},
                      RuleCase{"accessibility_untrusted", 2, Status::authorized, false, kDefault, true, true, true},
                      RuleCase{"accessibility_trusted", 2, Status::denied, true, kNoModifier, false, false, false},
                      RuleCase{"shortcut_default", 3, Status::denied, false, kDefault, false, false, false},
                      RuleCase{"shortcut_without_modifier", 3, Status::authorized, true, kNoModifier, true, true, true},
                      RuleCase{"shortcut_reserved", 3, Status::authorized, true, kCtrlQ, true, true, true},
                      RuleCase{"shortcut_reserved_mask_differs", 3, Status::authorized, true, kCtrlShiftQ, true, true,
                               false},
                      RuleCase{"shortcut_shift_alone_on_a_typing_key", 3, Status::authorized, true, kShiftTab, true,
                               true, true},
                      RuleCase{"shortcut_shift_alone_on_a_function_key", 3, Status::authorized, true, kShiftF5, true,
                               true, false},
                      RuleCase{"shortcut_shift_f10_opens_context_menus", 3, Status::authorized, true, kShiftF10, true,
                               true, true},
                      RuleCase{"storage_ready_when_shown", 4, Status::denied, false, kNoModifier, false, false, false},
                      RuleCase{"agreement_none", 5, Status::authorized, true, kDefault, false, false, true},
                      RuleCase{"agreement_terms_only", 5, Status::authorized, true, kDefault, true, false, true},
                      RuleCase{"agreement_privacy_only", 5, Status::authorized, true, kDefault, false, true, true},
                      RuleCase{"agreement_both", 5, Status::denied, false, kNoModifier, true, true, false}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Frame ----------------------------------------------------------------------------------------------------

TEST_F(FirstLaunchSetupTest, WelcomeHasNoBackAndASixthOfTheProgressAndEachAppearanceSpeaksEnglish)
{
    // The language is set to Korean before the setup appears, and appearing switches it to
    // English.
    controller.manager->setAppLanguage(AppLanguage::korean);
    show();
    EXPECT_EQ(controller.manager->appLanguage(), AppLanguage::english);
    EXPECT_FALSE(setup->backButton()->isVisible());
    EXPECT_TRUE(setup->nextButton()->isEnabled());
    EXPECT_EQ(setup->nextButton()->text(), QStringLiteral("Continue"));
    // The bar counts steps from one, so the welcome step shows 1 and a sixth of the bar's length.
    EXPECT_EQ(setup->progressBar()->value(), 1);
    EXPECT_DOUBLE_EQ(setup->progressBar()->shownFraction(), 1.0 / 6);
    EXPECT_TRUE(setup->badge()->showsLogo());
    EXPECT_EQ(setup->titleLabel()->text(), QStringLiteral("Welcome to Quillvane !"));

    // Shown again later: English again.
    controller.manager->setAppLanguage(AppLanguage::french);
    setup->hide();
    setup->show();
    EXPECT_EQ(controller.manager->appLanguage(), AppLanguage::english);
}

TEST_F(FirstLaunchSetupTest, AStepChangeEasesTheProgressAndFadesThePageInOverThreeTenths)
{
    // The driver is made before the setup is shown, and the test moves animation time itself.
    ManualAnimationDriver clock;
    show();
    next();
    EXPECT_EQ(setup->currentStep(), 1);
    EXPECT_EQ(setup->badge()->symbol(), QStringLiteral("mic.fill"));
    EXPECT_EQ(setup->progressBar()->tint(), NamedColor::red);
    // The page fade is a graphics effect on the step area, present while the fade runs.
    EXPECT_NE(setup->findChild<QWidget *>(QStringLiteral("setup.stepArea"))->graphicsEffect(), nullptr);
    clock.advance(150ms);
    // At 150 ms of 300 the bar lies strictly between one and two sixths, so it eases rather than
    // jumps; at 300 ms it sits exactly on two sixths.
    const double halfway = setup->progressBar()->shownFraction();
    EXPECT_GT(halfway, 1.0 / 6);
    EXPECT_LT(halfway, 2.0 / 6);
    clock.advance(150ms);
    EXPECT_DOUBLE_EQ(setup->progressBar()->shownFraction(), 2.0 / 6);
    // Still again: no effect left over the page.
    EXPECT_EQ(setup->findChild<QWidget *>(QStringLiteral("setup.stepArea"))->graphicsEffect(), nullptr);
}

// --- Permissions ----------------------------------------------------------------------------------------------

TEST_F(FirstLaunchSetupTest, GrantedPermissionsAreReadOnAppearAndTheirButtonsShowTheGrantedLook)
{
    // Both permissions are granted before show(). The setup must find them by itself, with no
    // request made, which the requests count at the end checks.
    microphone.status = Status::authorized;
    accessibility.trusted = true;
    show();
    EXPECT_TRUE(setup->microphonePermissionGranted());
    EXPECT_TRUE(setup->accessibilityPermissionGranted());
    for (int step : {1, 2}) {
        next();
        EXPECT_EQ(setup->currentStep(), step);
        EXPECT_TRUE(setup->nextButton()->isEnabled());
        SetupActionButton *button = actionButton(step == 1 ? "setup.microphoneButton" : "setup.accessibilityButton");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), step == 1 ? QStringLiteral("Permission Granted") : QStringLiteral("Paste Available"));
        EXPECT_EQ(button->symbol(), QStringLiteral("checkmark.circle.fill"));
        // The granted look is a green fill for the button's own appearance, with the button
        // disabled.
        EXPECT_EQ(button->fillColor(), DesignSystem::filledColor(NamedColor::green, DesignSystem::appearance(button)));
        EXPECT_FALSE(button->isEnabled());
    }
    EXPECT_EQ(microphone.requests, 0);
}

TEST_F(FirstLaunchSetupTest, TheMicrophoneButtonAsksOnceAndFollowsTheAnswer)
{
    show();
    walkTo(1);
    SetupActionButton *button = actionButton("setup.microphoneButton");
    ASSERT_NE(button, nullptr);
    // The fakes start ungranted here, so the button shows its request label in red.
    EXPECT_EQ(button->text(), QStringLiteral("Grant Microphone Access"));
    EXPECT_EQ(button->fillColor(), DesignSystem::filledColor(NamedColor::red, DesignSystem::appearance(button)));

    // Refused: still red and asking again asks again.
    click(button);
    // Each click makes one request on the fake, counted in requests; answer() delivers the reply.
    EXPECT_EQ(microphone.requests, 1);
    microphone.answer(false);
    EXPECT_FALSE(setup->microphonePermissionGranted());
    EXPECT_EQ(button->text(), QStringLiteral("Grant Microphone Access"));
    EXPECT_TRUE(button->isEnabled());

    click(button);
    EXPECT_EQ(microphone.requests, 2);
    // A yes disables the button with its granted label and opens Continue at once, with no step
    // change needed.
    microphone.answer(true);
    EXPECT_TRUE(setup->microphonePermissionGranted());
    EXPECT_EQ(button->text(), QStringLiteral("Permission Granted"));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(setup->nextButton()->isEnabled());
}

TEST_F(FirstLaunchSetupTest, WithoutAnInputTheMicrophoneStepSaysSoAndFindsOneConnectedLater)
{
    // With the status denied, a click makes no request at all; it shows kNoMicrophoneMessage
    // instead, and the button stays pressable.
    microphone.status = Status::denied;
    show();
    walkTo(1);
    auto *message = child<StyledLabel>(setup.get(), "setup.microphoneMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_FALSE(message->isVisible());
    SetupActionButton *button = actionButton("setup.microphoneButton");
    click(button);
    EXPECT_EQ(microphone.requests, 0);
    EXPECT_FALSE(setup->microphonePermissionGranted());
    EXPECT_FALSE(setup->nextButton()->isEnabled());
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), FirstLaunchSetup::kNoMicrophoneMessage);
    QCoreApplication::processEvents();
    // The newly shown message must fit within the page's labels.
    EXPECT_TRUE(WidgetProbes::labelsFit(setup.get()));
    EXPECT_TRUE(button->isEnabled());

    // Connected now, but it does not open; then it does.
    microphone.status = Status::notDetermined;
    click(button);
    ASSERT_EQ(microphone.requests, 1);
    microphone.answer(false);
    // A request answered no replaces the message with kMicrophoneFailedMessage; a later yes hides
    // it again.
    EXPECT_EQ(message->text(), FirstLaunchSetup::kMicrophoneFailedMessage);
    click(button);
    ASSERT_EQ(microphone.requests, 2);
    microphone.answer(true);
    EXPECT_TRUE(setup->microphonePermissionGranted());
    EXPECT_FALSE(message->isVisible());
    EXPECT_TRUE(setup->nextButton()->isEnabled());
}

TEST_F(FirstLaunchSetupTest, AnAnswerAfterTheSetupIsGoneIsDropped)
{
    show();
    walkTo(1);
    click(actionButton("setup.microphoneButton"));
    // The setup is destroyed while a request is pending. The late answer must reach nothing, and
    // the test passes simply by not crashing.
    setup.reset();
    microphone.answer(true); // must not touch the destroyed setup
    SUCCEED();
}

TEST_F(FirstLaunchSetupTest, PressingTheAccessibilityButtonRepeatedlyLeavesOneTimerThatStopsOnTrust)
{
    microphone.status = Status::authorized;
    show();
    walkTo(2);
    SetupActionButton *button = actionButton("setup.accessibilityButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Check Again"));
    auto *message = child<StyledLabel>(setup.get(), "setup.accessibilityMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), FirstLaunchSetup::kNoXTestMessage);
    // No timer runs before the first press.
    EXPECT_EQ(timers.runningTimers(), 0);
    for (int i = 0; i < 3; ++i)
        click(button);
    // Three presses leave one running timer, so a repeated press does not add another poll.
    EXPECT_EQ(timers.runningTimers(), 1);
    EXPECT_TRUE(setup->isPollingAccessibility());

    // Three seconds of polling without trust change nothing, and the button stays pressable.
    timers.advance(3s);
    EXPECT_FALSE(setup->accessibilityPermissionGranted());
    EXPECT_TRUE(button->isEnabled());

    accessibility.trusted = true;
    // Trust is found within a second of turning true, and the poll then stops itself, taking the
    // timer count to zero.
    timers.advance(1s);
    EXPECT_TRUE(setup->accessibilityPermissionGranted());
    EXPECT_EQ(timers.runningTimers(), 0);
    EXPECT_FALSE(setup->isPollingAccessibility());
    EXPECT_EQ(button->text(), QStringLiteral("Paste Available"));
    EXPECT_FALSE(message->isVisible());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(setup->nextButton()->isEnabled());
}

TEST_F(FirstLaunchSetupTest, TheAccessibilityButtonFindsXTestAtOnceWithoutATimer)
{
    microphone.status = Status::authorized;
    show();
    walkTo(2);
    accessibility.trusted = true;
    // Trust that is already there when the button is pressed is found by the press itself, so no
    // poll is started.
    click(actionButton("setup.accessibilityButton"));
    EXPECT_TRUE(setup->accessibilityPermissionGranted());
    EXPECT_EQ(timers.runningTimers(), 0);
}

TEST_F(FirstLaunchSetupTest, ThePollingStopsWhenItsPageIsLeftOrTheSetupIsDestroyed)
{
    microphone.status = Status::authorized;
    show();
    walkTo(2);
    click(actionButton("setup.accessibilityButton"));
    ASSERT_EQ(timers.runningTimers(), 1);
    // Back leaves the page, and leaving stops the poll.
    click(setup->backButton());
    EXPECT_EQ(timers.runningTimers(), 0);

    next();
    click(actionButton("setup.accessibilityButton"));
    ASSERT_EQ(timers.runningTimers(), 1);
    setup.reset();
    // Destroying the setup also stops the poll; advancing the fake timers afterwards shows that no
    // tick reaches the destroyed object.
    EXPECT_EQ(timers.runningTimers(), 0);
    timers.advance(2s); // nothing left to tick
}

// --- Walking and finishing ------------------------------------------------------------------------------------

TEST_F(FirstLaunchSetupTest, BackAndForthKeepsEveryFlagAndBothAcceptances)
{
    microphone.status = Status::authorized;
    accessibility.trusted = true;
    show();
    walkTo(5);
    click(row("setup.termsRow")->checkbox());
    click(row("setup.privacyRow")->checkbox());
    ASSERT_TRUE(setup->acceptedTermsOfService() && setup->acceptedPrivacyPolicy());

    // The permissions go away meanwhile: the flags are what the setup found, read on appearing.
    microphone.status = Status::notDetermined;
    accessibility.trusted = false;
    // Back to step 1 and forward again: walkTo goes through Continue, which passes steps 1 and 2
    // only because the flags kept their granted values.
    while (setup->currentStep() > 1)
        click(setup->backButton());
    walkTo(5);
    EXPECT_TRUE(setup->microphonePermissionGranted());
    EXPECT_TRUE(setup->accessibilityPermissionGranted());
    EXPECT_TRUE(setup->storageSetupComplete());
    EXPECT_TRUE(setup->acceptedTermsOfService());
    EXPECT_TRUE(setup->acceptedPrivacyPolicy());
    EXPECT_TRUE(row("setup.termsRow")->isAccepted());
    EXPECT_TRUE(row("setup.privacyRow")->isAccepted());
    EXPECT_TRUE(setup->nextButton()->isEnabled());
    // On the last step, the primary button reads Get Started.
    EXPECT_EQ(setup->nextButton()->text(), QStringLiteral("Get Started"));
}

TEST_F(FirstLaunchSetupTest, AShortcutRecordedOnItsStepIsTheOneThePageShowsAndKeeps)
{
    ShortcutRecorder *recorder = showShortcutStep();
    ASSERT_NE(recorder, nullptr);
    ShortcutRecorderField *field = recorder->field();
    // A click on the field starts recording.
    click(field);
    ASSERT_TRUE(field->isRecording());
    // Ctrl+Alt+D, as the X server delivers it.
    WidgetProbes::pressNativeKey(field, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier,
                                 WidgetProbes::X::keycodeOf(KEY_D), WidgetProbes::X::control | WidgetProbes::X::alt);
    // The manager holds the new shortcut as soon as it is pressed, and Continue stays open.
    EXPECT_EQ(controller.manager->currentShortcut(), CustomShortcut(2, 0x900));
    EXPECT_TRUE(setup->nextButton()->isEnabled());

    // A refused press leaves it, and Continue, as they were.
    click(field);
    WidgetProbes::pressNativeKey(field, Qt::Key_Q, Qt::ControlModifier, WidgetProbes::X::keycodeOf(KEY_Q),
                                 WidgetProbes::X::control);
    // Ctrl+Q is refused here: the recorder shows its error and the manager keeps Ctrl+Alt+D.
    EXPECT_TRUE(recorder->showError());
    EXPECT_EQ(controller.manager->currentShortcut(), CustomShortcut(2, 0x900));
    EXPECT_TRUE(setup->nextButton()->isEnabled());
}

// On the real X server, with another client holding the recorded combination: the step refuses it, the shortcut
// it showed stays stored and grabbed, and Continue keeps it.
TEST_F(FirstLaunchSetupTest, AShortcutAnotherApplicationHoldsIsRefusedOnItsStep)
{
    // This manager registers hot keys on the real X server. The setup is therefore built with it
    // in Services, in place of the fixture's controller manager.
    DesktopDictationController desktop(&controller.transcription, controller.input.factory());
    microphone.status = Status::authorized;
    accessibility.trusted = true;
    setup = std::make_unique<FirstLaunchSetup>(FirstLaunchSetup::Services{*desktop.manager, SettingsStore::standard(),
                                                                          microphone, accessibility, documents, timers},
                                               [this] { ++dismissals; });
    setup->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(setup.get()));
    setup->activateWindow();
    walkTo(3);
    auto *recorder = setup->findChild<ShortcutRecorder *>();
    ASSERT_NE(recorder, nullptr);
    ShortcutRecorderField *field = recorder->field();

    OtherXClient other;
    // Another X client grabs Ctrl+Alt+D before the press, so the manager's own grab of that
    // combination fails.
    ASSERT_TRUE(other.grab(WidgetProbes::X::keycodeOf(KEY_D), WidgetProbes::X::control | WidgetProbes::X::alt));
    click(field);
    ASSERT_TRUE(field->isRecording());
    WidgetProbes::pressNativeKey(field, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier,
                                 WidgetProbes::X::keycodeOf(KEY_D), WidgetProbes::X::control | WidgetProbes::X::alt);
    EXPECT_TRUE(recorder->showError());
    EXPECT_EQ(recorder->errorMessage(), QStringLiteral("This shortcut is already taken by another application. Please "
                                                       "choose another combination."));
    // The field goes back to the shortcut in force; the manager still holds the default with its
    // hot key registered, and nothing is stored.
    EXPECT_EQ(field->displayedText(), QStringLiteral("Ctrl+Shift+B"));
    EXPECT_EQ(desktop.manager->currentShortcut(), CustomShortcut::defaultShortcut());
    EXPECT_TRUE(desktop.manager->isDictationHotKeyRegistered());
    EXPECT_FALSE(SettingsStore::standard().contains(QStringLiteral("CustomShortcut")));
    OtherXClient probe;
    // An X key grab fails while another client holds the same key and modifiers. A refused grab of
    // Ctrl+Shift+B therefore shows that the setup's manager still holds the default.
    EXPECT_FALSE(probe.grab(WidgetProbes::X::keycodeOf(KEY_B), WidgetProbes::X::control | WidgetProbes::X::shift))
        << "the shown shortcut is no longer grabbed";
    // The refused press leaves Continue enabled, because the shortcut in force is still the
    // default.
    EXPECT_TRUE(setup->nextButton()->isEnabled());
}

TEST_F(FirstLaunchSetupTest, StorageIsReadyWhenShownAndOpenFolderOpensTheRecordingsFolder)
{
    microphone.status = Status::authorized;
    accessibility.trusted = true;
    // Created before the setup, so Open Folder's URL is recorded rather than opened.
    UrlRecorder desktop;
    show();
    walkTo(4);
    // Storage is complete on arrival without any press, and its button is a disabled status.
    EXPECT_TRUE(setup->storageSetupComplete());
    SetupActionButton *storage = actionButton("setup.storageButton");
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->text(), QStringLiteral("Storage Ready"));
    EXPECT_FALSE(storage->isEnabled());

    // What the application keeps is its recordings (no transcription is ever written): the folder they go to,
    // made if no recording has been made yet, as the Storage section does.
    SetupActionButton *openFolder = actionButton("setup.openFolder");
    // The path is cleaned so that it compares equal to the URL the button opens.
    const QString recordings = QDir::cleanPath(AppFolder::recordingsPath());
    click(openFolder);
    // Exactly one URL is opened, the recordings folder, and the folder exists afterwards.
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(recordings)});
    EXPECT_TRUE(QFileInfo(recordings).isDir());
    EXPECT_TRUE(openFolder->isEnabled());
    // Opening the recordings folder must not create the transcriptions folder.
    EXPECT_FALSE(QFileInfo::exists(documents.transcriptionsURL().toLocalFile()));
}

// What the pages say is what the application does on Linux, in agreement with the terms and the privacy policy.
TEST_F(FirstLaunchSetupTest, ThePagesSayWhatTheApplicationDoesOnLinux)
{
    microphone.status = Status::authorized;
    show();
    // Each page lists texts that must appear among its labels and buttons; untrue lists texts that
    // none of them may contain.
    const struct
    {
        int step;
        QStringList said;
    } pages[] = {
        {2,
         {"Let Quillvane paste what you dictate", "XTEST", "Global keyboard shortcuts need no permission",
          "Check Again"}},
        {4,
         {"Your recordings stay on this computer", "recordings folder", "Auto Clean", "models folder", "never saved"}},
    };
    const QStringList untrue{"Enable global keyboard shortcuts", "register global keyboard shortcuts",
                             "Open Accessibility Settings", "transcriptions will be saved", "save your transcriptions"};
    for (const auto &page : pages) {
        walkTo(page.step);
        QStringList texts;
        // findChildren also returns hidden widgets, so the texts of every step's labels and
        // buttons are gathered, not just those shown.
        for (const QLabel *label : setup->findChildren<QLabel *>())
            texts << label->text();
        for (const QAbstractButton *button : setup->findChildren<QAbstractButton *>())
            texts << button->text();
        const QString shown = texts.join(QLatin1Char('\n'));
        for (const QString &text : page.said)
            EXPECT_TRUE(shown.contains(text)) << "step " << page.step << " does not say: " << qPrintable(text);
        for (const QString &text : untrue)
            EXPECT_FALSE(shown.contains(text)) << "step " << page.step << " says: " << qPrintable(text);
        EXPECT_TRUE(WidgetProbes::labelsFit(setup.get())) << "step " << page.step;
        // Trust is granted after step 2 is checked, so the next walkTo can leave step 2 for step
        // 4.
        accessibility.trusted = true;
        setup->checkExistingPermissions();
    }
}

TEST_F(FirstLaunchSetupTest, ARefusedPressMakesRoomForItsMessageOnTheShortcutPage)
{
    ManualAnimationDriver clock;
    ShortcutRecorder *recorder = showShortcutStep();
    ASSERT_NE(recorder, nullptr);
    ShortcutRecorderField *field = recorder->field();
    // The page height before the error, used to see the page grow once the message appears.
    const int pageBefore = setup->page()->height();
    click(field);
    ASSERT_TRUE(field->isRecording());
    // Q alone: no modifier.
    WidgetProbes::pressNativeKey(field, Qt::Key_Q, Qt::NoModifier, WidgetProbes::X::keycodeOf(KEY_Q), 0);
    ASSERT_TRUE(recorder->showError());
    auto *message = recorder->findChild<QLabel *>(QStringLiteral("shortcutRecorder.errorText"));
    ASSERT_NE(message, nullptr);
    // The page grows through layout passes, so events are pumped inside the wait; the 400 ms
    // advance then lets any animation of the message finish.
    ASSERT_TRUE(TestWait::sleepUntil(
        [&] {
            QCoreApplication::processEvents();
            return setup->page()->height() > pageBefore;
        },
        kTimeoutMs));
    clock.advance(400ms);
    QCoreApplication::processEvents();

    // The field's size stays 300 by 45 while the page grows around the message.
    EXPECT_EQ(field->size(), QSize(300, 45));
    EXPECT_TRUE(message->isVisible());
    EXPECT_TRUE(WidgetProbes::labelsFit(setup.get()));
    // The message lies within the page, and the page above the navigation bar.
    const QRect messageInPage(message->mapTo(setup->page(), QPoint(0, 0)), message->size());
    EXPECT_TRUE(setup->page()->rect().contains(messageInPage))
        << messageInPage.y() << "+" << messageInPage.height() << " in " << setup->page()->height();
    QWidget *page = setup->page();
    // The page's bottom edge, in setup coordinates, must not pass the top of Continue.
    EXPECT_LE(page->mapTo(setup.get(), QPoint(0, page->height())).y(), setup->nextButton()->y());
    EXPECT_TRUE(WidgetProbes::saveScreenshot(setup.get(), QStringLiteral("first-launch-shortcut-refused")));
}

TEST_F(FirstLaunchSetupTest, ALinkOpensItsDocumentWithoutTickingAndBothBoxesEnableGetStarted)
{
    microphone.status = Status::authorized;
    accessibility.trusted = true;
    show();
    walkTo(5);
    AgreementRow *terms = row("setup.termsRow");
    AgreementRow *privacy = row("setup.privacyRow");
    ASSERT_TRUE(terms && privacy);
    // An unticked box shows the square symbol, and Continue starts out disabled.
    EXPECT_EQ(terms->checkbox()->symbol(), QStringLiteral("square"));
    EXPECT_FALSE(setup->nextButton()->isEnabled());

    struct Link
    {
        AgreementRow *row;
        std::function<QDialog *()> sheet;
    };
    // Each link is paired with the accessor of the sheet it opens, so one loop checks both
    // documents.
    for (const Link &link : {Link{terms, [&] { return static_cast<QDialog *>(setup->termsOfServiceSheet()); }},
                             Link{privacy, [&] { return static_cast<QDialog *>(setup->privacyPolicySheet()); }}}) {
        click(link.row->link());
        // The QPointer turns null when the sheet is deleted, which the check after Done relies on.
        QPointer<QDialog> sheet = link.sheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        // Opening a document ticks neither box.
        EXPECT_FALSE(terms->isAccepted());
        EXPECT_FALSE(privacy->isAccepted());
        QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("legalDone")), Qt::LeftButton);
        // Deferred deletions are run, so the sheet's deletion after Done has happened before the
        // pointer is checked; once closed, the accessor gives null.
        WidgetProbes::runDeferredDeletes();
        EXPECT_TRUE(sheet.isNull());
        EXPECT_EQ(link.sheet(), nullptr);
        EXPECT_FALSE(setup->acceptedTermsOfService() || setup->acceptedPrivacyPolicy());
    }

    // A click on a box ticks it and opens nothing.
    click(terms->checkbox());
    EXPECT_EQ(terms->checkbox()->symbol(), QStringLiteral("checkmark.square.fill"));
    // The ticked box shows a filled checkmark in blue, and no document opens.
    EXPECT_EQ(terms->checkbox()->symbolColor(), DesignSystem::color(NamedColor::blue, terms));
    EXPECT_FALSE(setup->showingTermsOfService());
    EXPECT_FALSE(setup->nextButton()->isEnabled());
    click(privacy->checkbox());
    // Continue opens only when both boxes are ticked.
    EXPECT_TRUE(setup->nextButton()->isEnabled());
    // Unticking either disables it again.
    click(terms->checkbox());
    EXPECT_FALSE(setup->nextButton()->isEnabled());
}

// The sheet over the preferences window, as the application shows it.
class FirstLaunchSheetTest : public FirstLaunchSetupTest
{
protected:
    ContentView &showWindow()
    {
        // The context's firstLaunchPage factory gives the view a FirstLaunchSetup built on this
        // fixture's services, with the view's own dismiss function.
        PreferencesContext context{*controller.manager, SettingsStore::standard(), hub, timers};
        context.firstLaunchPage = [this](std::function<void()> dismiss) {
            return new FirstLaunchSetup(services(), std::move(dismiss));
        };
        view = std::make_unique<ContentView>(context);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return *view;
    }

    FirstLaunchSetup *sheetSetup() const
    {
        // Null when the view has no sheet; otherwise the sheet's page cast back to the setup,
        // which is also null if the page is some other widget.
        return view->firstLaunchSheet() ? qobject_cast<FirstLaunchSetup *>(view->firstLaunchSheet()->page()) : nullptr;
    }

    NotificationHub hub;
    std::unique_ptr<ContentView> view;
};

TEST_F(FirstLaunchSheetTest, GetStartedStoresTheFlagAndTheUnchangedShortcutAndClosesTheSheet)
{
    microphone.status = Status::authorized;
    accessibility.trusted = true;
    SettingsStore &settings = SettingsStore::standard();
    // Nothing is stored before the walk, so the bytes found after finishing were written by the
    // finish.
    ASSERT_FALSE(settings.contains(QStringLiteral("CustomShortcut")));
    showWindow();
    FirstLaunchSetup *walked = sheetSetup();
    ASSERT_NE(walked, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->firstLaunchSheet()));
    // The fixture's own setup takes no part; only the sheet's page is walked.
    setup.reset();
    // Five clicks on Continue reach the last step from the welcome step. Each is open because both
    // permissions are granted and the default shortcut and the storage step let the walk through.
    for (int i = 0; i < 5; ++i)
        click(walked->nextButton());
    ASSERT_EQ(walked->currentStep(), 5);
    click(walked->findChild<AgreementRow *>(QStringLiteral("setup.termsRow"))->checkbox());
    click(walked->findChild<AgreementRow *>(QStringLiteral("setup.privacyRow"))->checkbox());
    // A timer left running on the way is stopped by the finish.
    walked->openAccessibilitySettings();
    QPointer<FirstLaunchSheet> sheet = view->firstLaunchSheet();
    // On the last step, this click is Get Started.
    click(walked->nextButton());

    EXPECT_TRUE(settings.value(SettingsKeys::hasConfiguredShortcut));
    // The default shortcut, never changed during the walk, is stored as these bytes.
    EXPECT_EQ(settings.data(QStringLiteral("CustomShortcut")), QByteArray(R"({"keyCode":11,"modifiers":768})"));
    // The sheet is deleted later, so deferred deletions are run inside the wait until the pointer
    // turns null.
    EXPECT_TRUE(TestWait::sleepUntil(
        [&] {
            WidgetProbes::runDeferredDeletes();
            return sheet.isNull();
        },
        kTimeoutMs));
    EXPECT_FALSE(view->showFirstLaunchSetup());
    // Finishing also stops the poll started just before.
    EXPECT_EQ(timers.runningTimers(), 0);
    // Not shown again.
    view->hide();
    view->show();
    // Shown again, the view creates no new sheet.
    EXPECT_EQ(view->firstLaunchSheet(), nullptr);
}

TEST_F(FirstLaunchSheetTest, AShortcutRecordedDuringTheSetupIsKeptButOnlyTheFinishEndsTheSetup)
{
    microphone.status = Status::authorized;
    accessibility.trusted = true;
    showWindow();
    FirstLaunchSetup *walked = sheetSetup();
    ASSERT_NE(walked, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->firstLaunchSheet()));
    setup.reset();
    for (int i = 0; i < 3; ++i)
        click(walked->nextButton());
    ShortcutRecorderField *field = walked->findChild<ShortcutRecorder *>()->field();
    // The sheet is made active before recording, as in showShortcutStep.
    view->firstLaunchSheet()->activateWindow();
    click(field);
    ASSERT_TRUE(field->isRecording());
    WidgetProbes::pressNativeKey(field, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier,
                                 WidgetProbes::X::keycodeOf(KEY_D), WidgetProbes::X::control | WidgetProbes::X::alt);
    SettingsStore &settings = SettingsStore::standard();
    // The recorded shortcut is stored and registered at once, yet the configured flag stays false.
    EXPECT_EQ(settings.data(QStringLiteral("CustomShortcut")), QByteArray(R"({"keyCode":2,"modifiers":2304})"));
    EXPECT_TRUE(controller.manager->isDictationHotKeyRegistered());
    EXPECT_FALSE(settings.value(SettingsKeys::hasConfiguredShortcut));

    // Quitting here: the next launch's window shows the setup again.
    {
        PreferencesContext context{*controller.manager, settings, hub, timers};
        context.firstLaunchPage = [this](std::function<void()> dismiss) {
            return new FirstLaunchSetup(services(), std::move(dismiss));
        };
        // A second view on the same settings stands for the next launch: with the flag still
        // unset, its check shows the setup again.
        ContentView nextLaunch(context);
        nextLaunch.checkFirstLaunch();
        EXPECT_TRUE(nextLaunch.showFirstLaunchSetup());
        EXPECT_NE(nextLaunch.firstLaunchSheet(), nullptr);
    }

    // The window goes away and comes back: the same setup, at the same step, still to be finished.
    view->hide();
    view->show();
    // The view keeps its sheet across hide and show, and the check reuses it with the walked setup
    // still on step 3.
    view->checkFirstLaunch();
    ASSERT_NE(view->firstLaunchSheet(), nullptr);
    EXPECT_TRUE(view->firstLaunchSheet()->isVisible());
    EXPECT_EQ(sheetSetup(), walked);
    EXPECT_EQ(walked->currentStep(), 3);
    EXPECT_TRUE(view->showFirstLaunchSetup());
}

// --- Screenshots ----------------------------------------------------------------------------------------------

struct AppearanceCase
{
    // Labels the test and its screenshot files.
    const char *name;
    Appearance appearance;
};

class SetupScreenshots : public FirstLaunchSetupTest, public ::testing::WithParamInterface<AppearanceCase>
{
};

TEST_P(SetupScreenshots, EveryStepIsDrawnWithNothingCut)
{
    ManualAnimationDriver clock;
    // Untrusted from the start, so step 2 is drawn before trust is given.
    accessibility.trusted = false;
    setup = std::make_unique<FirstLaunchSetup>(services(), [] {});
    setup->setPalette(DesignSystem::palette(GetParam().appearance));
    setup->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(setup.get()));
    const QString appearance = QString::fromLatin1(GetParam().name);
    for (int step = 0; step <= FirstLaunchSetup::kLastStep; ++step) {
        ASSERT_EQ(setup->currentStep(), step);
        // Four 100 ms ticks pass the 300 ms step fade before each screenshot.
        for (int i = 0; i < 4; ++i)
            clock.advance(100ms);
        QCoreApplication::processEvents();
        EXPECT_TRUE(WidgetProbes::saveScreenshot(setup.get(),
                                                 QStringLiteral("first-launch-step-%1-%2").arg(step).arg(appearance)));
        EXPECT_TRUE(WidgetProbes::textsShowWhole(setup.get())) << "step " << step;
        // Nothing reaches below the navigation bar's top.
        QWidget *page = setup->page();
        EXPECT_LE(page->mapTo(setup.get(), QPoint(0, page->height())).y(), setup->nextButton()->y()) << "step " << step;
        // The page is never squeezed below its minimum size hint.
        EXPECT_GE(page->height(), page->minimumSizeHint().height()) << "step " << step;
        // The palette's window colour must equal the design system's window background for that
        // palette.
        EXPECT_EQ(setup->palette().color(QPalette::Window), DesignSystem::windowBackground(setup->palette()));
        // Each permission is shown refused, then granted on the way on.
        if (step == 1)
            microphone.status = Status::authorized;
        if (step == 2)
            accessibility.trusted = true;
        // The fakes are re-read after changing, so the setup sees each grant before moving on; the
        // last step is not left.
        setup->checkExistingPermissions();
        if (step < FirstLaunchSetup::kLastStep)
            setup->goToNextStep();
    }
}

// Every message a step may show is read whole in the setup's own 600 by 500: no line of it is cut off by the page or
// the sheet, and it overlaps no other text.
TEST_P(SetupScreenshots, EveryMessageOfTheStepsShowsWhole)
{
    ManualAnimationDriver clock;
    const CustomShortcut takenByAnother{2, CustomShortcut::ctrlModifier | CustomShortcut::altModifier};
    // The fake hot keys are told to refuse this combination, so handing it to the recorder
    // produces the taken message.
    controller.hotKeys.refuse(takenByAnother.keyCode, takenByAnother.modifiers);
    // refuse builds a provoke step that hands a shortcut straight to the recorder, without any key
    // events.
    const auto refuse = [](const CustomShortcut &shortcut) {
        return [shortcut](FirstLaunchSetup &setup) {
            setup.findChild<ShortcutRecorder *>()->handleShortcutChange(shortcut);
        };
    };
    const struct
    {
        const char *name;
        int step;
        QString message;
        std::function<void(FirstLaunchSetup &)> provoke;
    } cases[] = {
        {"no-microphone", 1, FirstLaunchSetup::kNoMicrophoneMessage,
         [](FirstLaunchSetup &setup) { setup.requestMicrophonePermission(); }},
        {"microphone-failed", 1, FirstLaunchSetup::kMicrophoneFailedMessage,
         [this](FirstLaunchSetup &setup) {
             microphone.status = Status::notDetermined;
             setup.requestMicrophonePermission();
             microphone.answer(false);
         }},
        {"no-xtest", 2, FirstLaunchSetup::kNoXTestMessage, [](FirstLaunchSetup &) {}},
        {"no-modifier", 3, ShortcutRecorder::kNoModifierMessage, refuse({12, 0})},
        {"shift-alone", 3, ShortcutRecorder::kShiftOnTypingKeyMessage, refuse({0, CustomShortcut::shiftModifier})},
        {"reserved", 3, ShortcutRecorder::kReservedMessage, refuse({12, CustomShortcut::ctrlModifier})},
        {"taken", 3, ShortcutRecorder::kTakenMessage, refuse(takenByAnother)},
        {"no-key", 3, ShortcutRecorder::kNoKeyMessage, refuse({1000, CustomShortcut::ctrlModifier})},
    };
    for (const auto &c : cases) {
        // The steps before the case's open, the case's own not.
        microphone.status = c.step == 1 ? Status::denied : Status::authorized;
        accessibility.trusted = c.step != 2;
        // A fresh setup for each case, so no message from an earlier case is still shown.
        setup = std::make_unique<FirstLaunchSetup>(services(), [] {});
        setup->setPalette(DesignSystem::palette(GetParam().appearance));
        setup->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(setup.get()));
        walkTo(c.step);
        c.provoke(*setup);
        // The clock is moved 400 ms past the provoking call before anything is checked.
        clock.advance(400ms);
        // Each layout that changes asks the one around it again.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();

        // The setup must still be kSize after the message appears, so the room for the message
        // comes from inside the window, not from growing it.
        EXPECT_EQ(setup->size(), FirstLaunchSetup::kSize);
        const QList<QLabel *> labels = setup->findChildren<QLabel *>();
        // The message must be on a visible label whose text matches exactly.
        EXPECT_TRUE(std::any_of(labels.cbegin(), labels.cend(),
                                [&](const QLabel *label) { return label->isVisible() && label->text() == c.message; }))
            << c.name << " is not said";
        EXPECT_TRUE(WidgetProbes::textsShowWhole(setup.get())) << c.name;
        EXPECT_TRUE(WidgetProbes::saveScreenshot(
            setup.get(), QStringLiteral("first-launch-message-%1-%2").arg(c.name, GetParam().name)));
    }
}

// Every test of this suite runs in light and in dark, named after the appearance.
INSTANTIATE_TEST_SUITE_P(Appearances, SetupScreenshots,
                         ::testing::Values(AppearanceCase{"light", Appearance::light},
                                           AppearanceCase{"dark", Appearance::dark}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

#include "FirstLaunchSetupTest.moc"
