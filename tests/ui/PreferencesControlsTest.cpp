/*
 * Exercises the preference controls on a real display, with the fixture's ManualAnimationDriver
 * stepped by hand. The controls covered are the switch, its ripple, the card and the card's hover
 * effect. Each test builds a control, sends mouse or enter and leave events, advances the clock in
 * chosen steps, and reads back animated values, geometry, colours and screenshots. BoundToggle
 * wires a switch to a plain bool through LiquidToggleStyle, including an owner that refuses, so
 * the write path a section uses is the one under test. Parameterised suites cover knob geometry
 * per size and card colours per type.
 */
#include "Preferences/Controls/DesignSystem.h"
#include "Preferences/Controls/HoverEffect.h"
#include "Preferences/Controls/LiquidRippleEffect.h"
#include "Preferences/Controls/LiquidToggleStyle.h"
#include "Preferences/Controls/LiquidToggleView.h"
#include "Preferences/Controls/ModernCard.h"
#include "Preferences/Controls/SpringAnimation.h"
#include "support/DesktopServices.h"
#include "support/ManualAnimationDriver.h"
#include "support/WidgetProbes.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using DesignSystem::Appearance;

class PreferencesControlsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(DesktopServices::requireDisplay()); }

    // Runs the clock until nothing moves; false when something still moves after five seconds.
    bool settle()
    {
        clock.advance(0ms); // joins what was started since
        // At most 100 steps of 50 ms, which are the five seconds named above; the loop stops as
        // soon as the clock reports nothing running.
        for (int i = 0; i < 100 && clock.isRunning(); ++i)
            clock.advance(50ms);
        return !clock.isRunning();
    }

    // Sends enter or leave straight to the widget instead of moving the pointer, so hover does not
    // depend on where the real cursor is. Enter is reported at 5,5 in widget coordinates.
    static void hover(QWidget *widget, bool inside)
    {
        if (inside) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
            QApplication::sendEvent(widget, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(widget, &leave);
        }
    }

    ManualAnimationDriver clock;
};

// A switch bound to a plain value, the way a section binds one to a setting.
struct BoundToggle
{
    // An owner that refuses writes nothing and keeps its value.
    explicit BoundToggle(bool initial, bool refuses = false)
        : value(initial)
    {
        // The style builds the switch from a binding made of the current value and a setter that
        // the switch calls for each change it asks for.
        LiquidToggleStyle style;
        view.reset(style.makeBody({value, [this, refuses](bool on) {
                                       // Every request is counted, refused or not, so tests can
                                       // check for exactly one write per flip.
                                       ++writes;
                                       if (refuses)
                                           return;
                                       value = on;
                                       view->setIsOn(on); // the owner hands the new value back
                                   }}));
        view->setObjectName(QStringLiteral("toggle"));
        view->show();
    }

    // Clicks the centre of the track rectangle rather than the centre of the widget.
    void click() { QTest::mouseClick(view.get(), Qt::LeftButton, {}, view->trackRect().center().toPoint()); }

    bool value;
    int writes = 0;
    std::unique_ptr<LiquidToggleView> view;
};

TEST_F(PreferencesControlsTest, ClickingTheSwitchFlipsItsSettingBothWaysWithOneRippleAtTurnOn)
{
    BoundToggle toggle(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(toggle.view.get()));
    EXPECT_EQ(toggle.view->ripple(), nullptr);

    toggle.click();
    EXPECT_TRUE(toggle.value);
    EXPECT_EQ(toggle.writes, 1);
    // Turning on creates a ripple; the QPointer taken next reports whether it was later deleted.
    ASSERT_NE(toggle.view->ripple(), nullptr);
    QPointer<LiquidRippleEffect> ripple = toggle.view->ripple();
    // At 300 ms the ripple is mid-flight: grown from scale 0 and faded below its starting opacity
    // of 0.8.
    clock.advance(300ms);
    EXPECT_TRUE(ripple->isPlaying());
    EXPECT_GT(ripple->rippleScale(), 0.0);
    EXPECT_LT(ripple->rippleOpacity(), 0.8);
    ASSERT_TRUE(settle());
    // At rest the ripple ends at scale 2 and opacity 0.
    EXPECT_DOUBLE_EQ(ripple->rippleScale(), 2.0);
    EXPECT_DOUBLE_EQ(ripple->rippleOpacity(), 0.0);
    const QRectF track = toggle.view->trackRect();
    // The on knob rests 2 points short of the track's right edge.
    EXPECT_DOUBLE_EQ(track.right() - toggle.view->knobRect().right(), 2.0);

    QImage shot;
    ASSERT_TRUE(WidgetProbes::saveScreenshot(toggle.view.get(), QStringLiteral("toggle-on"), &shot));
    // The track left of the knob is green.
    const QPoint probe = QPointF(track.left() + 8, track.center().y()).toPoint() * shot.devicePixelRatio();
    EXPECT_TRUE(WidgetProbes::colorNear(
        shot.pixel(probe), DesignSystem::Colors::toggleOn(DesignSystem::appearance(toggle.view.get())).rgb(), 60));

    toggle.click();
    EXPECT_FALSE(toggle.value);
    EXPECT_EQ(toggle.writes, 2);
    EXPECT_TRUE(ripple.isNull()); // removed with the turn off; none plays
    EXPECT_EQ(toggle.view->ripple(), nullptr);
    ASSERT_TRUE(settle());
    // Off, the knob rests 6 points from the track's left edge, the same as the 50 by 28 off case
    // of KnobGeometry.
    EXPECT_DOUBLE_EQ(toggle.view->knobRect().left() - track.left(), 6.0);
    EXPECT_FALSE(toggle.view->isAnimating());
}

// An assistive tool's "Toggle" calls toggle(), which checks the box without a click: it must write the setting as
// a click does, and the box shows only what the owner made of it.
TEST_F(PreferencesControlsTest, EveryChangeOfTheCheckedStateAsksTheOwnerLikeAClick)
{
    struct Case
    {
        const char *how;
        std::function<void(LiquidToggleView &)> flip;
    };
    const Case cases[] = {
        {"toggle", [](LiquidToggleView &view) { view.toggle(); }},
        {"setChecked", [](LiquidToggleView &view) { view.setChecked(!view.isChecked()); }},
        {"click", [](LiquidToggleView &view) { view.click(); }},
    };
    // Every way of flipping is tried with an owner that writes and one that refuses. Each must
    // call the setter exactly once, and the checked state must end as the owner left it, so a
    // refused flip stays unchecked.
    for (const Case &c : cases) {
        for (bool refuses : {false, true}) {
            SCOPED_TRACE(std::string(c.how) + (refuses ? ", refused" : ", written"));
            BoundToggle toggle(false, refuses);
            c.flip(*toggle.view);
            EXPECT_EQ(toggle.writes, 1);
            EXPECT_EQ(toggle.value, !refuses);
            EXPECT_EQ(toggle.view->isOn(), !refuses);
            EXPECT_EQ(toggle.view->isChecked(), !refuses);
            // A refusing owner keeps false, so there is no second flip to check.
            if (refuses)
                continue;
            c.flip(*toggle.view);
            EXPECT_EQ(toggle.writes, 2);
            EXPECT_FALSE(toggle.value);
            EXPECT_FALSE(toggle.view->isChecked());
        }
    }
}

TEST_F(PreferencesControlsTest, AnOutsideTurnOnPlaysTheRippleFromItsStart)
{
    // Built directly with an empty binding, at the 50 by 28 size that KnobGeometry also uses.
    LiquidToggleView view(false, 50, 28, {});
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Turning on from outside starts the same ripple that a click does; right after the call it
    // still holds its start values.
    view.setIsOn(true);
    ASSERT_NE(view.ripple(), nullptr);
    EXPECT_DOUBLE_EQ(view.ripple()->rippleScale(), 0.0);
    EXPECT_DOUBLE_EQ(view.ripple()->rippleOpacity(), 0.8);
    clock.advance(1ms);
    EXPECT_TRUE(view.ripple()->isPlaying());
    // 1 + 599 = 600 ms after the turn on, the ripple has stopped at its end values.
    clock.advance(599ms);
    EXPECT_FALSE(view.ripple()->isPlaying());
    EXPECT_DOUBLE_EQ(view.ripple()->rippleScale(), 2.0);
    EXPECT_DOUBLE_EQ(view.ripple()->rippleOpacity(), 0.0);
    // Setting the same value again changes nothing.
    QPointer<LiquidRippleEffect> ripple = view.ripple();
    view.setIsOn(true);
    EXPECT_EQ(view.ripple(), ripple.data());
    EXPECT_FALSE(ripple->isPlaying());
}

struct KnobCase
{
    int width;
    int height;
    bool isOn;
    QRectF knobInTrack; // relative to the track's top-left corner
};

class KnobGeometry : public PreferencesControlsTest, public ::testing::WithParamInterface<KnobCase>
{
};

TEST_P(KnobGeometry, RestsFourPointsFromTopAndBottomAndAtItsEnd)
{
    const KnobCase &c = GetParam();
    LiquidToggleView view(c.isOn, c.width, c.height, {});
    const QRectF track = view.trackRect();
    EXPECT_EQ(track.size(), QSizeF(c.width, c.height));
    EXPECT_EQ(view.knobRect().translated(-track.topLeft()), c.knobInTrack);
    EXPECT_DOUBLE_EQ(view.knobScale(), 1.0);
    EXPECT_DOUBLE_EQ(view.trackOpacity(), 1.0);
    // Only the ripple of a switch that appears on moves.
    EXPECT_EQ(view.isAnimating(), c.isOn);
    EXPECT_EQ(view.ripple() != nullptr, c.isOn);
}

// Worked through the cases. In a 50 by 28 track the knob is 28 − 2×4 = 20 across, at x = 6 when
// off and x = 50 − 2 − 20 = 28 when on. In 60 by 32 it is 32 − 8 = 24 across, at x = 60 − 2 − 24 =
// 34.
INSTANTIATE_TEST_SUITE_P(Sizes, KnobGeometry,
                         ::testing::Values(KnobCase{50, 28, false, QRectF(6, 4, 20, 20)},
                                           KnobCase{50, 28, true, QRectF(28, 4, 20, 20)},
                                           KnobCase{60, 32, true, QRectF(34, 4, 24, 24)}));

TEST_F(PreferencesControlsTest, PressDimsAndShrinksAndReleaseReturnsToTheHoverLook)
{
    LiquidToggleView view(false, 50, 28, {});
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Hover first, so the press starts from the hover look: opacity 0.9 and knob scale 1.05.
    hover(&view, true);
    ASSERT_TRUE(settle());
    EXPECT_DOUBLE_EQ(view.trackOpacity(), 0.9);
    EXPECT_DOUBLE_EQ(view.knobScale(), 1.05);

    const QPoint centre = view.trackRect().center().toPoint();
    QTest::mousePress(&view, Qt::LeftButton, {}, centre);
    EXPECT_TRUE(view.isPressed());
    // After 100 ms of the manual clock the press values are reached exactly.
    clock.advance(100ms);
    EXPECT_DOUBLE_EQ(view.trackOpacity(), 0.8);
    EXPECT_DOUBLE_EQ(view.knobScale(), 0.95);

    // Releasing with the pointer still inside returns to the hover values; only the leave restores
    // 1.0.
    QTest::mouseRelease(&view, Qt::LeftButton, {}, centre);
    EXPECT_FALSE(view.isPressed());
    ASSERT_TRUE(settle());
    EXPECT_DOUBLE_EQ(view.trackOpacity(), 0.9);
    EXPECT_DOUBLE_EQ(view.knobScale(), 1.05);

    hover(&view, false);
    ASSERT_TRUE(settle());
    EXPECT_DOUBLE_EQ(view.trackOpacity(), 1.0);
    EXPECT_DOUBLE_EQ(view.knobScale(), 1.0);
}

struct CardCase
{
    const char *name;
    ModernCard::CardType type;
    QColor light;
    QColor dark;
};

class CardColours : public PreferencesControlsTest, public ::testing::WithParamInterface<CardCase>
{
};

TEST_P(CardColours, FollowTheAppearanceWithoutBeingRebuilt)
{
    const CardCase &c = GetParam();
    // The palette changes on the host, never on the card, and the card is never recreated, so the
    // card must follow the palette it inherits.
    QWidget host;
    host.setPalette(DesignSystem::palette(Appearance::light));
    auto *layout = new QVBoxLayout(&host);
    auto *card = new ModernCard(c.type, new QLabel(QStringLiteral("Keychain")), &host);
    layout->addWidget(card);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    // Light first, then dark, each paired with the case's expected colour.
    for (const auto &[appearance, expected] : {std::pair{Appearance::light, c.light}, {Appearance::dark, c.dark}}) {
        host.setPalette(DesignSystem::palette(appearance));
        EXPECT_EQ(card->backgroundColor(), expected);
        QImage shot;
        ASSERT_TRUE(WidgetProbes::saveScreenshot(
            card,
            QStringLiteral("card-%1-%2")
                .arg(QString::fromLatin1(c.name), appearance == Appearance::dark ? "dark" : "light"),
            &shot));
        // A point 20 right and 6 down from the card rectangle's corner, scaled by the device pixel
        // ratio, is sampled against the expected colour with a tolerance of 6.
        const QPoint inside = (card->cardRect().topLeft() + QPointF(20, 6)).toPoint() * shot.devicePixelRatio();
        EXPECT_TRUE(WidgetProbes::colorNear(shot.pixel(inside), expected.rgb(), 6));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Types, CardColours,
    ::testing::Values(CardCase{"info", ModernCard::CardType::info, QColor::fromRgbF(0.91f, 0.94f, 1.0f),
                               QColor::fromRgbF(0.15f, 0.20f, 0.35f)},
                      CardCase{"error", ModernCard::CardType::error, QColor::fromRgbF(1.0f, 0.91f, 0.91f),
                               QColor::fromRgbF(0.35f, 0.15f, 0.15f)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PreferencesControlsTest, AnEmptyCardIsItsPaddingOnly)
{
    // With a null content widget, the 48 by 48 card rectangle is the padding alone.
    ModernCard card(ModernCard::CardType::neutral, nullptr);
    card.adjustSize();
    EXPECT_EQ(card.cardRect().size(), QSizeF(48, 48));
}

TEST_F(PreferencesControlsTest, HoverLiftsByTwoPercentWithAShadowAndSpringsBackFromWhereItIs)
{
    QWidget host;
    host.setPalette(DesignSystem::palette(Appearance::light));
    auto *layout = new QVBoxLayout(&host);
    // Margins of 30 leave space around the card for the lifted card and its shadow.
    layout->setContentsMargins(30, 30, 30, 30);
    auto *card = new ModernCard(ModernCard::CardType::neutral, new QLabel(QStringLiteral("Sound Feedback")), &host);
    layout->addWidget(card);
    // install attaches the effect to the card and returns it, so the test can read its current
    // values and its animation directly.
    HoverEffect *effect = HoverEffect::install(card);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_DOUBLE_EQ(effect->currentScale(), 1.0);
    EXPECT_DOUBLE_EQ(effect->currentShadowRadius(), 0.0);
    EXPECT_EQ(effect->currentShadowOffset(), QPointF(0, 0));

    hover(card, true);
    // 60 ms into the lift, the scale lies between 1.0 and its target.
    clock.advance(60ms);
    const double midway = effect->currentScale();
    EXPECT_GT(midway, 1.0);
    // Leaving mid-flight turns back from where it is, without a jump.
    hover(card, false);
    clock.advance(1ms);
    // One millisecond after leaving, the scale is within 0.002 of where it was, so the reverse
    // motion starts from the current value rather than from a target.
    EXPECT_NEAR(effect->currentScale(), midway, 0.002);
    hover(card, true);
    ASSERT_TRUE(settle());
    // Settled hover values: scale 1.02, shadow radius 4 and offset 2 down.
    EXPECT_DOUBLE_EQ(effect->currentScale(), 1.02);
    EXPECT_DOUBLE_EQ(effect->currentShadowRadius(), 4.0);
    EXPECT_EQ(effect->currentShadowOffset(), QPointF(0, 2));
    // Repaints the host before the screenshot so the settled lift is what gets captured.
    host.update();
    QCoreApplication::processEvents();
    EXPECT_TRUE(WidgetProbes::saveScreenshot(&host, QStringLiteral("card-hovered")));

    hover(card, false);
    ASSERT_TRUE(settle());
    EXPECT_DOUBLE_EQ(effect->currentScale(), 1.0);
    EXPECT_DOUBLE_EQ(effect->currentShadowRadius(), 0.0);
    // Settled also means the effect's animation is no longer in the running state.
    EXPECT_FALSE(effect->animation().state() == QAbstractAnimation::Running);
}

} // namespace
