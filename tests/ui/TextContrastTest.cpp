#include "Onboarding/FirstLaunchSetup.h"
#include "Platform/NotificationHub.h"
#include "Platform/ServiceAddresses.h"
#include "Platform/SettingsStore.h"
#include "Preferences/APIConfigurationSheet.h"
#include "Preferences/ContentPanel.h"
#include "Preferences/ContentView.h"
#include "Preferences/Controls/PlainButton.h"
#include "Preferences/DocumentSheet.h"
#include "Preferences/PreferencesContext.h"
#include "Preferences/ShortcutRecorder.h"
#include "Preferences/ShortcutRecorderField.h"
#include "Preferences/ShortcutsSection.h"
#include "Preferences/TranslateShortcutRecorder.h"
#include "Services/APIConfigurationManager.h"
#include "Services/APIKeyTester.h"
#include "Services/KeychainManager.h"
#include "Shell/RecordingHUD.h"
#include "support/PreferencesSurroundings.h"
#include "support/Appearances.h"
#include "support/ContrastProbe.h"
#include "support/DesktopServices.h"
#include "support/FakeDeviceStats.h"
#include "support/FakeDictationController.h"
#include "support/FakeModelDownloads.h"
#include "support/FakeSecretStore.h"
#include "support/FakeTimers.h"
#include "support/ManualAnimationDriver.h"
#include "support/SetupSurroundings.h"
#include "support/ShortcutManagerTestAccess.h"
#include "support/StatusesLoaded.h"
#include "support/TemporaryEnvironment.h"
#include "support/TestWait.h"
#include "support/WidgetProbes.h"

#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QTest>

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

// Every text of the windows against what lies behind it, and every focus ring against the control and its
// surroundings, measured on the rendered pixels in both appearances.
namespace {

using namespace std::chrono_literals;
using ContrastProbe::focusRingsVisible;
using ContrastProbe::textsReadable;

class TextContrast : public ContrastProbe::AppearanceContrastTest
{
protected:
    QString name(const QString &what) const
    {
        return QStringLiteral("contrast-%1-%2").arg(QLatin1String(GetParam().name), what);
    }
    void settle()
    {
        for (int i = 0; i < 20; ++i)
            clock.advance(100ms);
        // Each layout that changes asks the one around it again.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    ManualAnimationDriver clock;
};

// The whole preferences window, each section in the states that colour its texts: statuses, switches, recorders.
class PreferencesContrast : public TextContrast, protected PreferencesSurroundings
{
protected:
    void SetUp() override
    {
        TextContrast::SetUp();
        SettingsStore::standard().setValue(SettingsKeys::hasConfiguredShortcut, true);
        downloads.downloaded = {QStringLiteral("parakeet-tdt-0.6b")};
        downloads.downloading[QStringLiteral("ggml-small")] = true;
        downloads.progress[QStringLiteral("ggml-small")] = 0.4;
        downloads.timeRemaining[QStringLiteral("ggml-small")] = QStringLiteral("12s");
        ASSERT_TRUE(keychain.saveAPIKey(QStringLiteral("0123abcd-4567-89ef-key:fx"), APIService::deepl));
        configuration =
            std::make_unique<APIConfigurationManager>(keychain, tester, SettingsStore::standard(), addresses);
        ASSERT_TRUE(statusesLoaded(*configuration));
        view = std::make_unique<ContentView>(preferencesContext(configuration.get()));
        view->setPalette(palette());
        view->resize(1100, 800);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // The section's texts, and the focus of each of its controls.
    void expectReadable(NavigationSection section, const QString &moment)
    {
        view->setSelectedSection(section);
        settle();
        const QString shown = NavigationSections::rawValue(section).remove(QLatin1Char(' '));
        EXPECT_TRUE(textsReadable(view.get(), name(shown + moment)));
        EXPECT_TRUE(focusRingsVisible(view.get()));
    }

    ShortcutsSection *shortcuts() const { return qobject_cast<ShortcutsSection *>(view->panel()->sectionView()); }

    QNetworkAccessManager network;
    const ServiceAddresses addresses;
    FakeSecretStore store;
    KeychainManager keychain{store, SettingsStore::standard()};
    APIKeyTester tester{network, addresses};
    std::unique_ptr<APIConfigurationManager> configuration;
    std::unique_ptr<ContentView> view;
};

TEST_P(PreferencesContrast, EverySectionAtRest)
{
    for (NavigationSection section : NavigationSections::allCases())
        expectReadable(section, QString());
}

TEST_P(PreferencesContrast, EverySectionWithItsFeaturesOnAndItsStatusesTold)
{
    ShortcutManager &manager = *controller.manager;
    manager.setIsAdvancedTranslationEnabled(true);
    manager.setIsAIEnhancementEnabled(true);
    ShortcutManagerTestAccess::startRecording(manager);
    configuration->setStatus(APIConfigurationStatus::testing(), APIService::deepl);
    configuration->setStatus(APIConfigurationStatus::testFailure(QStringLiteral("Invalid API key")),
                             APIService::anthropic);
    for (NavigationSection section : NavigationSections::allCases())
        expectReadable(section, QStringLiteral("-on"));

    ShortcutManagerTestAccess::stopRecording(manager);
    configuration->setStatus(APIConfigurationStatus::testSuccess(), APIService::deepl);
    configuration->setStatus(APIConfigurationStatus::configured(), APIService::anthropic);
    for (NavigationSection section : {NavigationSection::about, NavigationSection::apiConfig})
        expectReadable(section, QStringLiteral("-done"));
}

TEST_P(PreferencesContrast, TheRecordersWhileRecordingAndAfterARefusal)
{
    expectReadable(NavigationSection::shortcuts, QString());
    for (ShortcutRecorder *recorder : {static_cast<ShortcutRecorder *>(shortcuts()->shortcutRecorder()),
                                       static_cast<ShortcutRecorder *>(shortcuts()->translateShortcutRecorder())}) {
        ShortcutRecorderField *field = recorder->field();
        QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
        ASSERT_TRUE(field->isRecording());
        settle();
        EXPECT_TRUE(textsReadable(view.get(), name(QStringLiteral("Recording-") + recorder->objectName())));
        // A letter alone is refused, with a line that says why.
        WidgetProbes::pressNativeKey(field, Qt::Key_A, {}, WidgetProbes::X::keycodeOf(KEY_A), 0, QStringLiteral("a"));
        ASSERT_FALSE(field->isRecording());
        settle();
        EXPECT_TRUE(textsReadable(view.get(), name(QStringLiteral("Refused-") + recorder->objectName())));
    }
}

INSTANTIATE_TEST_SUITE_P(Appearances, PreferencesContrast, bothAppearances(), appearanceName);

// The key sheet: an empty field, a key of the wrong shape, a key that could not be removed.
TEST_P(TextContrast, TheKeySheet)
{
    TemporaryEnvironment env;
    QNetworkAccessManager network;
    const ServiceAddresses addresses;
    FakeTimers timers;
    FakeSecretStore store;
    KeychainManager keychain(store, SettingsStore::standard());
    ASSERT_TRUE(keychain.saveAPIKey(QStringLiteral("sk-ant-api03-abcdefghijklmnopqrstuvwxyz"), APIService::anthropic));
    APIKeyTester tester(network, addresses);
    APIConfigurationManager manager(keychain, tester, SettingsStore::standard(), addresses);
    ASSERT_TRUE(statusesLoaded(manager));

    APIConfigurationSheet sheet(APIService::anthropic, manager, timers);
    sheet.setPalette(palette());
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    ASSERT_TRUE(TestWait::sleepUntil([&] { return !sheet.keyField()->text().isEmpty(); }, 5000));
    settle();
    EXPECT_TRUE(textsReadable(&sheet, name(QStringLiteral("KeySheet"))));
    EXPECT_TRUE(focusRingsVisible(&sheet));

    sheet.keyField()->clear();
    QTest::keyClicks(sheet.keyField(), QStringLiteral("not a key"));
    settle();
    EXPECT_TRUE(textsReadable(&sheet, name(QStringLiteral("KeySheet-invalid"))));

    store.failRemovals = true;
    ASSERT_NE(sheet.removeButton(), nullptr);
    sheet.removeButton()->click();
    ASSERT_TRUE(TestWait::sleepUntil([&] { return sheet.findChild<QWidget *>(QStringLiteral("removeError")); }, 5000));
    settle();
    EXPECT_TRUE(textsReadable(&sheet, name(QStringLiteral("KeySheet-removeError"))));
}

// Every step of the first-launch setup, with its messages and where a step change leaves the focus, and a legal
// document over it.
TEST_P(TextContrast, TheFirstLaunchSetup)
{
    SetupSurroundings surroundings;
    FirstLaunchSetup setup(surroundings.services(), [] {});
    setup.setPalette(palette());
    setup.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&setup));
    const auto expectStep = [&](const QString &what) {
        settle();
        // A step change gives the focus to the new step's title, where a keyboard user sees it.
        if (setup.currentStep() != FirstLaunchSetup::welcome)
            EXPECT_TRUE(ContrastProbe::focusShown(&setup)) << what.toStdString();
        EXPECT_TRUE(textsReadable(&setup, name(QStringLiteral("Setup-") + what)));
        EXPECT_TRUE(focusRingsVisible(&setup));
    };
    expectStep(QStringLiteral("welcome"));
    setup.goToNextStep();
    surroundings.microphone.status = MicrophoneAccess::Status::denied;
    setup.requestMicrophonePermission();
    expectStep(QStringLiteral("microphone"));
    surroundings.microphone.status = MicrophoneAccess::Status::notDetermined;
    setup.requestMicrophonePermission();
    surroundings.microphone.answer(true);
    setup.goToNextStep();
    expectStep(QStringLiteral("accessibility"));
    surroundings.accessibility.trusted = true;
    setup.openAccessibilitySettings();
    surroundings.timers.advance(1s);
    setup.goToNextStep();
    expectStep(QStringLiteral("shortcut"));
    setup.goToNextStep();
    expectStep(QStringLiteral("storage"));
    setup.goToNextStep();
    expectStep(QStringLiteral("agreement"));

    setup.setShowingTermsOfService(true);
    auto *document = setup.findChild<DocumentSheet *>();
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(document));
    settle();
    EXPECT_TRUE(textsReadable(document, name(QStringLiteral("Setup-terms"))));
    EXPECT_TRUE(focusRingsVisible(document));
}

INSTANTIATE_TEST_SUITE_P(Appearances, TextContrast, bothAppearances(), appearanceName);

// The heads-up window is dark in both appearances; what shows through it is the desktop, light or dark.
TEST(HeadsUpContrast, TheCaptionOverALightAndADarkDesktop)
{
    ASSERT_TRUE(DesktopServices::requireDisplay());
    FakeTimers time;
    RecordingHUD hud(time);
    for (const bool recording : {true, false}) {
        hud.setState(recording, !recording);
        for (const QColor behind : {QColor(Qt::white), QColor(Qt::black)}) {
            EXPECT_TRUE(textsReadable(
                &hud,
                QStringLiteral("contrast-hud-%1-%2")
                    .arg(recording ? QLatin1String("recording") : QLatin1String("processing"), behind.name().mid(1)),
                behind));
        }
    }
}

} // namespace
