/*
 * UI tests for the preferences window, built from the context that PreferencesSurroundings
 * supplies. They cover switching sections by mouse and by hub request, the size limits, the
 * first-launch sheet, and the row animations, which are timed by a manual clock. They also check
 * how the window fits on low screens and take screenshots in each appearance. Each test builds its
 * ContentView through the fixture, which owns it in `view`. SetUp marks the shortcut as
 * configured, so the first-launch sheet appears only in tests that clear that setting again after
 * SetUp. The parameterised suites reuse this fixture, so the same setup runs before each screen
 * case and each appearance.
 */
#include "Platform/NotificationHub.h"
#include "Platform/SettingsStore.h"
#include "Preferences/ContentPanel.h"
#include "Preferences/ContentView.h"
#include "Preferences/Controls/DesignSystem.h"
#include "Preferences/NavigationRow.h"
#include "Preferences/NavigationSidebar.h"
#include "Preferences/PreferencesContext.h"
#include "Services/StatsManager.h"
#include "Shell/AppDelegate.h"
#include "support/PreferencesSurroundings.h"
#include "support/Appearances.h"
#include "support/DesktopServices.h"
#include "support/FakeDeviceStats.h"
#include "support/FakeDictationController.h"
#include "support/FakeModelDownloads.h"
#include "support/FakeTimers.h"
#include "support/ManualAnimationDriver.h"
#include "support/TemporaryEnvironment.h"
#include "support/TestWait.h"
#include "support/WidgetProbes.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using DesignSystem::Appearance;

// Upper bound in milliseconds for the polls on deferred deletion, so a widget that is never
// deleted fails the test instead of hanging it.
constexpr int kTimeoutMs = 5000;

// Also inherits `hub` and preferencesContext() from the surroundings base; each test holds at most
// one view at a time.
class PreferencesWindowTest : public ::testing::Test, protected PreferencesSurroundings
{
protected:
    void SetUp() override
    {
        // Asserting here stops the test before any widget is made when no display is available.
        ASSERT_TRUE(DesktopServices::requireDisplay());
        // Without this the first-launch sheet would cover every window this fixture shows.
        SettingsStore::standard().setValue(SettingsKeys::hasConfiguredShortcut, true);
    }

    ContentView &makeView()
    {
        // A second call replaces the earlier view, which the unique_ptr then destroys.
        view = std::make_unique<ContentView>(preferencesContext());
        return *view;
    }

    ContentView &showView()
    {
        makeView();
        view->show();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions
        // returning void and this helper returns a reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return *view;
    }

    void click(NavigationSection section)
    {
        NavigationRow *row = view->sidebar()->row(section);
        // In this void helper a failed ASSERT returns from the helper only, so the calling test
        // goes on.
        ASSERT_NE(row, nullptr);
        // Left button, no modifiers, at the row's centre, so the click lands inside the row
        // whatever its size.
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    }

    std::unique_ptr<ContentView> view;
};

TEST_F(PreferencesWindowTest, EachRowShowsItsSectionAndTheOldViewIsDestroyed)
{
    showView();
    EXPECT_EQ(view->selectedSection(), NavigationSection::general);
    EXPECT_EQ(view->panel()->sectionView()->objectName(), QStringLiteral("section.General"));

    for (NavigationSection section : NavigationSections::allCases()) {
        if (section == view->selectedSection())
            continue;
        // QPointer turns null once the widget is deleted, letting the test watch the old view
        // without keeping a dangling pointer.
        QPointer<QWidget> previous = view->panel()->sectionView();
        click(section);
        EXPECT_EQ(view->selectedSection(), section);
        EXPECT_EQ(view->panel()->sectionView()->objectName(),
                  QStringLiteral("section.") + NavigationSections::rawValue(section));
        EXPECT_TRUE(TestWait::sleepUntil(
            [&] {
                // The old view may be deleted through deferred deletion, so pending deletes are
                // run on every poll until the pointer clears or kTimeoutMs passes.
                WidgetProbes::runDeferredDeletes();
                return previous.isNull();
            },
            kTimeoutMs))
            << "the view of the previous section still exists";
        // Exactly one row is selected: the one just clicked.
        for (NavigationSection other : NavigationSections::allCases())
            EXPECT_EQ(view->sidebar()->row(other)->isSelected(), other == section);
    }

    // The row already selected changes nothing: the same view stays.
    QPointer<QWidget> current = view->panel()->sectionView();
    click(view->selectedSection());
    // Flushes anything the click queued before the pointer comparison.
    QCoreApplication::processEvents();
    EXPECT_EQ(view->panel()->sectionView(), current.data());

    // Back to General: a fresh view.
    click(NavigationSection::general);
    // Compared by address; if the old view is already gone, current.data() is null and still
    // differs from the new view.
    EXPECT_NE(view->panel()->sectionView(), current.data());
}

// The sound cues load their sounds when their first user makes them; showing the Advanced section is one, so the
// first dictation after it plays its cue.
TEST_F(PreferencesWindowTest, ShowingTheAdvancedSectionMakesTheSoundCues)
{
    int made = 0;
    PreferencesContext context = preferencesContext();
    // Counts the calls instead of loading sounds, so the test sees when and how often the cues are
    // made.
    context.loadSoundCues = [&made] { ++made; };
    view = std::make_unique<ContentView>(context);
    // Building the view alone must not make the cues; General is shown first.
    EXPECT_EQ(made, 0);
    // Works on a view that was never shown.
    view->setSelectedSection(NavigationSection::advanced);
    EXPECT_EQ(made, 1);
    EXPECT_NE(view->panel()->sectionView()->findChild<QWidget *>(QStringLiteral("soundFeedbackSwitch")), nullptr);
}

TEST_F(PreferencesWindowTest, SwitchToAPIConfigTabSelectsAPIConfig)
{
    showView();
    hub.postSwitchToAPIConfigTab();
    // The check follows an event pass, so the hub's request may arrive queued.
    QCoreApplication::processEvents();
    EXPECT_EQ(view->selectedSection(), NavigationSection::apiConfig);
    EXPECT_TRUE(view->sidebar()->row(NavigationSection::apiConfig)->isSelected());
    // The object name is "section." plus the section's raw value, spaces included.
    EXPECT_EQ(view->panel()->sectionView()->objectName(), QStringLiteral("section.API Config"));

    // Again while shown: the same view stays.
    QPointer<QWidget> shown = view->panel()->sectionView();
    hub.postSwitchToAPIConfigTab();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->panel()->sectionView(), shown.data());
}

TEST_F(PreferencesWindowTest, TheViewKeepsItsSizeLimitsWhateverRoomItGets)
{
    showView();
    // Its minimum within the room its screen has: the test screen is 800 high, less than the 850.
    const QSize screen = QGuiApplication::primaryScreen()->availableSize();
    // A size below the minimum is raised to the minimum, but only as far as the screen's free area
    // allows.
    view->resize(600, 500);
    EXPECT_EQ(view->size(), ContentView::kMinimumSize.boundedTo(screen));
    // With 1920x1200 of room the bound no longer cuts the minimum, so 600x500 rises to the full
    // 1000x850.
    view->setAvailableRoom(QSize(1920, 1200));
    view->resize(600, 500);
    EXPECT_EQ(view->size(), QSize(1000, 850));
    // 2000x1600 stops at 1400 wide and at the room's 1200 high.
    view->resize(2000, 1600);
    EXPECT_EQ(view->size(), QSize(1400, 1200));
    view->resize(1200, 950);
    EXPECT_EQ(view->size(), QSize(1200, 950));
    // The sidebar keeps its fixed width and the panel takes the rest; at 1200 wide that is 1200 -
    // kWidth.
    EXPECT_EQ(view->sidebar()->width(), NavigationSidebar::kWidth);
    EXPECT_EQ(view->panel()->width(), 1200 - NavigationSidebar::kWidth);
}

TEST_F(PreferencesWindowTest, FirstLaunchSheetCoversTheWindowUntilTheSetupIsDoneAndCannotBeDismissed)
{
    // Removing the key, not setting it false, checks that a missing value also counts as not
    // configured.
    SettingsStore::standard().remove(SettingsKeys::hasConfiguredShortcut);
    showView();
    FirstLaunchSheet *sheet = view->firstLaunchSheet();
    ASSERT_NE(sheet, nullptr);
    // The sheet is a window of its own, so it gets its own exposure wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_TRUE(view->showFirstLaunchSetup());
    // Window-modal blocks input to the preferences view only, not to other windows.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->size(), FirstLaunchSheet::kSize);
    EXPECT_FALSE(sheet->windowFlags() & Qt::WindowCloseButtonHint);

    // Escape and a close request leave it open.
    QTest::keyClick(sheet, Qt::Key_Escape);
    // close() returning false means the sheet ignored the close event.
    EXPECT_FALSE(sheet->close());
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet->isVisible());

    // The request to switch sections changes the selection under the sheet.
    hub.postSwitchToAPIConfigTab();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->selectedSection(), NavigationSection::apiConfig);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(WidgetProbes::saveScreenshot(view.get(), QStringLiteral("preferences-first-launch-sheet-under")));

    // Only the setup's own end closes it; shown again once the shortcut is configured, no sheet.
    QPointer<FirstLaunchSheet> guard(sheet);
    // Only dismiss() ends the sheet; it is then deleted, which the guard below waits for.
    sheet->dismiss();
    EXPECT_TRUE(TestWait::sleepUntil(
        [&] {
            WidgetProbes::runDeferredDeletes();
            return guard.isNull();
        },
        kTimeoutMs));
    // After a dismissal the setup flag is off, even though the shortcut is still not configured.
    EXPECT_FALSE(view->showFirstLaunchSetup());
    SettingsStore::standard().setValue(SettingsKeys::hasConfiguredShortcut, true);
    // Hiding and showing again rechecks the setting; now that it is true, no sheet is made.
    view->hide();
    view->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->firstLaunchSheet(), nullptr);
}

TEST_F(PreferencesWindowTest, SheetComesBackEachTimeTheWindowShowsUntilConfigured)
{
    // False behaves like the missing key in the test above.
    SettingsStore::standard().setValue(SettingsKeys::hasConfiguredShortcut, false);
    showView();
    ASSERT_NE(view->firstLaunchSheet(), nullptr);
    // Dismissing without configuring lasts only until the next show: hide then show brings a fresh
    // sheet.
    view->firstLaunchSheet()->dismiss();
    view->hide();
    QCoreApplication::processEvents();
    view->show();
    QCoreApplication::processEvents();
    EXPECT_NE(view->firstLaunchSheet(), nullptr);
    EXPECT_TRUE(view->showFirstLaunchSetup());
}

TEST_F(PreferencesWindowTest, SelectingARowGrowsItsBarAndChevronWhileTheOldRowShrinks)
{
    // Made before the view, so the row animations move only when the test advances this clock.
    ManualAnimationDriver clock;
    showView();
    NavigationRow *general = view->sidebar()->row(NavigationSection::general);
    NavigationRow *storage = view->sidebar()->row(NavigationSection::storage);
    EXPECT_EQ(general->barHeight(), NavigationRow::kBarHeight);
    EXPECT_EQ(storage->barHeight(), 0);

    click(NavigationSection::storage);
    // At 100 ms both rows are mid-way: the new bar is growing and the old one shrinking.
    clock.advance(100ms);
    EXPECT_GT(storage->barHeight(), 0);
    EXPECT_LT(storage->barHeight(), NavigationRow::kBarHeight);
    EXPECT_LT(general->barHeight(), NavigationRow::kBarHeight);
    // At most 40 steps of 50 ms (2 s), so an animation that never stops ends the loop instead of
    // hanging.
    for (int i = 0; i < 40 && (storage->isAnimating() || general->isAnimating()); ++i)
        clock.advance(50ms);
    EXPECT_FALSE(storage->isAnimating());
    EXPECT_FALSE(general->isAnimating());
    EXPECT_DOUBLE_EQ(storage->barHeight(), NavigationRow::kBarHeight);
    // The selected row's icon settles at 1.1, with its chevron fully out.
    EXPECT_DOUBLE_EQ(storage->iconScale(), 1.1);
    EXPECT_DOUBLE_EQ(storage->chevronProgress(), 1.0);
    EXPECT_DOUBLE_EQ(general->barHeight(), 0);
    EXPECT_DOUBLE_EQ(general->iconScale(), 1.0);
    EXPECT_DOUBLE_EQ(general->chevronProgress(), 0.0);
}

TEST_F(PreferencesWindowTest, HoveringARowTintsAndLiftsItOverTwoTenthsOfASecond)
{
    ManualAnimationDriver clock;
    showView();
    NavigationRow *about = view->sidebar()->row(NavigationSection::about);
    // Local, window and global positions of the same point, so the row sees a pointer entry
    // without real mouse movement.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), about->mapToGlobal(QPointF(10, 10)));
    QApplication::sendEvent(about, &enter);
    EXPECT_TRUE(about->isHovered());
    clock.advance(100ms);
    // Half-way through the 200 ms the lift is between 1.0 and its end value of 1.02.
    EXPECT_GT(about->bodyScale(), 1.0);
    EXPECT_LT(about->bodyScale(), 1.02);
    clock.advance(100ms);
    EXPECT_DOUBLE_EQ(about->bodyScale(), 1.02);
    // The tint is 5% of the primary label colour's alpha, within 0.01.
    EXPECT_NEAR(about->backgroundColor().alphaF(), 0.05 * DesignSystem::primaryLabel(about->palette()).alphaF(), 0.01);
    EXPECT_FALSE(about->isAnimating());
    EXPECT_TRUE(WidgetProbes::saveScreenshot(view->sidebar(), QStringLiteral("preferences-sidebar-row-hovered")));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(about, &leave);
    // Leaving undoes both the lift and the tint within the same 200 ms.
    clock.advance(200ms);
    EXPECT_DOUBLE_EQ(about->bodyScale(), 1.0);
    EXPECT_EQ(about->backgroundColor().alpha(), 0);
}

// A screen's free area less the window's frame, as a real desktop leaves it to the preferences window.
struct RoomCase
{
    const char *name;
    QSize screen;
    int panel;    // a panel along one edge
    int titleBar; // the window manager's decoration above the window
};

class PreferencesRoomTest : public PreferencesWindowTest, public ::testing::WithParamInterface<RoomCase>
{
};

// On a screen lower than the view's 850, the window and the view give way and the scroll area takes the rest:
// scrolled to the end, each section's last control is whole inside the window.
TEST_P(PreferencesRoomTest, EverySectionEndsInsideTheWindow)
{
    const RoomCase &c = GetParam();
    // For example, 1280x800 with a 32 px panel and a 30 px title bar leaves 1280x738; 1366x768
    // leaves 1366x706.
    const QSize room(c.screen.width(), c.screen.height() - c.panel - c.titleBar);
    const PreferencesContext context = preferencesContext();

    // Hosted as the shell hosts it.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // Zero margins, so the view fills the whole window and its height is the window's.
    layout->setContentsMargins(0, 0, 0, 0);
    auto *content = new ContentView(context);
    content->setAvailableRoom(room);
    layout->addWidget(content);
    // Both the minimum and the first size are bounded by the room, so even 738 px fits.
    window.setMinimumSize(ContentView::kMinimumSize.boundedTo(room));
    window.resize(AppDelegate::kPreferencesSize.boundedTo(room));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The window must fill the room's height, neither more nor less.
    EXPECT_EQ(window.height(), room.height());

    // The bottom-most control of the two tallest sections, found by object name.
    const std::pair<NavigationSection, const char *> lastControls[] = {
        {NavigationSection::advanced, "soundFeedbackSwitch"},
        {NavigationSection::shortcuts, "keycap"},
    };
    for (const auto &[section, name] : lastControls) {
        content->setSelectedSection(section);
        QCoreApplication::processEvents();
        QScrollArea *scroll = content->panel()->scrollArea();
        // Scrolled to the end, the last control should be in view if the scroll range covers the
        // whole section.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        auto *control = content->panel()->sectionView()->findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_NE(control, nullptr) << name;
        // The same control mapped into window and viewport coordinates; contains() is true only if
        // the whole rectangle lies inside.
        const QRect inWindow(control->mapTo(&window, QPoint(0, 0)), control->size());
        const QRect inViewport(control->mapTo(scroll->viewport(), QPoint(0, 0)), control->size());
        EXPECT_TRUE(window.rect().contains(inWindow))
            << name << " at " << inWindow.y() << ".." << inWindow.bottom() << " in a window " << window.height()
            << " high; view " << content->height() << " high";
        EXPECT_TRUE(scroll->viewport()->rect().contains(inViewport)) << name;
    }
}

// Each case's name becomes the test's suffix, so it holds only letters and digits.
INSTANTIATE_TEST_SUITE_P(Screens, PreferencesRoomTest,
                         ::testing::Values(RoomCase{"Screen1280x800", {1280, 800}, 0, 0},
                                           RoomCase{"Screen1280x800WithPanelAndTitleBar", {1280, 800}, 32, 30},
                                           RoomCase{"Screen1366x768WithPanelAndTitleBar", {1366, 768}, 32, 30}),
                         [](const ::testing::TestParamInfo<RoomCase> &info) { return info.param.name; });

class PreferencesScreenshots : public PreferencesWindowTest, public ::testing::WithParamInterface<AppearanceCase>
{
};

TEST_P(PreferencesScreenshots, EverySectionIsDrawnWithoutCutText)
{
    ManualAnimationDriver clock;
    makeView();
    view->setPalette(DesignSystem::palette(GetParam().appearance));
    // Drawn at the minimum size, the tightest space for text.
    view->resize(ContentView::kMinimumSize);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    for (NavigationSection section : NavigationSections::allCases()) {
        view->setSelectedSection(section);
        // 20 steps of 100 ms give every row animation 2 s to settle before the shot.
        for (int i = 0; i < 20; ++i)
            clock.advance(100ms);
        QCoreApplication::processEvents();
        // For example, "API Config" becomes "api-config" in the file name.
        QString name = NavigationSections::rawValue(section).toLower().replace(' ', '-');
        QImage shot;
        // Also copies the image into shot for the pixel checks below.
        EXPECT_TRUE(WidgetProbes::saveScreenshot(
            view.get(), QStringLiteral("preferences-%1-%2").arg(name, QString::fromLatin1(GetParam().name)), &shot));
        EXPECT_TRUE(WidgetProbes::labelsFit(view.get())) << qPrintable(name);
        // The sidebar and the panel in their own colours; the selected row's bar in the section's colour.
        const QPalette palette = view->palette();
        // 5 px from the left and bottom lies in the sidebar; the colour may differ by up to 6.
        EXPECT_TRUE(WidgetProbes::colorNear(shot.pixel(5, shot.height() - 5),
                                            DesignSystem::controlBackground(palette).rgb(), 6));
        // 30 px in from the right edge, near the bottom, lies in the panel.
        EXPECT_TRUE(WidgetProbes::colorNear(shot.pixel(shot.width() - 30, shot.height() - 5),
                                            DesignSystem::windowBackground(palette).rgb(), 6));
        NavigationRow *row = view->sidebar()->row(section);
        // 2 px in from the row's left, at half its height, mapped into view coordinates like the
        // screenshot.
        const QPoint bar = row->mapTo(view.get(), QPoint(2, row->height() / 2));
        EXPECT_TRUE(WidgetProbes::colorNear(
            shot.pixel(bar), DesignSystem::color(NavigationSections::color(section), GetParam().appearance).rgb()));
    }
}

// Runs the screenshot test once for each appearance that bothAppearances() gives, named by
// appearanceName.
INSTANTIATE_TEST_SUITE_P(Appearances, PreferencesScreenshots, bothAppearances(), appearanceName);

} // namespace
