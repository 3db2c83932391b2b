/*
 * Drives the General preferences section in a real window on the test display: its three engine
 * cards with their download, cancel and failure states, the rating marks, hover scaling, and the
 * dashboard's stat cards. Most tests build the section over a fake dictation controller, fake
 * device statistics and fake model downloads, then click the cards and read back their status and
 * the engine the controller's manager holds. ManualAnimationDriver moves animation time in exact
 * steps, so fades, fills and scales are read at known moments. The download fixture swaps the fake
 * downloads for a real download manager behind an adapter, fed by a whisper.cpp transcriber that
 * fetches a generated model from a loopback HTTP peer, with FakeTimers supplying the manager's
 * ticks and clock. Screenshots and label-fit checks run only after layouts have settled.
 */
#include "Platform/NotificationHub.h"
#include "Platform/SettingsStore.h"
#include "Preferences/Controls/ActivityIndicator.h"
#include "Preferences/Controls/DesignSystem.h"
#include "Preferences/Controls/StyledLabel.h"
#include "Preferences/Controls/SymbolView.h"
#include "Preferences/DashboardViewFullWidth.h"
#include "Preferences/DownloadProgressBar.h"
#include "Preferences/EngineSelectionCard.h"
#include "Preferences/GeneralSectionFullWidth.h"
#include "Preferences/ModelDownloadsAdapter.h"
#include "Preferences/RatingView.h"
#include "Preferences/StatCardFullWidth.h"
#include "Recognition/ModelCatalogue.h"
#include "Recognition/ModelDownloadManager.h"
#include "Recognition/WhisperCppTranscriber.h"
#include "Services/StatsManager.h"
#include "support/DesktopServices.h"
#include "support/FakeDeviceStats.h"
#include "support/FakeDictationController.h"
#include "support/FakeModelDownloads.h"
#include "support/FakeTimers.h"
#include "support/LoopbackHttpPeer.h"
#include "support/ManualAnimationDriver.h"
#include "support/ModelGenerator.h"
#include "support/TemporaryEnvironment.h"
#include "support/TestWait.h"
#include "support/WidgetProbes.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace std::chrono_literals;
using Status = EngineSelectionCard::Status;

// Upper bound for each poll on a state that the download manager publishes on a later turn of the
// event loop.
constexpr int kTimeoutMs = 5000;
// Catalogue identifiers as QStrings; the first test pins the section's card order as parakeet,
// large, small.
const QString kParakeet = QString::fromLatin1(ModelCatalogue::kParakeetIdentifier);
const QString kLarge = QString::fromLatin1(ModelCatalogue::kWhisperLargeIdentifier);
const QString kSmall = QString::fromLatin1(ModelCatalogue::kWhisperSmallIdentifier);

class GeneralSectionTest : public ::testing::Test
{
protected:
    // Every test here needs a display: without one the assertion stops the test before any widget
    // is built.
    void SetUp() override { ASSERT_TRUE(DesktopServices::requireDisplay()); }

    // Defaults to the fake downloads; the download fixture passes its real adapter through the
    // other overload.
    void makeSection() { makeSection(downloads); }

    void makeSection(ModelDownloads &shown)
    {
        // The section is given the controller's manager, the stats and the downloads object it
        // shows; section is declared after them, so it is destroyed first and never outlives them.
        section = std::make_unique<GeneralSectionFullWidth>(*controller.manager, &statistics.stats, &shown);
        // A fixed light palette, so pixel and colour checks compare against the light-appearance
        // colours.
        section->setPalette(DesignSystem::palette(DesignSystem::Appearance::light));
        fitSection();
        section->show();
        // Waiting until the window is exposed lets visibility checks and screenshots see a mapped
        // window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(section.get()));
    }

    // As wide as in the window, as high as its content is now (the scroll area of the window lets it grow).
    void fitSection()
    {
        // heightForWidth returns a negative value when the widget has no height-for-width; then
        // the size hint's height is used, so the height is never zero or negative.
        const int height = section->heightForWidth(900);
        section->resize(900, height > 0 ? height : section->sizeHint().height());
    }

    EngineSelectionCard *card(const QString &model) const
    {
        // Cards carry the object name "engineCard." followed by the model identifier; nullptr when
        // no card has that name.
        return section->findChild<EngineSelectionCard *>(QStringLiteral("engineCard.") + model);
    }

    static void clickCard(EngineSelectionCard *card)
    {
        // On the card, left of its texts' end: not on a button.
        QTest::mouseClick(card, Qt::LeftButton, {}, (card->cardRect().topLeft() + QPointF(20, 20)).toPoint());
    }

    // Lists each card's status as its enum number, in the order the cards are given.
    static QStringList statuses(const QList<EngineSelectionCard *> &cards)
    {
        QStringList out;
        for (const EngineSelectionCard *c : cards)
            out << QString::number(int(c->status()));
        return out;
    }

    // Holds the test's settings and files in a temporary root; the download fixture builds its
    // models folder under env.root().
    TemporaryEnvironment env;
    FakeDictationController controller;
    FakeDeviceStats statistics;
    FakeModelDownloads downloads;
    std::unique_ptr<GeneralSectionFullWidth> section;
};

// Clicking the bodies of cards whose models are missing must neither change the engine nor write
// the setting nor start a download.
TEST_F(GeneralSectionTest, WithoutModelsNoCardCanBeChosenAndNothingIsStored)
{
    makeSection();
    const QList<EngineSelectionCard *> cards = section->engineCards();
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards[0]->modelIdentifier(), kParakeet);
    EXPECT_EQ(cards[1]->modelIdentifier(), kLarge);
    EXPECT_EQ(cards[2]->modelIdentifier(), kSmall);
    for (EngineSelectionCard *c : cards) {
        EXPECT_EQ(c->status(), Status::download);
        EXPECT_TRUE(c->downloadButton()->isVisible());
    }
    // The engine of a first launch is drawn selected, without a check mark.
    EXPECT_TRUE(cards[0]->isSelected());
    EXPECT_FALSE(cards[0]->findChild<SymbolView *>(QStringLiteral("selectedMark"))->isVisible());

    // clickCard hits the card body, not its Download button, so downloads.started stays empty.
    for (EngineSelectionCard *c : cards)
        clickCard(c);
    // Lets any queued reaction to the clicks run before the engine and the stored setting are
    // read.
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.manager->selectedEngine(), TranscriptionEngine::parakeetV3);
    EXPECT_FALSE(SettingsStore::standard().contains(SettingsKeys::selectedEngine));
    EXPECT_TRUE(downloads.started.isEmpty());
}

TEST_F(GeneralSectionTest, AModelOnDiskLetsItsCardChooseAndStoreTheEngine)
{
    ManualAnimationDriver clock;
    // The fake reports the small model as already on disk, so its card opens as Downloaded, not
    // Download.
    downloads.downloaded.insert(kSmall);
    makeSection();
    EngineSelectionCard *small = card(kSmall);
    EngineSelectionCard *fast = card(kParakeet);
    EXPECT_EQ(small->status(), Status::downloaded);

    clickCard(small);
    EXPECT_EQ(controller.manager->selectedEngine(), TranscriptionEngine::whisperCppSmall);
    // The stored value is the engine's name as a string, read back by key.
    EXPECT_EQ(SettingsStore::standard().string(QStringLiteral("selectedEngine")), QStringLiteral("whisperCppSmall"));
    EXPECT_EQ(small->status(), Status::selected);
    EXPECT_FALSE(fast->isSelected());
    EXPECT_EQ(fast->status(), Status::download);
    // Ten 50 ms steps move the animation clock 500 ms, so the screenshot shows the colours the
    // selection animates to.
    for (int i = 0; i < 10; ++i)
        clock.advance(50ms);

    // The blue outline and tint moved to the chosen card.
    QImage shot;
    ASSERT_TRUE(WidgetProbes::saveScreenshot(section.get(), QStringLiteral("general-engine-selected"), &shot));
    // The screenshot is in device pixels, so a logical point is scaled by the ratio: at 2.0, a
    // point at x 10 reads image pixel 20.
    const qreal dpr = shot.devicePixelRatio();
    const QPointF edge = small->cardRect().center();
    const QPoint outline =
        (small->mapTo(section.get(), QPointF(small->cardRect().left() + 1, edge.y())) * dpr).toPoint();
    EXPECT_TRUE(WidgetProbes::colorNear(shot.pixel(outline),
                                        DesignSystem::color(DesignSystem::NamedColor::blue, section.get()).rgb(), 80));
    EXPECT_EQ(small->fillColor(), DesignSystem::Colors::selectionBackground(DesignSystem::Appearance::light));
    // The card that lost the selection has a fully transparent outline.
    EXPECT_EQ(fast->outlineColor().alpha(), 0);
    EXPECT_TRUE(WidgetProbes::labelsFit(section.get()));

    // Chosen again, as at a relaunch.
    section.reset();
    controller.recreate();
    makeSection();
    EXPECT_TRUE(card(kSmall)->isSelected());
    // The stored setting alone brings the selection back after recreation.
    EXPECT_EQ(card(kSmall)->status(), Status::selected);
}

TEST_F(GeneralSectionTest, DownloadTurnsIntoCancelWithProgressAndCancelBringsDownloadBack)
{
    ManualAnimationDriver clock;
    makeSection();
    EngineSelectionCard *large = card(kLarge);
    // Clicking the Download button, unlike the card body, asks the downloads object to start.
    QTest::mouseClick(large->downloadButton(), Qt::LeftButton);
    EXPECT_EQ(downloads.started, QStringList{kLarge});
    EXPECT_EQ(large->status(), Status::download); // the manager publishes on its next turn
    // Polls for up to kTimeoutMs until the downloading state has been published.
    ASSERT_TRUE(TestWait::sleepUntil([&] { return large->status() == Status::downloading; }, kTimeoutMs));
    EXPECT_EQ(controller.manager->selectedEngine(), TranscriptionEngine::parakeetV3);
    ASSERT_NE(large->progressBar(), nullptr);
    EXPECT_TRUE(large->isProgressBarShown());
    EXPECT_TRUE(large->cancelButton()->isVisible());
    EXPECT_TRUE(large->activityIndicator()->isSpinning());
    // At zero progress the bar shows 0% and no time estimate.
    EXPECT_EQ(large->progressBar()->percentageText(), QStringLiteral("0%"));
    EXPECT_EQ(large->progressBar()->timeRemainingText(), QString());

    // Progress 0.03 with a time-left text of 48s is pushed through the fake, and the bar's labels
    // follow at once.
    downloads.setProgress(kLarge, 0.03, QStringLiteral("48s"));
    EXPECT_EQ(large->progressBar()->percentageText(), QStringLiteral("3%"));
    EXPECT_EQ(large->progressBar()->timeRemainingText(), QStringLiteral("48s"));
    clock.advance(300ms);
    // The fill animates: after 300 ms it spans 3% of the track, e.g. 6 px of a 200 px track.
    EXPECT_NEAR(large->progressBar()->fillWidth(), 0.03 * large->progressBar()->trackRect().width(), 0.01);
    QCoreApplication::processEvents();
    EXPECT_TRUE(WidgetProbes::saveScreenshot(large, QStringLiteral("engine-card-downloading")));
    EXPECT_TRUE(WidgetProbes::labelsFit(large));

    // A QPointer turns null when the bar is deleted, so the test can watch the bar go without
    // touching freed memory.
    QPointer<DownloadProgressBar> bar = large->progressBar();
    QTest::mouseClick(large->cancelButton(), Qt::LeftButton);
    // Cancel goes to the downloads object for that model only.
    EXPECT_EQ(downloads.cancelled, QStringList{kLarge});
    ASSERT_TRUE(TestWait::sleepUntil([&] { return large->status() == Status::download; }, kTimeoutMs));
    // The bar fades out over 0.2 s, then goes.
    EXPECT_FALSE(large->isProgressBarShown());
    clock.advance(100ms);
    EXPECT_FALSE(bar.isNull());
    clock.advance(100ms);
    // Deletion follows the fade: present after 100 ms, gone after 200 ms.
    EXPECT_TRUE(bar.isNull());
    EXPECT_FALSE(large->activityIndicator()->isSpinning());
    EXPECT_TRUE(large->downloadButton()->isVisible());
    EXPECT_EQ(controller.manager->selectedEngine(), TranscriptionEngine::parakeetV3);

    // Finished while its engine is not the selected one: "Downloaded", no bar.
    downloads.markDownloaded(kLarge);
    EXPECT_EQ(large->status(), Status::downloaded);
    EXPECT_EQ(large->progressBar(), nullptr);
}

// The real download manager, and the whisper.cpp engine answering its request from a loopback model host.
class GeneralSectionDownloadTest : public GeneralSectionTest
{
protected:
    // The base SetUp runs first so the display check still guards these tests.
    void SetUp() override
    {
        GeneralSectionTest::SetUp();
        // The loopback peer must be listening before its base URL is handed to the transcriber
        // below.
        ASSERT_TRUE(peer.isListening()) << peer.errorString().toStdString();
        // A generated micro model stands in for the published file; its size and digest are pinned for the test.
        const QString generated = env.root() + "/generated.bin";
        // The generated model is read back into memory; its bytes are both what the peer serves
        // and what size and digest are computed from.
        ASSERT_TRUE(ModelGenerator::writeWhisperModel(generated, ModelGenerator::WhisperModelShape::micro(), 1));
        QFile file(generated);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        model = file.readAll();

        ModelDownloadManager::Options managerOptions;
        managerOptions.modelsFolder = modelsFolder;
        managerOptions.notifications = &hub;
        managerOptions.timers = &timers;
        // The manager reads time from the fake timers, so its elapsed time and estimates move only
        // when timers.advance is called.
        managerOptions.clock = [this] { return timers.now(); };
        manager = std::make_unique<ModelDownloadManager>(managerOptions);
        adapter = std::make_unique<ModelDownloadsAdapter>(*manager);

        WhisperCppTranscriber::Options options;
        options.modelsDirectory = modelsFolder + "/" + ModelCatalogue::folderName(ModelEngine::whisperCpp);
        options.modelHost = peer.baseUrl();
        ModelFile small = *ModelCatalogue::find(kSmall);
        // The small model's catalogue entry is given the generated file's size and SHA-1 hex
        // digest, and it is the only model offered to the transcriber, so a served file is checked
        // against these values.
        small.size = model.size();
        small.digest =
            FileDigest{QCryptographicHash::Sha1, QCryptographicHash::hash(model, QCryptographicHash::Sha1).toHex()};
        options.models = {small};
        // The transcriber reports its download to the manager, which the adapter shows to the
        // section.
        options.reporter = manager.get();
        options.notifications = &hub;
        whisperCpp = std::make_unique<WhisperCppTranscriber>(options);
    }

    void TearDown() override
    {
        // Teardown runs from the section down: section is a base member that would otherwise
        // outlive the adapter it holds; the transcriber goes before the manager it reports to, and
        // the adapter before the manager it wraps.
        section.reset();
        whisperCpp.reset();
        adapter.reset();
        manager.reset();
    }

    LoopbackHttpPeer peer;
    NotificationHub hub;
    FakeTimers timers; // the manager's progress ticks, and its clock
    // Safe to initialise from env here because base-class members are built before this class's
    // members.
    const QString modelsFolder = env.root() + "/Models";
    QByteArray model;
    std::unique_ptr<ModelDownloadManager> manager;
    std::unique_ptr<ModelDownloadsAdapter> adapter;
    std::unique_ptr<WhisperCppTranscriber> whisperCpp;
};

TEST_F(GeneralSectionDownloadTest, DownloadShowsTheManagersProgressAndTimeLeftAndCancelBringsDownloadBack)
{
    // Half the file at once, the rest a while later: the transfer is under way while the card is looked at.
    LoopbackHttpPeer::Response slow = LoopbackHttpPeer::Response::text(200, model, "application/octet-stream");
    // Two chunks: for a 1000-byte model, 501 bytes at once and the remaining 499 after 1.5 s.
    slow.chunkSize = model.size() / 2 + 1;
    slow.chunkInterval = 1500ms;
    peer.setRoute("GET", "/ggerganov/whisper.cpp/resolve/main/ggml-small.bin", slow);

    ManualAnimationDriver clock;
    // The section shows the real adapter instead of the fake downloads.
    makeSection(*adapter);
    EngineSelectionCard *small = card(kSmall);
    ASSERT_EQ(small->status(), Status::download);
    QTest::mouseClick(small->downloadButton(), Qt::LeftButton);
    ASSERT_TRUE(TestWait::sleepUntil([&] { return small->status() == Status::downloading; }, kTimeoutMs));
    // The request has reached the peer, so the transfer is under way before fake time moves.
    ASSERT_TRUE(peer.waitForRequests(1));
    EXPECT_TRUE(small->cancelButton()->isVisible());
    ASSERT_NE(small->progressBar(), nullptr);
    EXPECT_EQ(small->progressBar()->percentageText(), QStringLiteral("0%"));
    EXPECT_EQ(small->progressBar()->timeRemainingText(), QString()); // no progress yet, no estimate

    // Four of the small model's estimated 25 s: 1.5 / 25 a second while below 30 %.
    timers.advance(4s);
    // value_or(-1) makes a missing progress fail the comparison; 4 × 1.5 / 25 = 0.24.
    EXPECT_NEAR(manager->progress(kSmall).value_or(-1), 4 * 1.5 / 25, 1e-9);
    EXPECT_EQ(small->progressBar()->percentageText(), QStringLiteral("24%"));
    // 24% shown; time left is the 25 s estimate less the 4 s elapsed, i.e. 21s.
    EXPECT_EQ(small->progressBar()->timeRemainingText(), QStringLiteral("21s"));
    clock.advance(300ms);
    // The card's new height climbs one layout per delivery: the card's, the engine block's, the section's.
    for (int level = 0; level < 3; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    fitSection();
    QCoreApplication::processEvents();
    EXPECT_TRUE(WidgetProbes::saveScreenshot(small, QStringLiteral("engine-card-downloading-from-model-host")));
    EXPECT_TRUE(WidgetProbes::labelsFit(small));

    QTest::mouseClick(small->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(TestWait::sleepUntil([&] { return small->status() == Status::download; }, kTimeoutMs));
    EXPECT_TRUE(small->downloadButton()->isVisible());
    // Cancel clears both the manager's progress and its estimate for the model.
    EXPECT_FALSE(manager->progress(kSmall).has_value());
    EXPECT_EQ(manager->estimatedTimeRemaining(kSmall), std::nullopt);
    // The bar's 200 ms fade ends and the bar is removed.
    clock.advance(200ms);
    EXPECT_EQ(small->progressBar(), nullptr);
    // No more ticks move anything.
    timers.advance(5s);
    EXPECT_EQ(small->status(), Status::download);
    // After cancel the manager leaves no fake timer running, so 5 s of ticks changes nothing.
    EXPECT_EQ(timers.runningTimers(), 0);

    // Cancel stopped the transfer: its partial file is gone, and "Download" starts a new one, whose verified file
    // lets the card offer the engine.
    ASSERT_TRUE(TestWait::sleepUntil([&] { return QDir(modelsFolder + "/whisper-cpp").isEmpty(); }, kTimeoutMs));
    EXPECT_EQ(small->status(), Status::download);
    // This route sends the whole file in one response, so the second download can finish.
    peer.setRoute("GET", "/ggerganov/whisper.cpp/resolve/main/ggml-small.bin",
                  LoopbackHttpPeer::Response::text(200, model, "application/octet-stream"));
    QTest::mouseClick(small->downloadButton(), Qt::LeftButton);
    // A second request reaching the peer proves Download started a new transfer.
    ASSERT_TRUE(peer.waitForRequests(2));
    ASSERT_TRUE(TestWait::sleepUntil(
        [&] {
            timers.advance(500ms); // the finishing state's delay
            return small->status() == Status::downloaded;
        },
        15000));
    // The verified model ends at its final name in the engine's folder, and only then can the card
    // choose the engine.
    EXPECT_TRUE(QFile::exists(modelsFolder + "/whisper-cpp/ggml-small.bin"));
    clickCard(small);
    EXPECT_EQ(controller.manager->selectedEngine(), TranscriptionEngine::whisperCppSmall);
}

TEST_F(GeneralSectionDownloadTest, AFailedDownloadSaysWhyOnTheCardUntilDownloadIsPressedAgain)
{
    QByteArray wrong = model;
    // Flipping the lowest bit of the middle byte keeps the size the same, so only the digest check
    // can reject the file.
    wrong[wrong.size() / 2] = char(wrong[wrong.size() / 2] ^ 0x01);
    peer.setRoute("GET", "/ggerganov/whisper.cpp/resolve/main/ggml-small.bin",
                  LoopbackHttpPeer::Response::text(200, wrong, "application/octet-stream"));
    makeSection(*adapter);
    EngineSelectionCard *small = card(kSmall);
    EXPECT_FALSE(small->failureLabel()->isVisible());
    QTest::mouseClick(small->downloadButton(), Qt::LeftButton);
    // Verification happens after the transfer, so up to 15 s is allowed for the failure to appear.
    ASSERT_TRUE(TestWait::sleepUntil([&] { return small->failureLabel()->isVisible(); }, 15000));
    // A failed download returns the card to Download, with the reason beneath it.
    EXPECT_EQ(small->status(), Status::download);
    EXPECT_EQ(small->failureLabel()->text(), QStringLiteral("Download failed: the file did not match its checksum."));
    // The failure is shown only on the card whose download failed.
    EXPECT_FALSE(card(kLarge)->failureLabel()->isVisible());
    // As in the download test, three deliveries of layout requests let the card's new height reach
    // the section before fitSection.
    for (int level = 0; level < 3; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    fitSection();
    QCoreApplication::processEvents();
    EXPECT_TRUE(WidgetProbes::saveScreenshot(small, QStringLiteral("engine-card-download-failed")));
    EXPECT_TRUE(WidgetProbes::labelsFit(small));

    peer.setRoute("GET", "/ggerganov/whisper.cpp/resolve/main/ggml-small.bin",
                  LoopbackHttpPeer::Response::text(200, model, "application/octet-stream"));
    QTest::mouseClick(small->downloadButton(), Qt::LeftButton);
    // Pressing Download again hides the reason at once, before the new transfer has done anything.
    EXPECT_FALSE(small->failureLabel()->isVisible());
    ASSERT_TRUE(TestWait::sleepUntil(
        [&] {
            timers.advance(500ms); // the finishing state's delay
            return small->status() == Status::downloaded;
        },
        15000));
    EXPECT_FALSE(small->failureLabel()->isVisible());
}

// A progress fraction and the percentage text expected for it.
struct PercentCase
{
    double progress;
    const char *shown;
};

class ProgressPercentage : public ::testing::TestWithParam<PercentCase>
{
};

// Truncation, not rounding: 0.999 shows 99%; values above 1 show 100%; negatives and NaN show 0%.
TEST_P(ProgressPercentage, IsTheProgressTruncatedToWholePercent)
{
    EXPECT_EQ(DownloadProgressBar::percentage(GetParam().progress), QString::fromUtf8(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(Values, ProgressPercentage,
                         ::testing::Values(PercentCase{0.0, "0%"}, PercentCase{0.03, "3%"}, PercentCase{0.999, "99%"},
                                           PercentCase{0.95, "95%"}, PercentCase{1.0, "100%"}, PercentCase{1.7, "100%"},
                                           PercentCase{-0.2, "0%"},
                                           PercentCase{std::numeric_limits<double>::quiet_NaN(), "0%"}));

TEST_F(GeneralSectionTest, TheFillStaysOnTheTrackAndAZeroProgressShowsAnEmptyTrack)
{
    ManualAnimationDriver clock;
    // A bar made on its own over the fake downloads, starting at zero progress with an empty fill.
    DownloadProgressBar bar(kSmall, 0.0, downloads);
    bar.resize(300, bar.sizeHint().height());
    EXPECT_DOUBLE_EQ(bar.fillWidth(), 0.0);
    bar.setProgress(1.5);
    clock.advance(0ms);
    clock.advance(300ms);
    // Progress 1.5 would give 450 px on a 300 px track; the fill stops at the track's end.
    EXPECT_DOUBLE_EQ(bar.fillWidth(), 300.0);
}

TEST_F(GeneralSectionTest, RatingMarksAreFilledUpToTheRatingAndTheRatingIsNamed)
{
    makeSection();
    // Each card has two ratings; the second one found is the accuracy rating checked here.
    const QList<RatingView *> ratings = card(kLarge)->findChildren<RatingView *>();
    ASSERT_EQ(ratings.size(), 2);
    RatingView *accuracy = ratings[1];
    // The whole rating is named once (AccessibilityTest reads it from the tree); the marks are only its look.
    EXPECT_EQ(accuracy->accessibleName(), QStringLiteral("Accuracy: 5 out of 5"));
    ASSERT_EQ(accuracy->marks().size(), 5);
    for (SymbolView *mark : accuracy->marks())
        EXPECT_EQ(mark->name(), QStringLiteral("circle.fill"));
    // The parakeet card's accuracy fills four of five marks; the fifth stays a hollow circle drawn
    // in gray.
    const QList<SymbolView *> fastAccuracy = card(kParakeet)->findChildren<RatingView *>()[1]->marks();
    EXPECT_EQ(fastAccuracy[3]->name(), QStringLiteral("circle.fill"));
    EXPECT_EQ(fastAccuracy[4]->name(), QStringLiteral("circle"));
    EXPECT_EQ(fastAccuracy[4]->currentColor(), DesignSystem::color(DesignSystem::NamedColor::gray, fastAccuracy[4]));
}

TEST_F(GeneralSectionTest, HoveringACardLiftsItByTwoPercentOverFifteenHundredthsOfASecond)
{
    ManualAnimationDriver clock;
    makeSection();
    EngineSelectionCard *fast = card(kParakeet);
    // The enter event carries local, window and global positions, all taken from the same point
    // 20, 20 on the card.
    QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), fast->mapToGlobal(QPointF(20, 20)));
    QApplication::sendEvent(fast, &enter);
    EXPECT_TRUE(fast->isHovered());
    clock.advance(75ms);
    EXPECT_NEAR(fast->currentScale(), 1.01, 0.001); // halfway on the ease-in-out curve
    clock.advance(75ms);
    // At 150 ms the lift has reached its full 1.02.
    EXPECT_DOUBLE_EQ(fast->currentScale(), 1.02);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(fast, &leave);
    clock.advance(150ms);
    // Leaving runs the scale back to 1.0 over the same 150 ms.
    EXPECT_DOUBLE_EQ(fast->currentScale(), 1.0);
    clock.advance(0ms);
    // A last zero-length step shows no animation is left running once the card is back at rest.
    EXPECT_FALSE(clock.isRunning());
}

// A named count of dictations and the subtitles the two dashboard cards should show for it.
struct SubtitleCase
{
    const char *name;
    int transcriptions;
    const char *timeSaved;
    const char *speed;
};

class DashboardSubtitles : public GeneralSectionTest, public ::testing::WithParamInterface<SubtitleCase>
{
};

// From no dictations the cards invite; from the first one they count dictations in the singular or
// the plural.
TEST_P(DashboardSubtitles, InviteBeforeTheFirstTranscriptionThenCountThem)
{
    makeSection();
    DashboardViewFullWidth *dashboard = section->dashboard();
    ASSERT_NE(dashboard, nullptr);
    // Each dictation: 150 words in a minute of audio saves 150 / 40 min of typing plus 40 % for corrections,
    // less the minute spoken.
    for (int i = 0; i < GetParam().transcriptions; ++i)
        statistics.stats.recordTranscription(150, 60);
    EXPECT_EQ(dashboard->timeSavedCard()->subtitle(), QString::fromUtf8(GetParam().timeSaved));
    EXPECT_EQ(dashboard->speedCard()->subtitle(), QString::fromUtf8(GetParam().speed));
    // The cards' values are the stats' own formatted strings, whatever the count.
    EXPECT_EQ(dashboard->timeSavedCard()->value(), statistics.stats.formattedTimeSaved());
    EXPECT_EQ(dashboard->speedCard()->value(), statistics.stats.formattedSpeed());
    if (GetParam().transcriptions > 0) {
        // 150 words in 60 s of audio is 150 words a minute.
        EXPECT_EQ(dashboard->speedCard()->value(), QStringLiteral("150 wpm"));
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, DashboardSubtitles,
                         ::testing::Values(SubtitleCase{"None", 0, "Start saving time!", "Discover your speed!"},
                                           SubtitleCase{"One", 1, "1 transcription", "1 transcription"},
                                           SubtitleCase{"Two", 2, "2 transcriptions", "2 transcriptions"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DashboardSubtitle, CountsOnlyFromTheFirstTranscription)
{
    // A count below one gives back the invitation text; 1000 is counted even with an empty
    // invitation.
    EXPECT_EQ(DashboardViewFullWidth::subtitle(-1, QStringLiteral("Start saving time!")),
              QStringLiteral("Start saving time!"));
    EXPECT_EQ(DashboardViewFullWidth::subtitle(1000, QString()), QStringLiteral("1000 transcriptions"));
}

TEST_F(GeneralSectionTest, DashboardTitlesCarryTheNoteOnlyWhereThereIsOne)
{
    makeSection();
    DashboardViewFullWidth *dashboard = section->dashboard();
    // The speed card appends its note in parentheses; the time-saved card, with no note, shows its
    // bare title.
    EXPECT_EQ(dashboard->timeSavedCard()->titleRowText(), QStringLiteral("Time Saved"));
    EXPECT_EQ(dashboard->speedCard()->titleRowText(), QStringLiteral("Speed (Average typing: 40 wpm)"));
    // A card built with empty strings after its title and colour shows the title alone.
    StatCardFullWidth empty(QStringLiteral("clock.fill"), QStringLiteral("Time Saved"), QString(), QString(),
                            DesignSystem::NamedColor::blue, QString());
    EXPECT_EQ(empty.titleRowText(), QStringLiteral("Time Saved"));
    // With no dictations recorded, the values show the empty-stats texts.
    EXPECT_EQ(dashboard->timeSavedCard()->value(), QStringLiteral("< 1min"));
    EXPECT_EQ(dashboard->speedCard()->value(), QStringLiteral("Calculating speed..."));
    // The two cards share the row.
    EXPECT_NEAR(dashboard->timeSavedCard()->width(), dashboard->speedCard()->width(), 1);
    EXPECT_TRUE(WidgetProbes::labelsFit(dashboard));
}

} // namespace
