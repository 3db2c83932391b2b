#include "Platform/NotificationHub.h"
#include "Platform/ServiceAddresses.h"
#include "Platform/SettingsStore.h"
#include "Platform/linux/SecretServiceStore.h"
#include "Preferences/APIConfigurationSheet.h"
#include "Preferences/APIConfigurationView.h"
#include "Preferences/APIServiceCard.h"
#include "Preferences/ContentPanel.h"
#include "Preferences/ContentView.h"
#include "Preferences/Controls/DesignSystem.h"
#include "Preferences/Controls/FoldingContainer.h"
#include "Preferences/Controls/PlainButton.h"
#include "Preferences/Controls/ScaleFadeEffect.h"
#include "Preferences/Controls/ShrinkingLabel.h"
#include "Preferences/Controls/SymbolView.h"
#include "Preferences/PreferencesContext.h"
#include "Services/APIConfigurationManager.h"
#include "Services/APIKeyTester.h"
#include "Services/KeychainManager.h"
#include "support/Appearances.h"
#include "support/DesktopServices.h"
#include "support/FakeDictationController.h"
#include "support/FakeSecretStore.h"
#include "support/FakeTimers.h"
#include "support/LoopbackHttpPeer.h"
#include "support/ManualAnimationDriver.h"
#include "support/StatusesLoaded.h"
#include "support/TemporaryEnvironment.h"
#include "support/TestWait.h"
#include "support/UrlCapture.h"
#include "support/WidgetProbes.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

// The API configuration page, its service cards and the key sheet, as real widgets on the test desktop, with the
// real configuration manager testing keys against loopback DeepL and Anthropic peers and storing them in the test
// desktop's keyring (read back with secret-tool, as any other client of the secret service would).
namespace {

using namespace std::chrono_literals;
using namespace WidgetProbes;
using DesignSystem::Appearance;
using DesignSystem::NamedColor;
using Response = LoopbackHttpPeer::Response;
using Kind = APIConfigurationStatus::Kind;

constexpr int kTimeoutMs = 10000;
const QString kDeepLKey = QStringLiteral("0123abcd-4567-89ef-key:fx");
const QString kOtherDeepLKey = QStringLiteral("fedc-ba98-7654-other:fx");
const QString kAnthropicKey = QStringLiteral("sk-ant-api03-abcdefghijklmnopqrstuvwxyz");

// --- secret-tool, the keyring as other clients see it -------------------------------------------------------------

QStringList attributes(const QString &service)
{
    return {QStringLiteral("user"), QStringLiteral("api-key"), QStringLiteral("server"), service};
}

int secretTool(const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("secret-tool"), arguments);
    if (!process.waitForStarted(5000))
        return -1;
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

std::optional<QByteArray> storedKey(APIService service)
{
    QByteArray output;
    if (secretTool(QStringList{QStringLiteral("lookup")} + attributes(service.rawValue()), &output) != 0)
        return std::nullopt;
    return output;
}

void clearKeyring()
{
    for (const APIService service : APIService::allCases())
        secretTool(QStringList{QStringLiteral("clear")} + attributes(service.rawValue()));
    secretTool({QStringLiteral("clear"), QStringLiteral("user"), QStringLiteral("device-id"), QStringLiteral("server"),
                QStringLiteral("com.quillvane.device.id")});
}

// A size change climbs the nested layouts one per delivery; this lets it reach the window.
void settleLayouts()
{
    for (int level = 0; level < 6; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void click(QWidget *widget)
{
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isEnabled()) << qPrintable(widget->objectName());
    // Pending layouts first: the click goes to whatever is at that place on screen.
    QCoreApplication::processEvents();
    ASSERT_TRUE(widget->isVisible()) << qPrintable(widget->objectName());
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// --- Fixture ------------------------------------------------------------------------------------------------------

class APIConfigurationWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DesktopServices::requireDisplay());
        ASSERT_TRUE(deepL.isListening());
        ASSERT_TRUE(anthropic.isListening());
        deepL.setRoute("GET", "/v2/usage", Response::json(200, "{\"character_count\": 5, \"character_limit\": 9}"));
        anthropic.setRoute("POST", "/v1/messages", Response::json(200, "{\"content\": []}"));
    }

    // The configuration over the given store, and the page showing it in a window like the preferences panel.
    void make(SecretStore &store)
    {
        keychain = std::make_unique<KeychainManager>(store, SettingsStore::standard());
        tester = std::make_unique<APIKeyTester>(network, addresses, APIKeyTester::Timeouts{3s, 3s});
        manager = std::make_unique<APIConfigurationManager>(*keychain, *tester, SettingsStore::standard(), addresses);
        ASSERT_TRUE(statusesLoaded(*manager));
        window = std::make_unique<QWidget>();
        window->setPalette(DesignSystem::palette(Appearance::light));
        auto *layout = new QVBoxLayout(window.get());
        auto *scroll = new QScrollArea(window.get());
        scroll->setWidgetResizable(true);
        page = new APIConfigurationView(*manager, hub, timers);
        scroll->setWidget(page);
        layout->addWidget(scroll);
        window->resize(780, 1000);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    APIServiceCard *card(APIService service) const
    {
        return service == APIService::deepl ? page->deepLCard() : page->anthropicCard();
    }

    APIConfigurationSheet *openSheet(APIService service)
    {
        APIServiceCard *c = card(service);
        click(c->configureButton());
        APIConfigurationSheet *sheet = c->sheet();
        EXPECT_NE(sheet, nullptr);
        if (sheet) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
        }
        return sheet;
    }

    static void type(APIConfigurationSheet *sheet, const QString &key)
    {
        sheet->keyField()->clear();
        sheet->keyField()->setFocus();
        QTest::keyClicks(sheet->keyField(), key);
    }

    static ::testing::AssertionResult waitGone(QPointer<QWidget> widget)
    {
        if (TestWait::sleepUntil(
                [&] {
                    runDeferredDeletes();
                    return widget.isNull();
                },
                kTimeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "still there";
    }

    // The stored key has reached the field (it is read off the main thread).
    static ::testing::AssertionResult waitForField(APIConfigurationSheet *sheet, const QString &text)
    {
        if (TestWait::sleepUntil([&] { return sheet->keyField()->text() == text; }, kTimeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the field holds " << sheet->keyField()->text().size() << " characters";
    }

    ::testing::AssertionResult waitForStatus(APIService service, Kind kind)
    {
        if (TestWait::sleepUntil([&] { return manager->status(service).kind() == kind; }, kTimeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "status " << int(manager->status(service).kind());
    }

    TemporaryEnvironment env;
    LoopbackHttpPeer deepL;
    LoopbackHttpPeer anthropic;
    QNetworkAccessManager network;
    const ServiceAddresses addresses{.deepL = deepL.baseUrl(), .anthropic = anthropic.baseUrl()};
    NotificationHub hub;
    FakeTimers timers;
    // Outlives the manager, whose keyring thread may still be reading it.
    FakeSecretStore fake;
    std::unique_ptr<KeychainManager> keychain;
    std::unique_ptr<APIKeyTester> tester;
    std::unique_ptr<APIConfigurationManager> manager;
    std::unique_ptr<QWidget> window;
    APIConfigurationView *page = nullptr;
};

// The test desktop's keyring.
class APIKeyringTest : public APIConfigurationWindowTest
{
protected:
    void SetUp() override
    {
        APIConfigurationWindowTest::SetUp();
        ASSERT_TRUE(DesktopServices::requireSecretService());
        clearKeyring();
    }
    void TearDown() override
    {
        window.reset();
        manager.reset();
        clearKeyring();
    }

    SecretServiceStore store;
};

// --- The key's shape ----------------------------------------------------------------------------------------------

TEST(APIKeyShape, OnlyKeysOfTheVendorsShapeReachTheTest)
{
    const struct
    {
        APIService service;
        const char *key;
        bool valid;
    } cases[] = {
        {APIService::deepl, "", false},
        {APIService::deepl, "1234567:fx", false}, // 10 characters
        {APIService::deepl, "12345678:fx", true}, // 11
        {APIService::deepl, "12345678901234567890", false},
        {APIService::deepl, "12345678:FX", false},
        {APIService::deepl, "12345678:fx ", false},
        {APIService::deepl, "12345678:fx\n", false},
        {APIService::deepl, "1234\r\n5678:fx", false},
        {APIService::deepl, "1234\t5678:fx", false},
        {APIService::anthropic, "", false},
        {APIService::anthropic, "sk-ant-1234567890123", false}, // 20
        {APIService::anthropic, "sk-ant-12345678901234", true}, // 21
        {APIService::anthropic, "sk-xyz-12345678901234", false},
        {APIService::anthropic, " sk-ant-12345678901234", false},
        {APIService::anthropic, "sk-ant-1234567890\n1234", false},
        {APIService::anthropic, "sk-ant-12345678901234\r", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.service.displayName().toStdString() << " "
                                          << QByteArray(c.key).toPercentEncoding().toStdString());
        EXPECT_EQ(APIConfigurationSheet::isValidKeyFormat(c.service, QString::fromUtf8(c.key)), c.valid);
    }
}

TEST_F(APIConfigurationWindowTest, TheSheetRefusesAKeyOfTheWrongShapeAndNeverShowsTheKey)
{
    make(fake);
    APIConfigurationSheet *sheet = openSheet(APIService::deepl);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->keyField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(sheet->keyField()->text(), QString());
    EXPECT_EQ(sheet->statusRow(), nullptr);
    EXPECT_EQ(sheet->removeButton(), nullptr);
    EXPECT_EQ(sheet->formatWarning(), nullptr);
    EXPECT_FALSE(sheet->testButton()->isEnabled());
    EXPECT_TRUE(sheet->showingInstructions());
    EXPECT_NE(sheet->linkButton(), nullptr);
    EXPECT_EQ(APIConfigurationSheet::instructionSteps(APIService::deepl),
              QStringList{QStringLiteral("Get your free API key at:")});

    type(sheet, QStringLiteral("1234567:fx"));
    EXPECT_NE(sheet->formatWarning(), nullptr);
    EXPECT_FALSE(sheet->testButton()->isEnabled());
    QTest::keyClick(sheet->keyField(), Qt::Key_Home);
    QTest::keyClick(sheet->keyField(), Qt::Key_0);
    EXPECT_EQ(sheet->formatWarning(), nullptr);
    EXPECT_TRUE(sheet->testButton()->isEnabled());
    // Return in the field starts nothing.
    QTest::keyClick(sheet->keyField(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(sheet->isLoading());
    EXPECT_EQ(deepL.requestCount(), 0);
    EXPECT_TRUE(sheet->isVisible());

    // The link opens DeepL's key page and leaves the sheet as it was.
    UrlCapture browser(QStringLiteral("https"));
    click(sheet->linkButton());
    ASSERT_EQ(browser.urls.size(), 1);
    EXPECT_EQ(browser.urls.first().path(), QStringLiteral("/your-account/keys"));
    // The steps fold away and come back.
    click(sheet->disclosureButton());
    EXPECT_FALSE(sheet->showingInstructions());
    EXPECT_EQ(sheet->stepsPanel(), nullptr);
    click(sheet->disclosureButton());
    EXPECT_NE(sheet->stepsPanel(), nullptr);

    QPointer<QWidget> guard(sheet);
    click(sheet->cancelButton());
    EXPECT_TRUE(waitGone(guard));
    EXPECT_FALSE(card(APIService::deepl)->showingConfigSheet());
    EXPECT_TRUE(fake.calls().filter(QStringLiteral("write com.quillvane.api")).isEmpty());
}

TEST_F(APIKeyringTest, AnAcceptedKeyIsStoredInTheKeyringAndTheSheetClosesAfterOneAndAHalfSeconds)
{
    make(store);
    for (const auto &[service, key] :
         {std::pair{APIService(APIService::deepl), kDeepLKey}, {APIService(APIService::anthropic), kAnthropicKey}}) {
        SCOPED_TRACE(service.displayName().toStdString());
        APIConfigurationSheet *sheet = openSheet(service);
        ASSERT_NE(sheet, nullptr);
        type(sheet, key);
        click(sheet->testButton());
        EXPECT_TRUE(sheet->isLoading());
        EXPECT_FALSE(sheet->keyField()->isEnabled());
        EXPECT_EQ(sheet->statusRow(), nullptr);
        EXPECT_EQ(sheet->removeButton(), nullptr);
        ASSERT_TRUE(TestWait::sleepUntil([&] { return !sheet->isLoading(); }, kTimeoutMs));
        EXPECT_EQ(sheet->statusText(), QStringLiteral("Connected ✓"));
        EXPECT_NE(sheet->removeButton(), nullptr);
        EXPECT_EQ(storedKey(service), key.toUtf8());
        EXPECT_EQ(card(service)->statusText(), QStringLiteral("Connected ✓"));
        EXPECT_EQ(card(service)->configureText(), QStringLiteral("Edit"));
        ASSERT_TRUE(TestWait::sleepUntil([&] { return !card(service)->shownMaskedKey().isEmpty(); }, kTimeoutMs));
        EXPECT_EQ(card(service)->shownMaskedKey(), APIConfigurationManager::maskedKey(key));

        QPointer<QWidget> guard(sheet);
        timers.advance(1499ms);
        EXPECT_TRUE(sheet->isVisible());
        timers.advance(1ms);
        EXPECT_TRUE(waitGone(guard));
    }
    EXPECT_EQ(page->liveTranslateState(), QStringLiteral("Enabled"));
    EXPECT_EQ(page->aiEnhancementState(), QStringLiteral("Enabled"));

    // Opened again: the stored key, masked, "Configured ✓" after a reload, and Remove.
    click(page->reloadButton());
    ASSERT_TRUE(waitForStatus(APIService::deepl, Kind::configured));
    APIConfigurationSheet *sheet = openSheet(APIService::deepl);
    ASSERT_TRUE(waitForField(sheet, kDeepLKey));
    EXPECT_EQ(sheet->keyField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(sheet->statusText(), QStringLiteral("Configured ✓"));
    EXPECT_NE(sheet->removeButton(), nullptr);
    EXPECT_TRUE(sheet->testButton()->isEnabled());
}

TEST_F(APIKeyringTest, ARejectedKeyIsReportedAndTheKeyStoredBeforeStays)
{
    make(store);
    ASSERT_TRUE(keychain->saveAPIKey(kOtherDeepLKey, APIService::deepl));
    manager->loadStatuses();
    deepL.setRoute("GET", "/v2/usage", Response::json(403, "{\"message\": \"Forbidden\"}"));

    APIConfigurationSheet *sheet = openSheet(APIService::deepl);
    ASSERT_TRUE(waitForField(sheet, kOtherDeepLKey));
    type(sheet, kDeepLKey);
    click(sheet->testButton());
    ASSERT_TRUE(TestWait::sleepUntil([&] { return !sheet->isLoading(); }, kTimeoutMs));
    EXPECT_EQ(sheet->statusText(), QStringLiteral("Error: Invalid API key"));
    EXPECT_EQ(sheet->removeButton(), nullptr);
    EXPECT_EQ(storedKey(APIService::deepl), kOtherDeepLKey.toUtf8());
    EXPECT_EQ(card(APIService::deepl)->statusText(), QStringLiteral("Error: Invalid API key"));
    EXPECT_TRUE(colorNear(card(APIService::deepl)->statusColor().rgb(),
                          DesignSystem::textColor(NamedColor::red, Appearance::light).rgb(), 6));
    // A failure does not count as configured, even with a key stored.
    EXPECT_EQ(card(APIService::deepl)->configureText(), QStringLiteral("Configure"));
    EXPECT_EQ(page->liveTranslateState(), QStringLiteral("Disabled"));
    // It stays open: no close is pending.
    timers.advance(5s);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->testButton()->isEnabled());

    // The reload turns the failure back into configured while the key is stored.
    click(page->reloadButton());
    ASSERT_TRUE(waitForStatus(APIService::deepl, Kind::configured));
    EXPECT_EQ(page->liveTranslateState(), QStringLiteral("Enabled"));
}

TEST_F(APIKeyringTest, RemoveDeletesTheKeyClosesTheSheetAndTheNextSheetIsEmpty)
{
    ASSERT_TRUE(KeychainManager(store, SettingsStore::standard()).saveAPIKey(kAnthropicKey, APIService::anthropic));
    make(store);
    EXPECT_EQ(card(APIService::anthropic)->statusText(), QStringLiteral("Configured ✓"));
    ASSERT_TRUE(
        TestWait::sleepUntil([&] { return !card(APIService::anthropic)->shownMaskedKey().isEmpty(); }, kTimeoutMs));
    EXPECT_EQ(card(APIService::anthropic)->shownMaskedKey(), QStringLiteral("sk-a***..***wxyz"));

    APIConfigurationSheet *sheet = openSheet(APIService::anthropic);
    EXPECT_EQ(APIConfigurationSheet::instructionSteps(APIService::anthropic).size(), 2);
    EXPECT_EQ(sheet->linkButton(), nullptr);
    ASSERT_TRUE(waitForField(sheet, kAnthropicKey));
    QPointer<QWidget> guard(sheet);
    click(sheet->removeButton());
    EXPECT_TRUE(waitGone(guard));
    EXPECT_EQ(storedKey(APIService::anthropic), std::nullopt);
    EXPECT_EQ(manager->anthropicStatus(), APIConfigurationStatus::notConfigured());
    EXPECT_EQ(card(APIService::anthropic)->statusText(), QStringLiteral("Not configured"));
    EXPECT_EQ(card(APIService::anthropic)->shownMaskedKey(), QString());

    sheet = openSheet(APIService::anthropic);
    ASSERT_NE(sheet, nullptr);
    // Give the keyring read its chance to come back with nothing.
    bool read = false;
    manager->loadStoredKey(APIService::anthropic, [&](std::optional<QString>) { read = true; });
    ASSERT_TRUE(TestWait::sleepUntil([&] { return read; }, kTimeoutMs));
    EXPECT_EQ(sheet->keyField()->text(), QString());
    EXPECT_EQ(sheet->removeButton(), nullptr);
}

TEST_F(APIKeyringTest, ClosingDuringATestLeavesItsOutcomeToTheManagerAndALaterSheetOpen)
{
    make(store);
    Response slow = Response::json(200, "{}");
    slow.delay = 500ms;
    deepL.setRoute("GET", "/v2/usage", slow);

    // Cancel while the test runs: the sheet goes, the test goes on and stores the key.
    APIConfigurationSheet *sheet = openSheet(APIService::deepl);
    type(sheet, kDeepLKey);
    click(sheet->testButton());
    QPointer<QWidget> first(sheet);
    click(sheet->cancelButton());
    EXPECT_TRUE(waitGone(first));
    EXPECT_EQ(card(APIService::deepl)->statusText(), QStringLiteral("Testing connection..."));
    EXPECT_FALSE(card(APIService::deepl)->configureButton()->isEnabled());
    ASSERT_TRUE(waitForStatus(APIService::deepl, Kind::testSuccess));
    EXPECT_EQ(storedKey(APIService::deepl), kDeepLKey.toUtf8());
    EXPECT_TRUE(card(APIService::deepl)->configureButton()->isEnabled());

    // A success whose sheet is cancelled before its close: the close never reaches the next sheet.
    deepL.setRoute("GET", "/v2/usage", Response::json(200, "{}"));
    sheet = openSheet(APIService::deepl);
    ASSERT_TRUE(waitForField(sheet, kDeepLKey));
    click(sheet->testButton());
    ASSERT_TRUE(TestWait::sleepUntil([&] { return !sheet->isLoading(); }, kTimeoutMs));
    ASSERT_EQ(sheet->statusText(), QStringLiteral("Connected ✓"));
    timers.advance(1000ms);
    QPointer<QWidget> second(sheet);
    click(sheet->cancelButton());
    EXPECT_TRUE(waitGone(second));
    APIConfigurationSheet *third = openSheet(APIService::deepl);
    timers.advance(3s);
    EXPECT_TRUE(third->isVisible());
    EXPECT_EQ(card(APIService::deepl)->sheet(), third);
}

TEST_F(APIConfigurationWindowTest, ARefusedRemovalKeepsTheSheetOpenAndSaysSo)
{
    fake.plant(APIService(APIService::deepl).rawValue(), QStringLiteral("api-key"), kDeepLKey.toUtf8());
    make(fake);
    fake.failRemovals = true;
    APIConfigurationSheet *sheet = openSheet(APIService::deepl);
    ASSERT_TRUE(waitForField(sheet, kDeepLKey));
    click(sheet->removeButton());
    ASSERT_TRUE(TestWait::sleepUntil([&] { return !sheet->removeError().isEmpty(); }, kTimeoutMs));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->removeError(), QStringLiteral("The key could not be removed from the system keyring."));
    EXPECT_EQ(manager->deeplStatus(), APIConfigurationStatus::configured());
    EXPECT_EQ(sheet->keyField()->text(), kDeepLKey);
    EXPECT_TRUE(fake.item(APIService(APIService::deepl).rawValue(), QStringLiteral("api-key")).has_value());

    // Once the keyring lets go, the same button works.
    fake.failRemovals = false;
    QPointer<QWidget> guard(sheet);
    click(sheet->removeButton());
    EXPECT_TRUE(waitGone(guard));
    EXPECT_EQ(manager->deeplStatus(), APIConfigurationStatus::notConfigured());
}

// A keyring unlocked after launch: the store read nothing at first, answers late, and the card shows the key.
TEST_F(APIConfigurationWindowTest, TheCardsCatchUpWithAKeyringUnlockedLate)
{
    fake.plant(APIService(APIService::deepl).rawValue(), QStringLiteral("api-key"), kDeepLKey.toUtf8());
    fake.failReads = true;
    make(fake);
    EXPECT_EQ(card(APIService::deepl)->statusText(), QStringLiteral("Not configured"));

    fake.failReads = false;
    std::thread([this] { fake.answerLate(); }).join();
    EXPECT_TRUE(TestWait::sleepUntil(
        [&] { return card(APIService::deepl)->statusText() == QStringLiteral("Configured ✓"); }, kTimeoutMs));
    EXPECT_TRUE(TestWait::sleepUntil([&] { return !card(APIService::deepl)->shownMaskedKey().isEmpty(); }, kTimeoutMs));
    EXPECT_EQ(card(APIService::anthropic)->statusText(), QStringLiteral("Not configured"));
}

TEST_F(APIConfigurationWindowTest, ThePageShowsEachStatusOnTheCardsAndTheFeatureRows)
{
    make(fake);
    EXPECT_EQ(page->liveTranslateState(), QStringLiteral("Disabled"));
    EXPECT_EQ(page->aiEnhancementState(), QStringLiteral("Disabled"));
    const struct
    {
        APIConfigurationStatus status;
        const char *text;
        const char *symbol;
        std::optional<NamedColor> color;
        const char *feature;
        const char *button;
    } cases[] = {
        {APIConfigurationStatus::notConfigured(), "Not configured", "exclamationmark.circle", std::nullopt, "Disabled",
         "Configure"},
        {APIConfigurationStatus::configured(), "Configured ✓", "checkmark.circle", NamedColor::green, "Enabled",
         "Edit"},
        {APIConfigurationStatus::testing(), "Testing connection...", "clock.circle", NamedColor::blue, "Disabled",
         "Configure"},
        {APIConfigurationStatus::testSuccess(), "Connected ✓", "checkmark.circle.fill", NamedColor::green, "Enabled",
         "Edit"},
        {APIConfigurationStatus::testFailure(QStringLiteral("Invalid API key")), "Error: Invalid API key",
         "xmark.circle.fill", NamedColor::red, "Disabled", "Configure"},
        // A key the locked keyring keeps: not a missing one, and the card says how to get at it.
        {APIConfigurationStatus::keyringLocked(), "Keyring locked: press Reload to unlock", "exclamationmark.triangle",
         NamedColor::orange, "Keyring locked", "Configure"},
    };
    for (const APIService service : APIService::allCases()) {
        for (const auto &c : cases) {
            SCOPED_TRACE(::testing::Message() << service.displayName().toStdString() << " " << c.text);
            manager->setStatus(c.status, service);
            APIServiceCard *shown = card(service);
            EXPECT_EQ(shown->statusText(), QString::fromUtf8(c.text));
            EXPECT_EQ(shown->statusSymbol(), QString::fromLatin1(c.symbol));
            const QColor expected = c.color ? DesignSystem::textColor(*c.color, Appearance::light)
                                            : DesignSystem::secondaryLabel(window->palette());
            EXPECT_TRUE(colorNear(shown->statusColor().rgb(), expected.rgb(), 6));
            EXPECT_EQ(shown->configureText(), QString::fromLatin1(c.button));
            EXPECT_EQ(shown->configureButton()->isEnabled(), c.status.kind() != Kind::testing);
            EXPECT_EQ(service == APIService::deepl ? page->liveTranslateState() : page->aiEnhancementState(),
                      QString::fromLatin1(c.feature));
        }
        manager->setStatus(APIConfigurationStatus::notConfigured(), service);
    }
    // The keyring notice says where keys really are.
    auto *notice = page->findChild<QLabel *>(QStringLiteral("keychainNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->text().contains(QStringLiteral("system keyring")));
    EXPECT_FALSE(notice->text().contains(QStringLiteral("Mac")));
}

TEST_F(APIConfigurationWindowTest, TheQuotaAlertsNotificationsOpenTheDeepLSheetOnlyWhileThePageIsShown)
{
    make(fake);
    hub.postOpenDeepLConfigSheet();
    ASSERT_TRUE(TestWait::sleepUntil([&] { return card(APIService::deepl)->showingConfigSheet(); }, kTimeoutMs));
    EXPECT_FALSE(card(APIService::anthropic)->showingConfigSheet());
    // Again while it is open: still one sheet.
    APIConfigurationSheet *sheet = card(APIService::deepl)->sheet();
    hub.postOpenDeepLConfigSheet();
    QCoreApplication::processEvents();
    EXPECT_EQ(card(APIService::deepl)->sheet(), sheet);
    QPointer<QWidget> guard(sheet);
    click(sheet->cancelButton());
    ASSERT_TRUE(waitGone(guard));

    window->hide();
    hub.postOpenDeepLConfigSheet();
    QCoreApplication::processEvents();
    EXPECT_FALSE(card(APIService::deepl)->showingConfigSheet());
}

TEST_F(APIConfigurationWindowTest, TheWindowSwitchesToAPIConfigAndOpensTheDeepLSheet)
{
    keychain = std::make_unique<KeychainManager>(fake, SettingsStore::standard());
    tester = std::make_unique<APIKeyTester>(network, addresses);
    manager = std::make_unique<APIConfigurationManager>(*keychain, *tester, SettingsStore::standard(), addresses);
    SettingsStore::standard().setValue(SettingsKeys::hasConfiguredShortcut, true);
    FakeDictationController controller;
    PreferencesContext context{*controller.manager, SettingsStore::standard(), hub, timers};
    context.apiConfiguration = manager.get();
    ContentView view(context);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // Posted from another section, as the translation service does: first the switch, then the sheet.
    hub.postSwitchToAPIConfigTab();
    QCoreApplication::processEvents();
    ASSERT_EQ(view.selectedSection(), NavigationSection::apiConfig);
    auto *apiPage = qobject_cast<APIConfigurationView *>(view.panel()->sectionView());
    ASSERT_NE(apiPage, nullptr);
    hub.postOpenDeepLConfigSheet();
    ASSERT_TRUE(TestWait::sleepUntil([&] { return apiPage->deepLCard()->showingConfigSheet(); }, kTimeoutMs));
    APIConfigurationSheet *sheet = apiPage->deepLCard()->sheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->parentWidget()->window(), &view);
    EXPECT_TRUE(saveScreenshot(&view, QStringLiteral("preferences-api-config-deepl-sheet-over-window")));
}

// --- Animations -------------------------------------------------------------------------------------------------

TEST_F(APIConfigurationWindowTest, TheStepsFoldAwayAndUnfoldOverThreeTenthsOfASecond)
{
    ManualAnimationDriver clock;
    make(fake);
    APIConfigurationSheet *sheet = openSheet(APIService::deepl);
    ASSERT_NE(sheet, nullptr);
    FoldingContainer *holder = sheet->stepsHolder();
    QPointer<QWidget> steps = sheet->stepsPanel();
    ASSERT_NE(steps, nullptr);
    const int full = holder->height();
    EXPECT_EQ(full, holder->contentHeight(holder->width()));
    EXPECT_GT(full, 0);
    const auto chevron = [&] { return sheet->disclosureButton()->findChildren<SymbolView *>().last()->name(); };

    click(sheet->disclosureButton());
    EXPECT_EQ(chevron(), QStringLiteral("chevron.right"));
    EXPECT_EQ(sheet->stepsPanel(), nullptr);
    clock.advance(150ms);
    settleLayouts();
    EXPECT_NEAR(holder->height(), full / 2.0, 2); // halfway on the ease-in-out curve
    EXPECT_FALSE(steps.isNull());                 // cut off, not squeezed
    EXPECT_EQ(steps->height(), full);
    clock.advance(150ms);
    settleLayouts();
    EXPECT_EQ(holder->height(), 0);
    EXPECT_TRUE(steps.isNull());
    EXPECT_EQ(sheet->linkButton(), nullptr);
    clock.advance(0ms);
    EXPECT_FALSE(clock.isRunning());

    // A new panel unfolds to its whole height, nothing of it cut.
    click(sheet->disclosureButton());
    EXPECT_EQ(chevron(), QStringLiteral("chevron.down"));
    ASSERT_NE(sheet->stepsPanel(), nullptr);
    clock.advance(300ms);
    settleLayouts();
    EXPECT_EQ(holder->height(), holder->contentHeight(holder->width()));
    EXPECT_NE(sheet->linkButton(), nullptr);
    EXPECT_TRUE(labelsFit(sheet));

    // Turned back halfway, it unfolds again from where it was, with the same panel.
    QPointer<QWidget> panel = sheet->stepsPanel();
    click(sheet->disclosureButton());
    clock.advance(100ms);
    click(sheet->disclosureButton());
    clock.advance(300ms);
    settleLayouts();
    EXPECT_EQ(sheet->stepsPanel(), panel.data());
    EXPECT_EQ(holder->height(), holder->contentHeight(holder->width()));
    clock.advance(0ms);
    EXPECT_FALSE(clock.isRunning());
}

TEST_F(APIConfigurationWindowTest, TheStatusRowGrowsInAsItFadesInAndShrinksAwayAsItFadesOut)
{
    ManualAnimationDriver clock;
    make(fake);
    APIConfigurationSheet *sheet = openSheet(APIService::anthropic);
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->statusRow(), nullptr);

    manager->setStatus(APIConfigurationStatus::configured(), APIService::anthropic);
    QPointer<QWidget> row = sheet->statusRow();
    ASSERT_NE(row, nullptr);
    auto *effect = qobject_cast<ScaleFadeEffect *>(row->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    clock.advance(0ms);
    EXPECT_DOUBLE_EQ(effect->currentScale(), 0.95);
    EXPECT_DOUBLE_EQ(effect->progress(), 0.0);
    clock.advance(150ms);
    EXPECT_NEAR(effect->currentScale(), 0.975, 0.001);
    EXPECT_NEAR(effect->progress(), 0.5, 0.001);
    clock.advance(150ms);
    EXPECT_DOUBLE_EQ(effect->currentScale(), 1.0);
    EXPECT_DOUBLE_EQ(effect->progress(), 1.0);
    EXPECT_EQ(sheet->statusText(), QStringLiteral("Configured ✓"));

    // A new status changes the same row; its colour moves to the new one.
    manager->setStatus(APIConfigurationStatus::testFailure(QStringLiteral("Invalid API key")), APIService::anthropic);
    EXPECT_EQ(sheet->statusRow(), row.data());
    EXPECT_EQ(sheet->statusText(), QStringLiteral("Error: Invalid API key"));
    clock.advance(300ms);
    const QLabel *text = row->findChild<QLabel *>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(colorNear(text->palette().color(QPalette::WindowText).rgb(),
                          DesignSystem::textColor(NamedColor::red, Appearance::light).rgb(), 6));

    // Taken out: gone from the sheet at once, drawn while it fades, then destroyed.
    manager->setStatus(APIConfigurationStatus::notConfigured(), APIService::anthropic);
    EXPECT_EQ(sheet->statusRow(), nullptr);
    EXPECT_EQ(sheet->statusText(), QString());
    clock.advance(150ms);
    runDeferredDeletes();
    ASSERT_FALSE(row.isNull());
    EXPECT_TRUE(effect->isLeaving());
    EXPECT_NEAR(effect->progress(), 0.5, 0.001);
    clock.advance(150ms);
    runDeferredDeletes();
    EXPECT_TRUE(row.isNull());
    clock.advance(0ms);
    EXPECT_FALSE(clock.isRunning());
}

TEST(ShrinkingLabelTest, ANarrowRoomShrinksTheTextTo85PercentThenShortensItsMiddle)
{
    ShrinkingLabel label(DesignSystem::monospacedSystemFont(12), QPalette::WindowText, 0.85);
    label.setText(QStringLiteral("sk-a***..***wxyz"));
    const int full = label.sizeHint().width();
    const struct
    {
        const char *name;
        double room; // share of the full width
        double scale;
        bool whole;
    } cases[] = {
        {"wider", 1.5, 1.0, true},          {"exact", 1.0, 1.0, true},      {"a little narrow", 0.9, 0.9, true},
        {"at the limit", 0.85, 0.85, true}, {"narrower", 0.5, 0.85, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        label.resize(int(std::round(full * c.room)), label.sizeHint().height());
        EXPECT_NEAR(label.shownScale(), c.scale, 0.02);
        if (c.whole) {
            EXPECT_EQ(label.shownText(), label.text());
        } else {
            const QString shown = label.shownText();
            EXPECT_TRUE(shown.startsWith(QStringLiteral("sk-"))) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(QStringLiteral("xyz"))) << shown.toStdString();
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
            EXPECT_LE(QFontMetricsF(label.font()).horizontalAdvance(shown) * c.scale, label.width() + 0.5);
        }
    }
}

TEST_F(APIConfigurationWindowTest, ANarrowCardKeepsTheStatusWholeAndShrinksTheMaskedKey)
{
    fake.plant(APIService(APIService::anthropic).rawValue(), QStringLiteral("api-key"), kAnthropicKey.toUtf8());
    make(fake);
    APIServiceCard *shown = card(APIService::anthropic);
    ASSERT_TRUE(TestWait::sleepUntil([&] { return !shown->shownMaskedKey().isEmpty(); }, kTimeoutMs));
    EXPECT_DOUBLE_EQ(shown->maskedKeyLabel()->shownScale(), 1.0);
    EXPECT_EQ(shown->maskedKeyLabel()->shownText(), QStringLiteral("sk-a***..***wxyz"));

    // Narrower than the row's wish: the spacer gives way first, then the key, never the status.
    APIServiceCard narrow(APIService::anthropic, *manager, hub, timers);
    narrow.setPalette(DesignSystem::palette(Appearance::light));
    const int width = narrow.sizeHint().width() - 60;
    narrow.resize(width, narrow.heightForWidth(width));
    narrow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&narrow));
    ASSERT_TRUE(TestWait::sleepUntil([&] { return !narrow.shownMaskedKey().isEmpty(); }, kTimeoutMs));
    QCoreApplication::processEvents();
    ShrinkingLabel *key = narrow.maskedKeyLabel();
    EXPECT_LT(key->shownScale(), 1.0);
    EXPECT_GE(key->shownScale(), 0.85);
    EXPECT_EQ(key->height(), key->sizeHint().height()); // one line
    EXPECT_TRUE(labelsFit(&narrow));
    EXPECT_TRUE(saveScreenshot(&narrow, QStringLiteral("preferences-api-card-narrow-masked-key")));
}

// --- Screenshots --------------------------------------------------------------------------------------------------

class APIConfigurationScreenshots : public APIConfigurationWindowTest,
                                    public ::testing::WithParamInterface<AppearanceCase>
{
};

TEST_P(APIConfigurationScreenshots, ThePageAndTheSheetInEachState)
{
    ManualAnimationDriver clock;
    fake.plant(APIService(APIService::anthropic).rawValue(), QStringLiteral("api-key"), kAnthropicKey.toUtf8());
    make(fake);
    const QString appearance = QString::fromLatin1(GetParam().name);
    window->setPalette(DesignSystem::palette(GetParam().appearance));
    ASSERT_TRUE(
        TestWait::sleepUntil([&] { return !card(APIService::anthropic)->shownMaskedKey().isEmpty(); }, kTimeoutMs));
    EXPECT_TRUE(saveScreenshot(window.get(), QStringLiteral("preferences-api-config-page-%1").arg(appearance)));
    EXPECT_TRUE(labelsFit(window.get()));

    Response stall = Response::stalled();
    deepL.setRoute("GET", "/v2/usage", stall);
    APIConfigurationSheet *sheet = openSheet(APIService::deepl);
    ASSERT_NE(sheet, nullptr);
    const auto shoot = [&](const char *state) {
        // At rest: rows that came or went have finished their transitions.
        clock.advance(300ms);
        runDeferredDeletes();
        QCoreApplication::processEvents();
        EXPECT_TRUE(saveScreenshot(
            sheet, QStringLiteral("preferences-api-sheet-%1-%2").arg(QString::fromLatin1(state), appearance)));
        EXPECT_TRUE(labelsFit(sheet)) << state;
    };
    shoot("empty");
    type(sheet, QStringLiteral("not-a-key"));
    shoot("invalid-format");
    type(sheet, kDeepLKey);
    click(sheet->testButton());
    shoot("testing");
    ASSERT_TRUE(TestWait::sleepUntil([&] { return !sheet->isLoading(); }, kTimeoutMs));
    shoot("error");
    manager->setStatus(APIConfigurationStatus::testSuccess(), APIService::deepl);
    shoot("connected");
    QPointer<QWidget> guard(sheet);
    click(sheet->cancelButton());
    ASSERT_TRUE(waitGone(guard));

    sheet = openSheet(APIService::anthropic);
    ASSERT_TRUE(waitForField(sheet, kAnthropicKey));
    shoot("anthropic-configured");
}

INSTANTIATE_TEST_SUITE_P(Appearances, APIConfigurationScreenshots, bothAppearances(), appearanceName);

} // namespace
