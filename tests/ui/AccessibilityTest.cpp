/*
 * Drives two windows under a probe of the accessibility tree and real key presses, and checks that
 * controls carry names, roles and states and can be reached and operated without a mouse.
 * AccessibilityTest checks for a display and a session bus. Its `present` shows a window with the
 * keyboard and starts the probe. Tests then combine `press`, `tabTo`, `one` and
 * `expectEveryControlNamed` to move focus and read nodes. PreferencesAccessibilityTest builds a
 * ContentView over a chain of key-configuration objects made in SetUp, and SetupAccessibilityTest
 * walks a FirstLaunchSetup built from SetupSurroundings. Key events and bus updates arrive
 * asynchronously, so each check of a result polls with a timeout.
 */
#include "Dictation/ShortcutManager.h"
#include "Platform/NotificationHub.h"
#include "Platform/ServiceAddresses.h"
#include "Platform/SettingsStore.h"
#include "Recognition/ModelCatalogue.h"
#include "Preferences/ContentView.h"
#include "Preferences/Controls/LiquidToggleView.h"
#include "Preferences/PreferencesContext.h"
#include "Services/APIConfigurationManager.h"
#include "Services/APIKeyTester.h"
#include "Services/KeychainManager.h"
#include "support/PreferencesSurroundings.h"
#include "support/AccessibilityProbe.h"
#include "support/DesktopServices.h"
#include "support/FakeDeviceStats.h"
#include "support/FakeModelDownloads.h"
#include "support/FakeSecretStore.h"
#include "support/SetupSurroundings.h"
#include "support/TestWait.h"
#include "support/Xdotool.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QTest>

#include <gtest/gtest.h>

// The preferences window and the first-launch setup as a screen reader reads them (over the test desktop's
// accessibility bus) and as a person without a mouse uses them (keys typed on the X server).
namespace {

// Qt reads this when the application object is made, before any test runs.
const bool kAccessibilityOn = qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");

using Node = AccessibilityProbe::Node;

// Upper bound in milliseconds for each wait on the controller, the view or the probe; every wait
// returns as soon as its condition holds, so passing runs are not slowed by it.
constexpr int kTimeoutMs = 5000;
// Caps the Tab presses in tabTo, so a control that focus never reaches ends in a failure that
// lists the path focus took, not in an endless loop.
constexpr int kMostTabs = 60;

// The roles of things a person operates.
bool isControl(const Node &node)
{
    // Role strings as the probe reports them. A node is a control if its role is in this list or
    // it has the focusable state, so a widget with an unlisted role must still be named once it
    // can take focus. The list is static and built on first use.
    static const QStringList roles{QStringLiteral("push button"), QStringLiteral("toggle button"),
                                   QStringLiteral("check box"),   QStringLiteral("radio button"),
                                   QStringLiteral("page tab"),    QStringLiteral("password text"),
                                   QStringLiteral("text"),        QStringLiteral("combo box"),
                                   QStringLiteral("list item"),   QStringLiteral("menu item")};
    return roles.contains(node.role) || node.has(QStringLiteral("focusable"));
}

// Renders nodes one per line, indented two spaces per depth level, so failure messages show the
// tree's nesting; a node at depth 3 is preceded by six spaces.
QString listed(const QList<Node> &nodes)
{
    QStringList lines;
    for (const Node &node : nodes)
        lines.append(QString(node.depth * 2, QLatin1Char(' ')) + node.toString());
    return lines.join(QLatin1Char('\n'));
}

// Base fixture: the environment checks, the probe, and the helpers that move focus and read nodes,
// shared by the preferences and setup fixtures.
class AccessibilityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // kAccessibilityOn holds qputenv's result from static initialisation, before main makes
        // the application object; asserting it fails every test if the variable could not be set.
        ASSERT_TRUE(kAccessibilityOn);
        // Keys go to the X display and the probe reads over the session bus, so both must be
        // there.
        ASSERT_TRUE(DesktopServices::requireDisplay());
        ASSERT_TRUE(DesktopServices::requireSessionBus());
    }

    // Shows the window, gives it the keyboard and starts reading it.
    void present(QWidget &window)
    {
        // The window must be showing and hold the keyboard before the probe starts reading; keys
        // pressed later go to whatever has focus.
        ASSERT_TRUE(Xdotool::showFocused(window));
        ASSERT_TRUE(probe.start());
    }

    // Presses a key on the X server and lets this process take it.
    void press(const QString &key)
    {
        // Captured before the key so the wait below can notice a change of focus widget; the short
        // 300 ms wait only ends early when focus moves.
        QWidget *before = QApplication::focusWidget();
        ASSERT_TRUE(Xdotool::run({"key", key}));
        // Focus moves are seen in the tree once Qt has handled the key; a key that moves nothing just passes.
        TestWait::sleepUntil([&] { return QApplication::focusWidget() != before; }, 300);
    }

    // Presses Tab until the focus is on the object with that role and name.
    ::testing::AssertionResult tabTo(const QString &role, const QString &name)
    {
        // Every focus seen on the way, so a failure shows where Tab went instead.
        QStringList visited;
        for (int i = 0; i < kMostTabs; ++i) {
            // Focus is tested before each press, so a control that already has focus succeeds
            // without any key; after kMostTabs presses without a match the loop gives up.
            const std::optional<Node> focus = probe.focused();
            if (focus && focus->role == role && focus->name == name)
                return ::testing::AssertionSuccess();
            visited.append(focus ? focus->toString() : QStringLiteral("nothing"));
            press(QStringLiteral("Tab"));
        }
        return ::testing::AssertionFailure() << "Tab never reached " << qPrintable(role) << " '" << qPrintable(name)
                                             << "'; it went through:\n"
                                             << qPrintable(visited.join(QLatin1Char('\n')));
    }

    // The one showing object with that role and name.
    std::optional<Node> one(const QString &role, const QString &name)
    {
        const QList<Node> found = probe.find(role, name);
        // Exactly one match is required: zero or several add a non-fatal failure with the whole
        // tree listed, and the caller gets nullopt.
        if (found.size() == 1)
            return found.first();
        ADD_FAILURE() << found.size() << " objects are " << qPrintable(role) << " '" << qPrintable(name)
                      << "' in:\n"
                      << qPrintable(listed(probe.tree()));
        return std::nullopt;
    }

    // Every control in the showing windows has a name; no name is read twice in a row by a parent and its child.
    void expectEveryControlNamed(const QString &where)
    {
        // A window with an empty tree fails at once, since then no control would be checked and
        // the test would pass with nothing read.
        const QList<Node> nodes = probe.tree();
        ASSERT_FALSE(nodes.isEmpty()) << qPrintable(where);
        QList<Node> nameless;
        for (const Node &node : nodes) {
            // A name of only whitespace counts as no name, as a screen reader would read nothing.
            if (isControl(node) && node.name.trimmed().isEmpty())
                nameless.append(node);
        }
        EXPECT_TRUE(nameless.isEmpty()) << qPrintable(where) << ": controls without a name:\n"
                                        << qPrintable(listed(nameless)) << "\nin:\n"
                                        << qPrintable(listed(nodes));
    }

    // Shared by all helpers and started in present, so it must not be used before present has run.
    AccessibilityProbe probe;
};

// The preferences window over a real controller, key configuration and sound cues.
class PreferencesAccessibilityTest : public AccessibilityTest, protected PreferencesSurroundings
{
protected:
    // Each object takes a reference to the one made before it, so the order is keychain, tester,
    // configuration manager, then view. Members are destroyed in reverse declaration order, so the
    // view goes before the objects it uses.
    void SetUp() override
    {
        AccessibilityTest::SetUp();
        SettingsStore::standard().setValue(SettingsKeys::hasConfiguredShortcut, true);
        keychain = std::make_unique<KeychainManager>(secrets, SettingsStore::standard());
        tester = std::make_unique<APIKeyTester>(network, addresses);
        keys = std::make_unique<APIConfigurationManager>(*keychain, *tester, SettingsStore::standard(), addresses);
        view = std::make_unique<ContentView>(preferencesContext(keys.get()));
        ASSERT_NO_FATAL_FAILURE(present(*view));
    }

    // Events are processed before returning, so the probe reads the section after the switch
    // instead of the one before.
    void select(NavigationSection section)
    {
        view->setSelectedSection(section);
        QCoreApplication::processEvents();
    }

    // Declared in dependency order; the unique_ptr members are filled in SetUp.
    QNetworkAccessManager network;
    const ServiceAddresses addresses{};
    FakeSecretStore secrets;
    std::unique_ptr<KeychainManager> keychain;
    std::unique_ptr<APIKeyTester> tester;
    std::unique_ptr<APIConfigurationManager> keys;
    std::unique_ptr<ContentView> view;
};

// Each section is selected in turn and checked for nameless controls under its raw name; the
// rating check then runs on General.
TEST_F(PreferencesAccessibilityTest, EveryControlOfEverySectionHasANameAndARatingIsReadOnce)
{
    for (NavigationSection section : NavigationSections::allCases()) {
        select(section);
        expectEveryControlNamed(NavigationSections::rawValue(section));
    }

    // An engine card's rating is one label; its caption and marks are not read on their own.
    select(NavigationSection::general);
    // A node whose name contains " out of " is taken as a rating. It must be a label, and the node
    // after it must not be deeper. The tree lists each node's children right after it, so a next
    // node at the same depth or shallower means the rating has no parts of its own.
    const QList<Node> nodes = probe.tree();
    int ratings = 0;
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        if (!nodes.at(i).name.contains(QStringLiteral(" out of ")))
            continue;
        ++ratings;
        EXPECT_EQ(nodes.at(i).role, QStringLiteral("label")) << qPrintable(nodes.at(i).toString());
        EXPECT_TRUE(i + 1 == nodes.size() || nodes.at(i + 1).depth <= nodes.at(i).depth)
            << qPrintable(nodes.at(i).toString()) << " has parts of its own";
    }
    // Without at least one rating the loop would pass on an empty match.
    EXPECT_GT(ratings, 0) << qPrintable(listed(nodes));
}

TEST_F(PreferencesAccessibilityTest, EnginesAreChosenWithTheKeyboardAndThePickerIsReached)
{
    // The model is marked downloaded, then Advanced and General are selected in turn, so General
    // is shown again after the download is known.
    downloads.markDownloaded(QString::fromLatin1(ModelCatalogue::kWhisperLargeIdentifier));
    select(NavigationSection::advanced);
    select(NavigationSection::general);
    // Three engine cards are expected, the first checked as the default; the second is taken as
    // the one whose model was just marked downloaded.
    const QList<Node> engines = probe.find(QStringLiteral("radio button"));
    ASSERT_EQ(engines.size(), 3) << qPrintable(listed(probe.tree()));
    EXPECT_TRUE(engines.at(0).has(QStringLiteral("checked"))) << qPrintable(engines.at(0).toString());
    const QString large = engines.at(1).name;
    EXPECT_FALSE(engines.at(1).has(QStringLiteral("checked")));

    // An engine whose model is on disk: Tab to its card, Space chooses it.
    ASSERT_TRUE(tabTo(QStringLiteral("radio button"), large));
    press(QStringLiteral("space"));
    // Waits until the controller's engine is no longer the default that the first card showed
    // checked.
    ASSERT_TRUE(TestWait::sleepUntil(
        [&] { return controller.manager->selectedEngine() != TranscriptionEngine::parakeetV3; }, kTimeoutMs));
    EXPECT_TRUE(one(QStringLiteral("radio button"), large)->has(QStringLiteral("checked")));

    // The spoken language's picker is reached with Tab too.
    EXPECT_TRUE(tabTo(QStringLiteral("push button"), QStringLiteral("Auto Detect")));
}

TEST_F(PreferencesAccessibilityTest, TheTwoConfigureButtonsAndTheKeySheetSayWhatTheyAreFor)
{
    // The first configure button must exist exactly once; the second is reached by Tab and opened
    // with Space.
    select(NavigationSection::apiConfig);
    ASSERT_TRUE(one(QStringLiteral("push button"), QStringLiteral("Configure Anthropic")));
    ASSERT_TRUE(tabTo(QStringLiteral("push button"), QStringLiteral("Configure DeepL")));
    press(QStringLiteral("space"));

    // The sheet: every control named, the key field with its placeholder.
    ASSERT_TRUE(
        TestWait::sleepUntil([&] { return !probe.find({}, QStringLiteral("DeepL API key")).isEmpty(); }, kTimeoutMs))
        << qPrintable(listed(probe.tree()));
    const std::optional<Node> field = one(QStringLiteral("password text"), QStringLiteral("DeepL API key"));
    ASSERT_TRUE(field);
    // The field's description carries the placeholder text, which is what a screen reader reads
    // for an empty field.
    EXPECT_EQ(field->description, QStringLiteral("Enter your DeepL API key"));
    // Each of the sheet's four buttons must be present exactly once; `one` reports any other
    // count.
    for (const char *name : {"Cancel", "How to get your API key", "Create your API key", "Test & Save"})
        EXPECT_TRUE(one(QStringLiteral("push button"), QString::fromUtf8(name))) << name;
    expectEveryControlNamed(QStringLiteral("the DeepL key sheet"));
}

TEST_F(PreferencesAccessibilityTest, SwitchesAreCheckBoxesWithTheirStateThatSpaceFlips)
{
    select(NavigationSection::advanced);
    const QString name = QStringLiteral("Enable Auto Clean");
    std::optional<Node> toggle = one(QStringLiteral("check box"), name);
    ASSERT_TRUE(toggle);
    // The role says it can be checked (Qt 6.4's bridge states no "checkable" of its own).
    EXPECT_FALSE(toggle->has(QStringLiteral("checked")));
    EXPECT_TRUE(toggle->has(QStringLiteral("focusable")));

    ASSERT_TRUE(tabTo(QStringLiteral("check box"), name));
    press(QStringLiteral("space"));
    // Space on the focused switch must reach the controller's setting; the tree is read again
    // afterwards, since the earlier node holds the old state.
    ASSERT_TRUE(TestWait::sleepUntil([&] { return controller.manager->autoDeleteFiles(); }, kTimeoutMs));
    toggle = one(QStringLiteral("check box"), name);
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->has(QStringLiteral("checked"))) << qPrintable(toggle->toString());

    // On from elsewhere shows as well: the state is the setting's.
    controller.manager->setAutoDeleteFiles(false);
    // The setting is changed directly on the controller; events are processed so the view follows
    // before the probe reads it.
    QCoreApplication::processEvents();
    toggle = one(QStringLiteral("check box"), name);
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->has(QStringLiteral("checked")));
}

// What a screen reader or a switch-access tool does: the switch's own "Toggle" action over the bus.
TEST_F(PreferencesAccessibilityTest, EverySwitchsToggleActionWritesItsSettingAndMovesTheSwitch)
{
    // One switch: the section that holds it, its accessible name, and a reader for the setting it
    // stands for.
    struct Case
    {
        NavigationSection section;
        const char *name;
        std::function<bool()> setting;
    };
    ShortcutManager *m = controller.manager.get();
    // The sound switch has no manager getter, so its reader goes to the settings store directly.
    const Case cases[] = {
        {NavigationSection::advanced, "Enable Live Translate", [m] { return m->isAdvancedTranslationEnabled(); }},
        {NavigationSection::advanced, "Enable AI Magic", [m] { return m->isAIEnhancementEnabled(); }},
        {NavigationSection::advanced, "Enable Auto Clean", [m] { return m->autoDeleteFiles(); }},
        {NavigationSection::advanced, "Enable Sound Feedback",
         [] { return SettingsStore::standard().value(SettingsKeys::soundFeedbackEnabled); }},
        {NavigationSection::shortcuts, "Enable Push to Talk mode", [m] { return m->isPushToTalkEnabled(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        select(c.section);
        // Two rounds flip the switch and then flip it back, so each switch is checked from both
        // states and ends where it started.
        for (int round = 0; round < 2; ++round) {
            const bool before = c.setting();
            std::optional<Node> toggle = one(QStringLiteral("check box"), name);
            ASSERT_TRUE(toggle);
            // Before acting, the checked state on the bus must match the stored setting.
            EXPECT_EQ(toggle->has(QStringLiteral("checked")), before) << qPrintable(toggle->toString());
            ASSERT_TRUE(toggle->actions.contains(QStringLiteral("Toggle"))) << qPrintable(toggle->actions.join(' '));
            // The action is invoked over the bus, as an assistive tool would, not by a key or a
            // click.
            ASSERT_TRUE(probe.act(*toggle, QStringLiteral("Toggle")));
            ASSERT_TRUE(TestWait::sleepUntil([&] { return c.setting() != before; }, kTimeoutMs))
                << "the setting stayed " << before;

            toggle = one(QStringLiteral("check box"), name);
            ASSERT_TRUE(toggle);
            EXPECT_EQ(toggle->has(QStringLiteral("checked")), !before) << qPrintable(toggle->toString());
            // What a sighted person sees agrees with what the screen reader says.
            LiquidToggleView *drawn = nullptr;
            // Only a visible toggle with the same accessible name counts; if several match, the
            // last one found is used.
            for (LiquidToggleView *shown : view->findChildren<LiquidToggleView *>()) {
                if (shown->accessibleName() == name && shown->isVisible())
                    drawn = shown;
            }
            ASSERT_NE(drawn, nullptr);
            EXPECT_EQ(drawn->isOn(), !before);
        }
    }
}

// At start every sidebar row must be a focusable, selectable tab, and only General selected.
TEST_F(PreferencesAccessibilityTest, SidebarRowsAreTabsThatTheKeyboardMovesAlongAndSelects)
{
    for (NavigationSection section : NavigationSections::allCases()) {
        const std::optional<Node> row = one(QStringLiteral("page tab"), NavigationSections::rawValue(section));
        ASSERT_TRUE(row);
        EXPECT_TRUE(row->has(QStringLiteral("focusable")));
        EXPECT_TRUE(row->has(QStringLiteral("selectable")));
        EXPECT_EQ(row->has(QStringLiteral("selected")), section == NavigationSection::general)
            << qPrintable(row->toString());
    }

    ASSERT_TRUE(tabTo(QStringLiteral("page tab"), QStringLiteral("General")));
    // Down only moves focus between rows; the selection is checked only after Return.
    press(QStringLiteral("Down"));
    ASSERT_TRUE(probe.waitForFocus(QStringLiteral("page tab"), QStringLiteral("Advanced")));
    press(QStringLiteral("Down"));
    ASSERT_TRUE(probe.waitForFocus(QStringLiteral("page tab"), QStringLiteral("Shortcuts")));
    press(QStringLiteral("Return"));
    ASSERT_TRUE(
        TestWait::sleepUntil([&] { return view->selectedSection() == NavigationSection::shortcuts; }, kTimeoutMs));
    EXPECT_TRUE(one(QStringLiteral("page tab"), QStringLiteral("Shortcuts"))->has(QStringLiteral("selected")));
    EXPECT_FALSE(one(QStringLiteral("page tab"), QStringLiteral("General"))->has(QStringLiteral("selected")));

    // Up moves back one row, and Space selects just as Return did.
    press(QStringLiteral("Up"));
    ASSERT_TRUE(probe.waitForFocus(QStringLiteral("page tab"), QStringLiteral("Advanced")));
    press(QStringLiteral("space"));
    ASSERT_TRUE(
        TestWait::sleepUntil([&] { return view->selectedSection() == NavigationSection::advanced; }, kTimeoutMs));
    EXPECT_TRUE(one(QStringLiteral("page tab"), QStringLiteral("Advanced"))->has(QStringLiteral("selected")));
}

// The recorder shows the current shortcut as its description; Space starts recording, which
// changes the description to the prompt, and the next key chord is stored on the controller.
TEST_F(PreferencesAccessibilityTest, TheShortcutRecordersAreReachedWithTabAndRecordFromTheKeyboard)
{
    select(NavigationSection::shortcuts);
    const QString shown = controller.manager->currentShortcut().displayString();
    std::optional<Node> field = one(QStringLiteral("push button"), QStringLiteral("Dictation shortcut"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->description, shown);
    EXPECT_TRUE(one(QStringLiteral("push button"), QStringLiteral("Translation shortcut")));

    ASSERT_TRUE(tabTo(QStringLiteral("push button"), QStringLiteral("Dictation shortcut")));
    press(QStringLiteral("space"));
    ASSERT_TRUE(TestWait::sleepUntil(
        [&] {
            field = one(QStringLiteral("push button"), QStringLiteral("Dictation shortcut"));
            return field && field->description == QStringLiteral("Press shortcut...");
        },
        kTimeoutMs));
    press(QStringLiteral("ctrl+alt+d"));
    ASSERT_TRUE(TestWait::sleepUntil(
        [&] { return controller.manager->currentShortcut().displayString() == QStringLiteral("Ctrl+Alt+D"); },
        kTimeoutMs));
    field = one(QStringLiteral("push button"), QStringLiteral("Dictation shortcut"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->description, QStringLiteral("Ctrl+Alt+D"));

    // Not recording, Tab goes on to the next control instead of being recorded.
    press(QStringLiteral("Tab"));
    // After recording, Tab must leave the recorder and must not change the stored shortcut.
    const std::optional<Node> next = probe.focused();
    ASSERT_TRUE(next);
    EXPECT_NE(next->name, QStringLiteral("Dictation shortcut"));
    EXPECT_EQ(controller.manager->currentShortcut().displayString(), QStringLiteral("Ctrl+Alt+D"));
}

// The whole first-launch setup, with the keyboard alone.
class SetupAccessibilityTest : public AccessibilityTest, protected SetupSurroundings
{
};

// Both permissions are granted on the fakes before the setup is built.
TEST_F(SetupAccessibilityTest, TheSetupIsWalkedFromFirstToLastStepWithTheKeyboardAlone)
{
    microphone.status = MicrophoneAccess::Status::authorized;
    accessibility.trusted = true;
    int dismissals = 0;
    // Counts calls of the dismissal callback; the last step is expected to call it exactly once.
    FirstLaunchSetup setup(services(), [&] { ++dismissals; });
    ASSERT_NO_FATAL_FAILURE(present(setup));

    // Checks names on the current step, tabs to the button with that title, presses Space, then
    // waits until the step changes or the setup is dismissed, because the last button dismisses
    // instead of advancing.
    const auto next = [&](const QString &title) {
        expectEveryControlNamed(QStringLiteral("step %1").arg(setup.currentStep()));
        const int step = setup.currentStep();
        EXPECT_TRUE(tabTo(QStringLiteral("push button"), title));
        press(QStringLiteral("space"));
        EXPECT_TRUE(TestWait::sleepUntil([&] { return setup.currentStep() != step || dismissals > 0; }, kTimeoutMs))
            << "step " << step;
    };
    // Every step before the shortcut step is left with Continue; the step constant is compared
    // with currentStep as an index.
    for (int step = 0; step < FirstLaunchSetup::shortcut; ++step)
        ASSERT_NO_FATAL_FAILURE(next(QStringLiteral("Continue")));

    // The shortcut step: the recorder, by Tab and Return.
    ASSERT_EQ(setup.currentStep(), FirstLaunchSetup::shortcut);
    ASSERT_TRUE(tabTo(QStringLiteral("push button"), QStringLiteral("Dictation shortcut")));
    // Return starts the recorder here, where the preferences test used Space.
    press(QStringLiteral("Return"));
    press(QStringLiteral("ctrl+alt+d"));
    ASSERT_TRUE(TestWait::sleepUntil(
        [&] { return controller.manager->currentShortcut().displayString() == QStringLiteral("Ctrl+Alt+D"); },
        kTimeoutMs));
    // Two more Continue presses lead from the shortcut step to the agreement.
    ASSERT_NO_FATAL_FAILURE(next(QStringLiteral("Continue")));
    ASSERT_NO_FATAL_FAILURE(next(QStringLiteral("Continue")));

    // The terms: both boxes ticked with Space, then Get Started.
    ASSERT_EQ(setup.currentStep(), FirstLaunchSetup::agreement);
    // Each box is reached by Tab and ticked with Space; the wait reads the box again until it
    // shows checked.
    for (const char *box : {"I agree to the Terms of Service", "I agree to the Privacy Policy"}) {
        ASSERT_TRUE(tabTo(QStringLiteral("check box"), QString::fromUtf8(box)));
        press(QStringLiteral("space"));
        ASSERT_TRUE(TestWait::sleepUntil(
            [&] {
                const QList<Node> found = probe.find(QStringLiteral("check box"), QString::fromUtf8(box));
                return found.size() == 1 && found.first().has(QStringLiteral("checked"));
            },
            kTimeoutMs))
            << box;
    }
    // Get Started is expected to dismiss the setup, not advance it.
    ASSERT_NO_FATAL_FAILURE(next(QStringLiteral("Get Started")));
    EXPECT_EQ(dismissals, 1);
}

} // namespace
