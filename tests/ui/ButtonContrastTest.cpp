/*
 * Renders real setup and preferences widgets under each appearance's palette, grabs them as images
 * and checks contrast ratios read from the pixels. measure() is the one pixel reader: it finds a
 * button's face colour, its strongest text pixel, and the colour pair across its left edge. The
 * two fixture helpers turn a Look into checks for enabled and disabled buttons. Animations run on
 * the fixture's ManualAnimationDriver, so each test advances it by hand before measuring a state
 * that fades in. The switch test reads the two ends of the track itself, since a toggle has no
 * face or text to measure.
 */
#include "Onboarding/FirstLaunchSetup.h"
#include "Onboarding/SetupActionButton.h"
#include "Platform/NotificationHub.h"
#include "Platform/ServiceAddresses.h"
#include "Platform/SettingsStore.h"
#include "Preferences/APIConfigurationSheet.h"
#include "Preferences/APIServiceCard.h"
#include "Preferences/Controls/DesignSystem.h"
#include "Preferences/Controls/LiquidToggleStyle.h"
#include "Preferences/Controls/LiquidToggleView.h"
#include "Preferences/Controls/ModernCard.h"
#include "Preferences/Controls/PlainButton.h"
#include "Preferences/Controls/SettingsCard.h"
#include "Preferences/EngineSelectionCard.h"
#include "Services/APIConfigurationManager.h"
#include "Services/APIKeyTester.h"
#include "Services/KeychainManager.h"
#include "support/Appearances.h"
#include "support/ContrastProbe.h"
#include "support/FakeModelDownloads.h"
#include "support/FakeSecretStore.h"
#include "support/FakeTimers.h"
#include "support/ManualAnimationDriver.h"
#include "support/SetupSurroundings.h"
#include "support/TemporaryEnvironment.h"
#include "support/WidgetProbes.h"

#include <QHash>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// Every button's text against its face and every control's edge against what lies around it, measured on the
// rendered pixels in both appearances: text at 4.5:1 or more, edges at 3:1 or more; a disabled button has a
// neutral face, apart from its enabled look, and stays readable.
namespace {

using namespace std::chrono_literals;
using ContrastProbe::ratio;

// Minimum ratios for normal text, for control edges, and for the text of a disabled button.
constexpr double kText = 4.5;
constexpr double kEdge = 3.0;
constexpr double kDisabledText = 3.0;

// What one button looks like on screen.
struct Look
{
    // The commonest colour inside the button, clear of its border.
    QRgb face = 0;
    double text = 0;    // its strongest text pixel against the face
    double edge = 0;    // its edge against the surface beside it
    // QColor's HSV saturation, on a scale of 0 to 255.
    int saturation = 0; // of the face
    // The pixel one device pixel inside the button's left side, at mid height.
    QRgb edgeColor = 0;
    // The pixel three logical pixels left of the button, on the surface, in the same row as
    // edgeColor.
    QRgb beside = 0;
};

// `surface` holds the button and is drawn with what lies around it (a window, a card).
Look measure(QWidget *button, QWidget *surface)
{
    // Pending layout and paint events are handled first, so the grab shows the button's current
    // state rather than the one before the last change.
    QCoreApplication::processEvents();
    // RGB32 stores every pixel as an opaque QRgb, so colours from the grab compare by value as
    // hash keys.
    const QImage shot = surface->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal dpr = shot.devicePixelRatio();
    // The grab is in device pixels while widget geometry is logical, so both are scaled by the
    // ratio. For example, a 100 by 30 button at (10, 20) at ratio 2 becomes a 200 by 60 rectangle
    // at (20, 40). mapTo needs surface to be an ancestor of button.
    const QRect at(button->mapTo(surface, QPoint(0, 0)) * dpr, button->size() * dpr);
    const int middle = at.center().y();
    Look look;
    // Inside, clear of the edge and of any rounding: the face is the commonest colour, the text the pixel that
    // stands out most from it.
    const QRect inside = at.adjusted(int(4 * dpr), int(4 * dpr), -int(4 * dpr), -int(4 * dpr));
    // Continuing the example, the inset is 8 device pixels on each side, which leaves 184 by 44
    // pixels to count.
    QHash<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[shot.pixel(x, y)];
    }
    // The face is the colour with the largest count. On a tie, the strict comparison keeps
    // whichever colour the hash gave first.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > counts.value(look.face))
            look.face = it.key();
    }
    look.saturation = QColor(look.face).hsvSaturation();
    // Every colour seen inside is tried, so text is the single pixel farthest in ratio from the
    // face, not an average; anti-aliased or icon pixels count too.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        look.text = std::max(look.text, ratio(it.key(), look.face));
    // In the example, the middle row is (40 + 99) / 2 = 69 by integer division, edgeColor is read
    // at x 21 and beside at x 20 - 6 = 14.
    look.edgeColor = shot.pixel(at.left() + 1, middle);
    look.beside = shot.pixel(at.left() - int(3 * dpr), middle);
    look.edge = ratio(look.edgeColor, look.beside);
    return look;
}

class ButtonContrast : public ContrastProbe::AppearanceContrastTest
{
protected:
    static void expectReadable(const char *name, QWidget *button, QWidget *surface)
    {
        // A failed ASSERT here returns only from this helper, so the calling test goes on to its
        // next check; the name tags every message.
        ASSERT_TRUE(button->isVisible()) << name;
        ASSERT_TRUE(button->isEnabled()) << name;
        const Look look = measure(button, surface);
        EXPECT_GE(look.text, kText) << name << ": text " << look.text << ":1 on "
                                    << qPrintable(QColor(look.face).name());
        EXPECT_GE(look.edge, kEdge) << name << ": edge " << look.edge << ":1, "
                                    << qPrintable(QColor(look.edgeColor).name()) << " beside "
                                    << qPrintable(QColor(look.beside).name());
    }

    // Disabled: readable, with a neutral face unlike the enabled one.
    static void expectDisabled(const char *name, QWidget *button, QWidget *surface, const Look &enabled)
    {
        ASSERT_TRUE(button->isVisible()) << name;
        ASSERT_FALSE(button->isEnabled()) << name;
        const Look look = measure(button, surface);
        EXPECT_GE(look.text, kDisabledText) << name << ": text " << look.text << ":1";
        // A saturation below 40 of 255 means a nearly grey face; the ratio of at least 1.5 against
        // the enabled face keeps the two states visibly apart.
        EXPECT_LT(look.saturation, 40) << name << ": face " << qPrintable(QColor(look.face).name());
        EXPECT_GE(ratio(look.face, enabled.face), 1.5) << name << ": " << qPrintable(QColor(look.face).name())
                                                       << " beside " << qPrintable(QColor(enabled.face).name());
    }

    // Moves the widgets' animations by hand; the tests advance it in 100 ms ticks so fades and
    // colour changes finish before a grab.
    ManualAnimationDriver clock;
};

TEST_P(ButtonContrast, TheFirstLaunchSetupsButtons)
{
    SetupSurroundings surroundings;
    // The setup takes its services from the fakes in SetupSurroundings, whose microphone answer
    // and timers the test drives; the dismiss callback does nothing.
    FirstLaunchSetup setup(surroundings.services(), [] {});
    setup.setPalette(palette());
    setup.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&setup));
    // Ten 100 ms ticks give one second of animation time after each change.
    const auto settle = [&] {
        for (int i = 0; i < 10; ++i)
            clock.advance(100ms);
    };
    const auto button = [&](const char *name) { return setup.findChild<QWidget *>(QString::fromLatin1(name)); };

    expectReadable("Continue", setup.nextButton(), &setup);
    // The enabled Continue look is kept so the later disabled states of the same button, on step 1
    // and on the last step, can be compared with it.
    const Look continueLook = measure(setup.nextButton(), &setup);
    setup.goToNextStep();
    settle();
    // On the microphone step before any grant, Continue is disabled.
    expectDisabled("Continue (disabled)", setup.nextButton(), &setup, continueLook);
    expectReadable("Back", setup.backButton(), &setup);
    expectReadable("Grant Microphone Access", button("setup.microphoneButton"), &setup);
    setup.requestMicrophonePermission();
    // The request is answered yes through the fake, then settled so the granted look has finished
    // changing.
    surroundings.microphone.answer(true);
    settle();
    // Granted, it is disabled in its granted look, which must read as well.
    const Look granted = measure(button("setup.microphoneButton"), &setup);
    EXPECT_GE(granted.text, kText) << "Permission Granted";
    EXPECT_GE(granted.edge, kEdge) << "Permission Granted";
    setup.goToNextStep();
    settle();
    expectReadable("Open Accessibility Settings", button("setup.accessibilityButton"), &setup);
    setup.openAccessibilitySettings();
    // Trust is set only after the settings are opened, and the fake timers are advanced a second
    // so the setup's periodic check finds it.
    surroundings.accessibility.trusted = true;
    surroundings.timers.advance(1s);
    settle();
    // Two steps on: past the shortcut step, which the default shortcut lets through, to storage.
    setup.goToNextStep();
    settle();
    setup.goToNextStep();
    settle();
    expectReadable("Open Folder", button("setup.openFolder"), &setup);
    // Storage Ready is a disabled status button, so only its text is held to the enabled-text
    // ratio.
    const Look ready = measure(button("setup.storageButton"), &setup);
    EXPECT_GE(ready.text, kText) << "Storage Ready";
    setup.goToNextStep();
    settle();
    // On the last step, Get Started stays disabled until both agreements are ticked, and its face
    // is compared with Continue's enabled face.
    expectDisabled("Get Started (disabled)", setup.nextButton(), &setup, continueLook);
    setup.setAcceptedTermsOfService(true);
    setup.setAcceptedPrivacyPolicy(true);
    expectReadable("Get Started", setup.nextButton(), &setup);
}

TEST_P(ButtonContrast, TheEngineCardsDownloadAndCancel)
{
    FakeModelDownloads downloads;
    // Each pass builds a fresh card, first unselected and then selected, against the same fake
    // downloads.
    for (const bool selected : {false, true}) {
        EngineSelectionCard card(
            {QStringLiteral("Quillvane Small"), QStringLiteral("Smaller model."), 4, 3, QStringLiteral("ggml-small")},
            selected, [] {}, downloads);
        card.setPalette(palette());
        card.resize(700, card.sizeHint().height());
        card.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
        expectReadable(selected ? "Download (selected card)" : "Download", card.downloadButton(), &card);
        // A click on Download starts a download in the fake, after which a Cancel button must be
        // visible.
        card.downloadButton()->click();
        QCoreApplication::processEvents();
        for (int i = 0; i < 10; ++i)
            clock.advance(100ms);
        ASSERT_TRUE(card.cancelButton()->isVisible());
        // A text alone: no face, no edge.
        const Look cancel = measure(card.cancelButton(), &card);
        EXPECT_GE(cancel.text, kText) << "Cancel: " << cancel.text;
        // The fake's downloads are emptied and its change signal is sent, so the next pass's card
        // does not start out downloading.
        downloads.downloading.clear();
        emit downloads.downloadsChanged();
    }
}

// The API card's "Configure" and the key sheet's buttons and key field, with a key store of the test's own.
TEST_P(ButtonContrast, TheAPICardAndItsKeySheet)
{
    // Every service the card and sheet need is built here; the keychain sits on FakeSecretStore,
    // and the settings sit inside TemporaryEnvironment.
    TemporaryEnvironment env;
    QNetworkAccessManager network;
    const ServiceAddresses addresses;
    NotificationHub hub;
    FakeTimers timers;
    FakeSecretStore store;
    KeychainManager keychain(store, SettingsStore::standard());
    APIKeyTester tester(network, addresses);
    APIConfigurationManager manager(keychain, tester, SettingsStore::standard(), addresses);

    auto *card = new APIServiceCard(APIService::deepl, manager, hub, timers);
    // The service card is wrapped in a neutral ModernCard, so Configure is measured against the
    // card surface it sits on.
    ModernCard page(ModernCard::CardType::neutral, card);
    page.setPalette(palette());
    page.resize(700, page.sizeHint().height());
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    expectReadable("Configure", card->configureButton(), &page);

    APIConfigurationSheet sheet(APIService::deepl, manager, timers);
    sheet.setPalette(palette());
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    // Ten ticks let the sheet's entrance settle before anything is measured.
    for (int i = 0; i < 10; ++i)
        clock.advance(100ms);
    const Look cancel = measure(sheet.cancelButton(), &sheet);
    EXPECT_GE(cancel.text, kText) << "Cancel: " << cancel.text;
    const Look disclosure = measure(sheet.disclosureButton(), &sheet);
    EXPECT_GE(disclosure.text, kText) << "How to get your API key: " << disclosure.text;
    ASSERT_NE(sheet.linkButton(), nullptr);
    // measure needs a surface that contains the button; for the link, that surface is its own
    // parent, so the grab and coordinates come from that widget.
    const Look link = measure(sheet.linkButton(), sheet.linkButton()->parentWidget());
    EXPECT_GE(link.text, kText) << "Create your API key: " << link.text;
    // The field's edge against the sheet around it.
    const Look field = measure(sheet.keyField(), &sheet);
    EXPECT_GE(field.edge, kEdge) << "key field: edge " << field.edge << ", "
                                 << qPrintable(QColor(field.edgeColor).name()) << " beside "
                                 << qPrintable(QColor(field.beside).name());

    const Look enabled = [&] {
        // The key is typed with real key events so the field's own edit handling enables Test &
        // Save; the enabled look is kept for the disabled comparison.
        QTest::keyClicks(sheet.keyField(), QStringLiteral("0123abcd-4567-89ef-key:fx"));
        expectReadable("Test & Save", sheet.testButton(), &sheet);
        return measure(sheet.testButton(), &sheet);
    }();
    // Emptied by the user: disabled.
    sheet.keyField()->selectAll();
    // Select-all then Delete empties the field the way a user would, so the same edit path
    // disables the button.
    QTest::keyClick(sheet.keyField(), Qt::Key_Delete);
    expectDisabled("Test & Save (disabled)", sheet.testButton(), &sheet, enabled);
}

TEST_P(ButtonContrast, TheSwitchTracksOffAndOn)
{
    // Each pass builds a fresh card holding one toggle, off and then on; twenty ticks let the knob
    // finish moving.
    for (const bool on : {false, true}) {
        SettingsCard card(0, false);
        card.setPalette(palette());
        LiquidToggleView *toggle = LiquidToggleStyle{50, 28}.makeBody({on, [](bool) {}}, &card);
        card.layout()->addWidget(toggle);
        card.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
        for (int i = 0; i < 20; ++i)
            clock.advance(100ms);
        const QImage shot = card.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal dpr = shot.devicePixelRatio();
        // trackRect is in the toggle's coordinates, so it is moved into the card's logical
        // coordinates and scaled only when sampling. A track from x 40 to 90 at ratio 2 is sampled
        // at 84 inside and 74 outside on the left, and at 176 and 186 on the right.
        const QRectF track = toggle->trackRect().translated(toggle->mapTo(&card, QPoint(0, 0)));
        const int y = int(track.center().y() * dpr);
        // The track beside the knob, against the card beside the track, on both ends.
        for (const auto &[inside, outside] :
             {std::pair{track.left() + 2, track.left() - 3}, std::pair{track.right() - 2, track.right() + 3}}) {
            const QRgb in = shot.pixel(int(inside * dpr), y);
            const QRgb out = shot.pixel(int(outside * dpr), y);
            // The knob is white and covers one end: the end where the track shows counts.
            if (QColor(in).lightness() > 240)
                continue;
            EXPECT_GE(ratio(in, out), kEdge) << (on ? "on" : "off") << ": track " << qPrintable(QColor(in).name())
                                             << " beside " << qPrintable(QColor(out).name());
        }
    }
}

// Each test runs for every value bothAppearances() yields, named by appearanceName.
INSTANTIATE_TEST_SUITE_P(Appearances, ButtonContrast, bothAppearances(), appearanceName);

} // namespace
