/*
 * Tests ModelDownloadManager against fake timers with their own clock, a NotificationHub whose
 * download and cancel signals RequestLog records, and a temporary Models folder. Calls such as
 * startDownload, markDownloaded and cancelDownload change the published state through queued work,
 * so tests call settle before reading it. Advancing m_timers drives the simulated progress and
 * changes the count of running timers. Requests to the wrappers go out on another thread, so tests
 * poll the log with sleepUntil. Several tests call in from a std::thread to show that state
 * changes still land on the main thread.
 */
#include "Recognition/ModelDownloadManager.h"
#include "Platform/NotificationHub.h"
#include "support/FakeTimers.h"
#include "support/TemporaryEnvironment.h"
#include "support/TestWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

// The download manager's published state, its simulated progress on a clock the test moves, and the requests it
// posts to the engine wrappers.
namespace {

using namespace std::chrono_literals;
using TestWait::sleepUntil;

const QString kParakeet = QStringLiteral("parakeet-tdt-0.6b");
const QString kLarge = QStringLiteral("ggml-large-v3-turbo-q5_0");
const QString kSmall = QStringLiteral("ggml-small");

// Several passes rather than one, so work queued by a queued call also runs before the test reads
// the state.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// The requests as the wrappers hear them, with the thread they were posted on.
class RequestLog : public QObject
{
public:
    // Direct connections run add on whichever thread emits, which is what lets postedOnMainThread
    // tell where each request was sent from.
    explicit RequestLog(NotificationHub &hub)
    {
        connect(
            &hub, &NotificationHub::DownloadParakeetModel, this, [this](const QVariant &o) { add("parakeet", o); },
            Qt::DirectConnection);
        connect(
            &hub, &NotificationHub::DownloadWhisperCppModel, this, [this](const QVariant &o) { add("whisper", o); },
            Qt::DirectConnection);
        connect(
            &hub, &NotificationHub::CancelModelDownload, this, [this](const QVariant &o) { add("cancel", o); },
            Qt::DirectConnection);
    }
    QStringList entries()
    {
        // add runs on the emitting thread while the test reads on the main thread, so every access
        // goes through the mutex.
        QMutexLocker lock(&m_mutex);
        return m_entries;
    }
    bool postedOnMainThread()
    {
        QMutexLocker lock(&m_mutex);
        return m_onMain;
    }

private:
    void add(const char *kind, const QVariant &object)
    {
        QMutexLocker lock(&m_mutex);
        m_entries << QStringLiteral("%1 %2").arg(QLatin1String(kind), object.toString());
        // Sticky: once any request arrives on the main thread this stays true. False therefore
        // means every recorded request came from elsewhere.
        m_onMain = m_onMain || QThread::currentThread() == QCoreApplication::instance()->thread();
    }

    QMutex m_mutex;
    QStringList m_entries;
    bool m_onMain = false;
};

class ModelDownloadManagerTest : public ::testing::Test
{
protected:
    std::unique_ptr<ModelDownloadManager> makeManager()
    {
        // The manager schedules on the fake timers and reads the fake clock, so only
        // m_timers.advance moves progress and time left.
        return std::make_unique<ModelDownloadManager>(
            ModelDownloadManager::Options{m_models, &m_hub, &m_timers, [this] { return m_timers.now(); }});
    }

    // Creates an empty file along with its folders. The scan counts presence, so empty is enough.
    void touch(const QString &relativePath)
    {
        const QString path = m_models + "/" + relativePath;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // Starts a download and lets the queued start of its state run, as the event loop would right after.
    void start(ModelDownloadManager &manager, const QString &id)
    {
        manager.startDownload(id);
        settle();
    }

    TemporaryEnvironment m_env;
    // Under the temporary root, so each test starts from its own Models tree.
    const QString m_models = m_env.root() + "/Models";
    FakeTimers m_timers;
    NotificationHub m_hub;
    // Declared after m_hub: members initialise in declaration order, and the log connects to the
    // hub in its constructor.
    RequestLog m_requests{m_hub};
};

TEST_F(ModelDownloadManagerTest, TheScanFindsTheRecognisersFilesAndNothingElse)
{
    const struct
    {
        const char *name;
        QStringList files;
        QSet<QString> downloaded;
    } cases[] = {
        {"nothing", {}, {}},
        {"all three",
         {"parakeet/ggml-parakeet-tdt-0.6b-v3-q8_0.bin", "whisper-cpp/ggml-small.bin",
          "whisper-cpp/ggml-large-v3-turbo-q5_0.bin"},
         {kParakeet, kSmall, kLarge}},
        // Presence alone counts, whatever the file holds.
        {"an empty small model", {"whisper-cpp/ggml-small.bin"}, {kSmall}},
        // The Parakeet recogniser's file, not the voice-activity model or another Parakeet file.
        {"other files only",
         {"vad/ggml-silero-v5.1.2.bin", "parakeet/ggml-parakeet-tdt-0.6b-v3-f16.bin", "parakeet/model.mlmodelc",
          "parakeet-tdt-0.6b-v3-coreml/Encoder.mlmodelc", "whisper-cpp/ggml-base.bin"},
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared and a new manager built for each case, because the scan happens when the manager
        // is created.
        QDir(m_models).removeRecursively();
        for (const QString &file : c.files)
            touch(file);
        const auto manager = makeManager();
        EXPECT_EQ(manager->downloadedModels(), c.downloaded);
        EXPECT_TRUE(manager->isDownloading().isEmpty());
        EXPECT_TRUE(manager->downloadProgress().isEmpty());
    }
}

TEST_F(ModelDownloadManagerTest, TheSmallModelsProgressTickByTick)
{
    const auto manager = makeManager();
    manager->startDownload(kSmall);
    // Set by the event loop right after.
    EXPECT_FALSE(manager->isModelDownloading(kSmall));
    EXPECT_FALSE(manager->progress(kSmall));
    settle();
    EXPECT_TRUE(manager->isModelDownloading(kSmall));
    EXPECT_EQ(manager->progress(kSmall), 0.0);
    // The small model is given no time left even once it is downloading. The Parakeet and large
    // models are.
    EXPECT_FALSE(manager->estimatedTimeRemaining(kSmall));

    // 25 s: 0.06 a tick below 0.3, 0.04 to 0.7, 0.02 to 0.9, then 0.004 until it holds at 0.95.
    std::vector<double> seen;
    for (int tick = 1; tick <= 45; ++tick) {
        m_timers.advance(1s);
        seen.push_back(*manager->progress(kSmall));
    }
    const struct
    {
        int tick;
        double progress;
    } expected[] = {{1, 0.06},  {2, 0.12},   {5, 0.30},   {6, 0.34},  {15, 0.70}, {16, 0.72},
                    {25, 0.90}, {26, 0.904}, {37, 0.948}, {38, 0.95}, {45, 0.95}};
    // Worked through: 0.90 at tick 25, then 0.004 a tick gives 0.948 at tick 37. Tick 38 would
    // give 0.952 and is held at 0.95, as is every tick after it.
    for (const auto &e : expected)
        EXPECT_NEAR(seen[size_t(e.tick - 1)], e.progress, 1e-9) << "tick " << e.tick;
    EXPECT_DOUBLE_EQ(seen.back(), 0.95);
    // Never decreasing across all 45 ticks, including the steps where the rate changes and the
    // hold.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST_F(ModelDownloadManagerTest, TheParakeetModelsProgressAndTimeLeft)
{
    const auto manager = makeManager();
    start(*manager, kParakeet);
    m_timers.advance(1s);
    // 0.0375 after the first second. The time left implies a 40 s estimate, since 39s remain after
    // one second.
    EXPECT_DOUBLE_EQ(*manager->progress(kParakeet), 0.0375);
    EXPECT_EQ(manager->estimatedTimeRemaining(kParakeet), QStringLiteral("39s"));
    m_timers.advance(39s);
    // At 40 s the bar is at 0.9 and the time left has reached zero.
    EXPECT_NEAR(*manager->progress(kParakeet), 0.9, 1e-9);
    // The time left counts down from the estimate, whatever the bar shows.
    EXPECT_EQ(manager->estimatedTimeRemaining(kParakeet), QStringLiteral("0s"));
    // From 0.9 the bar creeps: still below 0.95 at 56 s, then 0.95 from 57 s onward, however long
    // the transfer takes.
    m_timers.advance(16s);
    EXPECT_LT(*manager->progress(kParakeet), 0.95);
    m_timers.advance(1s);
    EXPECT_DOUBLE_EQ(*manager->progress(kParakeet), 0.95);
    m_timers.advance(100s);
    EXPECT_DOUBLE_EQ(*manager->progress(kParakeet), 0.95);
    EXPECT_EQ(manager->estimatedTimeRemaining(kParakeet), QStringLiteral("0s"));

    start(*manager, kLarge);
    m_timers.advance(1s);
    // The large model's estimate is 50 s: 49s left after one second and 39s after eleven, counting
    // down one second per second.
    EXPECT_EQ(manager->estimatedTimeRemaining(kLarge), QStringLiteral("49s"));
    m_timers.advance(10s);
    EXPECT_EQ(manager->estimatedTimeRemaining(kLarge), QStringLiteral("39s"));
}

TEST_F(ModelDownloadManagerTest, DurationsReadInSecondsOrMinutesAndSeconds)
{
    const struct
    {
        double seconds;
        const char *text;
    } cases[] = {{0, "0s"},     {0.99, "0s"},   {42, "42s"},      {59.9, "59s"},     {60, "1m 0s"},
                 {65, "1m 5s"}, {120, "2m 0s"}, {125.5, "2m 5s"}, {3599, "59m 59s"}, {3600, "60m 0s"}};
    // Seconds are truncated, not rounded, so 0.99 shows 0s and 59.9 shows 59s. From 60 the form is
    // minutes and seconds, and minutes never roll into hours, so 3600 shows 60m 0s.
    for (const auto &c : cases)
        EXPECT_EQ(ModelDownloadManager::formatDuration(c.seconds), QLatin1String(c.text)) << c.seconds;
}

TEST_F(ModelDownloadManagerTest, RequestsGoToTheModelsFamilyFromAWorkerThread)
{
    const auto manager = makeManager();
    start(*manager, kParakeet);
    start(*manager, kLarge);
    start(*manager, kSmall);
    // An identifier outside the catalogue still enters the downloading state but posts no request,
    // which is why the log ends with three entries.
    start(*manager, QStringLiteral("something-else"));
    // Requests are posted from a worker thread, so the log is polled for up to 5000 ms before it
    // is compared.
    ASSERT_TRUE(sleepUntil([&] { return m_requests.entries().size() >= 3; }, 5000));
    settle();
    // Parakeet goes out on its own signal; both whisper models share the whisper one.
    EXPECT_EQ(m_requests.entries(), (QStringList{"parakeet " + kParakeet, "whisper " + kLarge, "whisper " + kSmall}));
    EXPECT_FALSE(m_requests.postedOnMainThread());
    // Without an estimate: downloading, no timer, no time left, until cancelled.
    EXPECT_TRUE(manager->isModelDownloading("something-else"));
    m_timers.advance(5s);
    // Progress sits at 0.0 after five seconds because no timer was started for an unknown model.
    EXPECT_EQ(manager->progress("something-else"), 0.0);
    EXPECT_FALSE(manager->estimatedTimeRemaining("something-else"));
    manager->cancelDownload("something-else");
    settle();
    EXPECT_FALSE(manager->isModelDownloading("something-else"));
}

TEST_F(ModelDownloadManagerTest, StartingADownloadingOrDownloadedModelChangesNothing)
{
    touch("whisper-cpp/ggml-small.bin");
    const auto manager = makeManager();
    start(*manager, kParakeet);
    m_timers.advance(3s);
    // Waits for the single Parakeet request, so a late arrival cannot later be mistaken for one
    // caused by the repeated starts.
    ASSERT_TRUE(sleepUntil([&] { return m_requests.entries().size() == 1; }, 5000));
    const auto progress = manager->downloadProgress();
    const int timers = m_timers.runningTimers();

    QSignalSpy progressChanges(manager.get(), &ModelDownloadManager::downloadProgressChanged);
    QSignalSpy downloadingChanges(manager.get(), &ModelDownloadManager::isDownloadingChanged);
    // Restarting a running download, and starting a model already on disk, produce no signal, no
    // new timer and no new request.
    start(*manager, kParakeet);
    start(*manager, kSmall);
    settle();
    EXPECT_EQ(manager->downloadProgress(), progress);
    EXPECT_EQ(m_timers.runningTimers(), timers);
    EXPECT_EQ(progressChanges.count(), 0);
    EXPECT_EQ(downloadingChanges.count(), 0);
    EXPECT_FALSE(manager->isDownloading().contains(kSmall));
    EXPECT_EQ(m_requests.entries().size(), 1);
}

TEST_F(ModelDownloadManagerTest, TwoStartsBeforeTheStateIsSetKeepOneTimer)
{
    const auto manager = makeManager();
    // Both calls come before the queued state change runs. Still, only one timer exists, and after
    // one second the progress is a single 0.03 step, not two.
    manager->startDownload(kLarge);
    manager->startDownload(kLarge);
    settle();
    EXPECT_EQ(m_timers.runningTimers(), 1);
    m_timers.advance(1s);
    EXPECT_DOUBLE_EQ(*manager->progress(kLarge), 0.03);
}

TEST_F(ModelDownloadManagerTest, AFinishedDownloadShowsCompleteForHalfASecond)
{
    const auto manager = makeManager();
    start(*manager, kSmall);
    m_timers.advance(3s);
    QSignalSpy downloaded(manager.get(), &ModelDownloadManager::downloadedModelsChanged);
    manager->markDownloaded(kSmall);
    // The timer stops at once; the state changes on the event loop.
    EXPECT_EQ(m_timers.runningTimers(), 0);
    settle();
    // Completion shows as progress 1.0 while the model still counts as downloading, for 500 ms of
    // the fake clock.
    EXPECT_EQ(manager->progress(kSmall), 1.0);
    EXPECT_TRUE(manager->isModelDownloaded(kSmall));
    EXPECT_TRUE(manager->isModelDownloading(kSmall));
    EXPECT_EQ(downloaded.count(), 1);
    m_timers.advance(499ms);
    EXPECT_TRUE(manager->isModelDownloading(kSmall));
    EXPECT_EQ(manager->progress(kSmall), 1.0);
    // At 499 ms it still shows; one more millisecond reaches 500 ms and clears it.
    m_timers.advance(1ms);
    // The key stays in isDownloading with false. The default of true makes a removed key fail this
    // check.
    EXPECT_EQ(manager->isDownloading().value(kSmall, true), false);
    EXPECT_FALSE(manager->progress(kSmall));
    EXPECT_FALSE(manager->estimatedTimeRemaining(kSmall));
    EXPECT_TRUE(manager->isModelDownloaded(kSmall));
    // Downloaded for the rest of the process.
    start(*manager, kSmall);
    EXPECT_FALSE(manager->isModelDownloading(kSmall));
}

TEST_F(ModelDownloadManagerTest, ReportsFromAWorkerThreadChangeTheStateOnTheMainThread)
{
    const auto manager = makeManager();
    start(*manager, kParakeet);
    start(*manager, kSmall);
    QThread *main = QThread::currentThread();
    bool offMain = false;
    // A direct connection runs the lambda on whatever thread emits, so offMain records where each
    // progress signal was actually sent.
    QObject::connect(
        manager.get(), &ModelDownloadManager::downloadProgressChanged, manager.get(),
        [&] { offMain = offMain || QThread::currentThread() != main; }, Qt::DirectConnection);
    // markDownloaded and cancelDownload are called from a plain std::thread. The settle after join
    // runs the resulting state changes on the main thread.
    std::thread worker([&] {
        manager->markDownloaded(kParakeet);
        manager->cancelDownload(kSmall);
    });
    worker.join();
    settle();
    EXPECT_FALSE(offMain);
    EXPECT_TRUE(manager->isModelDownloaded(kParakeet));
    EXPECT_EQ(manager->progress(kParakeet), 1.0);
    EXPECT_FALSE(manager->isModelDownloading(kSmall));
    EXPECT_FALSE(manager->progress(kSmall));
    // Both timers stopped: the progress no longer moves.
    EXPECT_EQ(m_timers.runningTimers(), 1); // the finishing delay
    m_timers.advance(500ms);
    EXPECT_EQ(m_timers.runningTimers(), 0);
}

TEST_F(ModelDownloadManagerTest, CancelReturnsAModelToAvailable)
{
    const auto manager = makeManager();
    // Never started: an entry of false, nothing else.
    manager->cancelDownload(kLarge);
    settle();
    // A cancel for a model never started leaves exactly one key, set to false. It adds no progress
    // or downloaded entry.
    EXPECT_EQ(manager->isDownloading(), (QHash<QString, bool>{{kLarge, false}}));
    EXPECT_TRUE(manager->downloadProgress().isEmpty());
    EXPECT_TRUE(manager->downloadedModels().isEmpty());

    start(*manager, kLarge);
    m_timers.advance(2s);
    manager->cancelDownload(kLarge);
    settle();
    EXPECT_FALSE(manager->isModelDownloading(kLarge));
    EXPECT_FALSE(manager->progress(kLarge));
    EXPECT_FALSE(manager->estimatedTimeRemaining(kLarge));
    // Cancelling stops the progress timer of the large model at once.
    EXPECT_EQ(m_timers.runningTimers(), 0);
    // The transfer was not stopped: when it succeeds the model still becomes downloaded.
    manager->markDownloaded(kLarge);
    settle();
    m_timers.advance(500ms);
    EXPECT_TRUE(manager->isModelDownloaded(kLarge));
    EXPECT_FALSE(manager->isModelDownloading(kLarge));
    // And it can be asked for again in between.
    start(*manager, kParakeet);
    manager->cancelDownload(kParakeet);
    settle();
    // The cancelled request does not block a new start. After one second the progress reads
    // 0.0375, as for a first download.
    start(*manager, kParakeet);
    EXPECT_TRUE(manager->isModelDownloading(kParakeet));
    m_timers.advance(1s);
    EXPECT_DOUBLE_EQ(*manager->progress(kParakeet), 0.0375);
}

TEST_F(ModelDownloadManagerTest, AtCreationOnlyWhatInterruptedDownloadsLeftIsRemoved)
{
    const struct
    {
        const char *path;
        bool removed;
    } cases[] = {
        {"parakeet/ggml-parakeet-tdt-0.6b-v3-q8_0.bin.quillvane-partial", true},
        {"whisper-cpp/ggml-small.bin.quillvane-partial", true},
        {"whisper-cpp/ggml-large-v3-turbo-q5_0.bin.quillvane-partial", true},
        {"vad/ggml-silero-v5.1.2.bin.quillvane-partial", true},
        // Finished models, and what is not ours by its name or its place.
        {"parakeet/ggml-parakeet-tdt-0.6b-v3-q8_0.bin", false},
        {"whisper-cpp/ggml-small.bin", false},
        {"whisper-cpp/ggml-small.bin.backup", false},
        {"whisper-cpp/ggml-small.bin.quillvane-partial.old", false},
        {"whisper-cpp/ggml-base.bin.quillvane-partial", false},
        {"vad/ggml-small.bin.quillvane-partial", false},
    };
    for (const auto &c : cases)
        touch(QString::fromLatin1(c.path));
    const auto manager = makeManager();
    // Only a partial suffix on a catalogue file's own name, in that file's own folder, is deleted.
    // Other suffixes, other folders and unknown models are left alone.
    for (const auto &c : cases)
        EXPECT_EQ(QFile::exists(m_models + "/" + c.path), !c.removed) << c.path;
    // Of all the files touched, only the two finished catalogue files count as downloaded; partial
    // files never do.
    EXPECT_EQ(manager->downloadedModels(), (QSet<QString>{kParakeet, kSmall}));
}

TEST_F(ModelDownloadManagerTest, AFailureIsShownUntilTheModelIsAskedForAgain)
{
    const auto manager = makeManager();
    QSignalSpy changes(manager.get(), &ModelDownloadManager::downloadFailuresChanged);
    start(*manager, kSmall);
    m_timers.advance(2s);
    // From the wrapper's thread, as the Parakeet wrapper reports.
    std::thread([&] { manager->downloadFailed(kSmall, QStringLiteral("Download failed: wrong checksum.")); }).join();
    settle();
    // The message sent from the worker thread is applied on the main thread. It also clears the
    // downloading state and progress and stops the timer.
    EXPECT_EQ(manager->failureMessage(kSmall), QStringLiteral("Download failed: wrong checksum."));
    EXPECT_FALSE(manager->isModelDownloading(kSmall));
    EXPECT_FALSE(manager->progress(kSmall));
    EXPECT_EQ(m_timers.runningTimers(), 0);
    // The same failure again (a later dictation's) changes nothing.
    manager->downloadFailed(kSmall, QStringLiteral("Download failed: wrong checksum."));
    settle();
    // One change signal for two identical reports.
    EXPECT_EQ(changes.count(), 1);

    start(*manager, kSmall);
    // The start clears the shown failure. The HTTP 503 failure that follows is then replaced by
    // the success, which leaves no message.
    EXPECT_FALSE(manager->failureMessage(kSmall));
    EXPECT_TRUE(manager->isModelDownloading(kSmall));
    manager->downloadFailed(kSmall, QStringLiteral("Download failed: HTTP 503."));
    settle();
    manager->markDownloaded(kSmall);
    settle();
    EXPECT_FALSE(manager->failureMessage(kSmall));
    EXPECT_TRUE(manager->isModelDownloaded(kSmall));
}

// A dictation's failed fetch reaches the main thread queued. Pressing "Download" meanwhile starts a new transfer,
// which that report is not about: the card goes on showing the download, with its progress, until the download
// reports its own end.
TEST_F(ModelDownloadManagerTest, ADictationsFailureDoesNotEndADownloadAskedForSince)
{
    const QString stale = QStringLiteral("Download failed: the model host stopped sending.");
    const struct
    {
        const char *name;
        bool reportedBeforeThePress; // and handled after it
    } cases[] = {{"reported before the press", true}, {"reported while the download runs", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto manager = makeManager();
        // The failure the card shows when the person presses "Download".
        std::thread([&] { manager->fetchFailed(kParakeet, stale); }).join();
        settle();
        ASSERT_EQ(manager->failureMessage(kParakeet), stale);

        // Each report is sent from its own thread and joined, so it sits queued until the next
        // settle applies it.
        const auto reportFromADictation = [&] { std::thread([&] { manager->fetchFailed(kParakeet, stale); }).join(); };
        // In the first case the report is queued before startDownload and applied by the settle
        // inside start, after the press.
        if (c.reportedBeforeThePress)
            reportFromADictation();
        start(*manager, kParakeet);
        if (!c.reportedBeforeThePress) {
            reportFromADictation();
            settle();
        }
        // Either way the stale report neither ends the download nor restores its message.
        // value_or(-1) turns missing progress into a failed comparison instead of an
        // empty-optional dereference.
        EXPECT_TRUE(manager->isModelDownloading(kParakeet));
        EXPECT_FALSE(manager->failureMessage(kParakeet));
        m_timers.advance(1s);
        EXPECT_DOUBLE_EQ(manager->progress(kParakeet).value_or(-1), 0.0375);

        // The download's own failure is shown; after it a dictation's is shown again.
        std::thread([&] { manager->downloadFailed(kParakeet, QStringLiteral("Download failed: HTTP 503.")); }).join();
        settle();
        EXPECT_FALSE(manager->isModelDownloading(kParakeet));
        EXPECT_EQ(manager->failureMessage(kParakeet), QStringLiteral("Download failed: HTTP 503."));
        EXPECT_EQ(m_timers.runningTimers(), 0);
        // With no download running, a dictation's fetchFailed sets the message again.
        reportFromADictation();
        settle();
        EXPECT_EQ(manager->failureMessage(kParakeet), stale);
    }
}

TEST_F(ModelDownloadManagerTest, CancelFromTheCardAsksTheWrapperToStopAfterItsRequest)
{
    const auto manager = makeManager();
    manager->startDownload(kParakeet);
    // Called before either step is settled. The request still goes out first and the cancel
    // follows it, both off the main thread.
    manager->stopDownload(kParakeet);
    settle();
    ASSERT_TRUE(sleepUntil([&] { return m_requests.entries().size() == 2; }, 5000));
    EXPECT_EQ(m_requests.entries(), (QStringList{"parakeet parakeet-tdt-0.6b", "cancel parakeet-tdt-0.6b"}));
    EXPECT_FALSE(m_requests.postedOnMainThread());
    EXPECT_FALSE(manager->isModelDownloading(kParakeet));
    EXPECT_FALSE(manager->progress(kParakeet));
    // A cancel from the card leaves no failure message, no progress and no running timer.
    EXPECT_FALSE(manager->failureMessage(kParakeet));
    EXPECT_EQ(m_timers.runningTimers(), 0);
}

} // namespace
