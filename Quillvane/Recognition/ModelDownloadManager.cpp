/*
 * Tracks each model's download for the engine cards, and every change is made on the object's own
 * thread. A card's startDownload() records the request, queues the downloading state, starts a
 * one-second progress timer and hands the request to a one-thread pool that posts it through the
 * notification hub. The wrapper's reports may come from any thread and become queued calls, so the
 * state changes in the order the event loop runs them. Progress is simulated from fixed estimates,
 * and a finished download's state is cleared by a half-second single-shot timer kept in
 * m_clearTimers.
 */
#include "ModelDownloadManager.h"

#include "ModelCatalogue.h"
#include "VerifiedFileDownload.h"

#include "Platform/AppFolder.h"
#include "Platform/Logging.h"
#include "Platform/NotificationHub.h"
#include "Platform/Timer.h"
#include "Platform/TimerFactory.h"

#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cmath>

QUILLVANE_LOGGING_CATEGORY(lcModelDownloadManager, "recognition", "ModelDownloadManager")

using namespace std::chrono_literals;

namespace {

// Each tick adds a step derived from 1 / the estimate's seconds, so with one tick a second the
// estimate is a count of ticks.
constexpr auto kTick = 1s;
// How long 1.0 stays shown after a download finished before its progress entry and downloading
// flag are cleared.
constexpr auto kFinishingDelay = 500ms;

QString parakeetIdentifier()
{
    return QString::fromLatin1(ModelCatalogue::kParakeetIdentifier);
}

std::chrono::milliseconds systemNow()
{
    // The steady clock keeps the time left from jumping when the wall clock is changed.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace

namespace {
TimerFactory &requiredTimers(TimerFactory *timers)
{
    // Called from the member initialiser, so a missing factory aborts before the reference is ever
    // bound.
    if (!timers)
        qFatal("ModelDownloadManager needs the timers of the application root");
    return *timers;
}
} // namespace

ModelDownloadManager::ModelDownloadManager(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_timers(requiredTimers(m_options.timers))
{
    // The defaults are filled in before the removal and the scan below, which both read
    // modelsFolder.
    if (!m_options.clock)
        m_options.clock = systemNow;
    if (m_options.modelsFolder.isEmpty())
        m_options.modelsFolder = AppFolder::modelsPath();
    // One thread: a card's "Cancel" reaches the wrapper after the request it cancels.
    m_posting.setMaxThreadCount(1);
    removePartialDownloads();
    scanExistingModels();
}

ModelDownloadManager::~ModelDownloadManager()
{
    // Lets every post already queued to the hub run to its end before the object is destroyed.
    m_posting.waitForDone();
}

const QHash<QString, ModelDownloadManager::ModelEstimate> &ModelDownloadManager::modelEstimates()
{
    // Only the three recognisers have estimates; the voice-activity file has none, so it gets no
    // progress timer and no time left.
    static const QHash<QString, ModelEstimate> estimates = {
        {parakeetIdentifier(), {40.0, QStringLiteral("600 MB + VAD")}},
        {QString::fromLatin1(ModelCatalogue::kWhisperLargeIdentifier), {50.0, QStringLiteral("800 MB")}},
        {QString::fromLatin1(ModelCatalogue::kWhisperSmallIdentifier), {25.0, QStringLiteral("465 MB")}},
    };
    return estimates;
}

QString ModelDownloadManager::formatDuration(double seconds)
{
    // Truncates, never rounds: 125.7 gives 125, shown as "2m 5s"; 59.9 gives "59s".
    const qint64 s = qint64(std::trunc(seconds));
    if (s < 60)
        return QStringLiteral("%1s").arg(s);
    return QStringLiteral("%1m %2s").arg(s / 60).arg(s % 60);
}

std::chrono::milliseconds ModelDownloadManager::now() const
{
    return m_options.clock();
}

std::optional<double> ModelDownloadManager::progress(const QString &modelIdentifier) const
{
    // Absent until beginDownloadState has run, and absent again once the state is cleared.
    const auto it = m_downloadProgress.constFind(modelIdentifier);
    if (it == m_downloadProgress.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> ModelDownloadManager::failureMessage(const QString &modelIdentifier) const
{
    const auto it = m_downloadFailures.constFind(modelIdentifier);
    if (it == m_downloadFailures.constEnd())
        return std::nullopt;
    return *it;
}

void ModelDownloadManager::removePartialDownloads()
{
    // Made before the engines, so no download of ours is under way: a temporary file there was left by a killed
    // process, or is held by another process's running download (removePartialFile leaves that one).
    for (const ModelFile &model : ModelCatalogue::all()) {
        // The path is built from modelsFolder rather than ModelCatalogue::path(), so a folder
        // given in the options is the one cleaned.
        VerifiedFileDownload::removePartialFile(m_options.modelsFolder + QLatin1Char('/') +
                                                ModelCatalogue::folderName(model.engine) + QLatin1Char('/') +
                                                model.fileName);
    }
}

void ModelDownloadManager::scanExistingModels()
{
    // Presence alone counts: downloads are renamed into place only once complete and verified.
    const auto present = [this](const ModelFile &model) {
        return QFileInfo::exists(m_options.modelsFolder + QLatin1Char('/') + ModelCatalogue::folderName(model.engine) +
                                 QLatin1Char('/') + model.fileName);
    };
    QSet<QString> found;
    // The voice-activity file is not looked for, so it never enters downloadedModels from here.
    for (const char *identifier : {ModelCatalogue::kParakeetIdentifier, ModelCatalogue::kWhisperSmallIdentifier,
                                   ModelCatalogue::kWhisperLargeIdentifier}) {
        const ModelFile model = *ModelCatalogue::find(QString::fromLatin1(identifier));
        if (present(model))
            found.insert(model.identifier);
    }
    // When nothing is found, the set stays empty and no signal is sent.
    if (found.isEmpty())
        return;
    m_downloadedModels = found;
    emit downloadedModelsChanged();
}

void ModelDownloadManager::onMainThread(std::function<void()> step)
{
    // Queued even when already on this thread, so the step runs only after the current call has
    // returned to the event loop.
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

void ModelDownloadManager::startDownload(const QString &modelIdentifier)
{
    // Calls from other threads run again on this thread, so every check below reads state that
    // only this thread changes.
    if (QThread::currentThread() != thread()) {
        onMainThread([this, modelIdentifier] { startDownload(modelIdentifier); });
        return;
    }
    // A second request that arrives before the queued beginDownloadState has run still passes this
    // check.
    if (m_isDownloading.value(modelIdentifier) || m_downloadedModels.contains(modelIdentifier))
        return;
    // Marks the download as a card's, so fetchFailed() keeps quiet until clearDownloadState()
    // drops the mark.
    m_requested.insert(modelIdentifier);
    // An old failure message disappears as soon as the model is asked for again.
    setFailure(modelIdentifier, std::nullopt);
    onMainThread([this, modelIdentifier] { beginDownloadState(modelIdentifier); });
    // The timer starts now, but advanceProgress ignores its ticks until the queued state says
    // downloading.
    startProgressTimer(modelIdentifier);
    postDownloadRequest(modelIdentifier);
}

void ModelDownloadManager::beginDownloadState(const QString &modelIdentifier)
{
    m_isDownloading.insert(modelIdentifier, true);
    emit isDownloadingChanged();
    m_downloadProgress.insert(modelIdentifier, 0.0);
    emit downloadProgressChanged();
    m_downloadStartTimes.insert(modelIdentifier, now());
}

void ModelDownloadManager::startProgressTimer(const QString &modelIdentifier)
{
    const auto estimate = modelEstimates().constFind(modelIdentifier);
    // Without an estimate there is no simulated progress: the model keeps 0.0 until it finishes.
    if (estimate == modelEstimates().constEnd())
        return;
    // For example, 40 s for Parakeet gives 0.025 per tick.
    const double increment = 1.0 / estimate->downloadTime;
    // A second start before the first one's state was set replaces its timer rather than adding a second one.
    std::unique_ptr<Timer> &timer = m_progressTimers[modelIdentifier];
    // Assigning destroys any earlier timer for the same model.
    timer = m_timers.repeating();
    timer->start(kTick, [this, modelIdentifier, increment] { advanceProgress(modelIdentifier, increment); });
}

void ModelDownloadManager::stopProgressTimer(const QString &modelIdentifier)
{
    // Erasing destroys the model's timer; erasing a model that has none does nothing.
    m_progressTimers.erase(modelIdentifier);
}

void ModelDownloadManager::postDownloadRequest(const QString &modelIdentifier)
{
    NotificationHub *hub = m_options.notifications;
    // Without a hub no request leaves, though the card still shows the download as started.
    if (!hub)
        return;
    // Off the main thread, as an engine card's request always was; each wrapper hears it on its own thread.
    m_posting.start([hub, modelIdentifier] {
        // The family is chosen from the identifier's text: "parakeet-tdt-0.6b" goes to the
        // Parakeet wrapper, the two "ggml-" whisper files go to the whisper.cpp one, and an
        // identifier with neither word is dropped.
        if (modelIdentifier.contains(QLatin1String("parakeet")))
            hub->postDownloadParakeetModel(modelIdentifier);
        else if (modelIdentifier.contains(QLatin1String("ggml")))
            hub->postDownloadWhisperCppModel(modelIdentifier);
    });
}

void ModelDownloadManager::advanceProgress(const QString &modelIdentifier, double increment)
{
    const auto current = m_downloadProgress.constFind(modelIdentifier);
    // Ticks that come after the state was cleared, or before it was set, change nothing.
    if (current == m_downloadProgress.constEnd() || !m_isDownloading.value(modelIdentifier))
        return;
    // Fast at first, slower towards the end: about 0.9 when the estimated time has passed, then creeping to 0.95.
    // Only a finished download shows 1.0.
    const double p = *current;
    double next;
    // With 0.025 per tick, about 8 ticks of 0.0375 reach 0.3, about 16 more reach 0.7, and about
    // 16 of 0.0125 reach 0.9, about 40 s in all; after that, 0.0025 per tick reaches the 0.95 cap
    // in about 20 more.
    if (p < 0.3)
        next = p + 1.5 * increment;
    else if (p < 0.7)
        next = p + increment;
    else if (p < 0.9)
        next = p + 0.5 * increment;
    else
        next = std::min(p + 0.1 * increment, 0.95);
    m_downloadProgress.insert(modelIdentifier, std::min(next, 1.0));
    emit downloadProgressChanged();
}

void ModelDownloadManager::markDownloaded(const QString &modelIdentifier)
{
    // The timer stops before the state changes, whichever thread reports.
    if (QThread::currentThread() == thread()) {
        stopProgressTimer(modelIdentifier);
        onMainThread([this, modelIdentifier] { finishDownload(modelIdentifier); });
    } else {
        onMainThread([this, modelIdentifier] {
            stopProgressTimer(modelIdentifier);
            finishDownload(modelIdentifier);
        });
    }
}

void ModelDownloadManager::finishDownload(const QString &modelIdentifier)
{
    qCInfo(lcModelDownloadManager) << "Downloaded" << modelIdentifier;
    // Progress jumps to 1.0 whatever the simulation had reached.
    m_downloadProgress.insert(modelIdentifier, 1.0);
    emit downloadProgressChanged();
    if (!m_downloadedModels.contains(modelIdentifier)) {
        m_downloadedModels.insert(modelIdentifier);
        emit downloadedModelsChanged();
    }
    // A success removes any failure left by an earlier attempt.
    setFailure(modelIdentifier, std::nullopt);
    std::unique_ptr<Timer> delay = m_timers.singleShot();
    // The raw pointer lets the callback find and remove its own timer from m_clearTimers; several
    // finished models can each have one pending.
    Timer *pending = delay.get();
    m_clearTimers.push_back(std::move(delay));
    pending->start(kFinishingDelay, [this, modelIdentifier, pending] {
        const QString identifier = modelIdentifier; // the timer, and this function with it, goes next
        // Removing the entry destroys the timer that holds this callback, so after it only the
        // copied identifier is used.
        std::erase_if(m_clearTimers, [pending](const std::unique_ptr<Timer> &t) { return t.get() == pending; });
        clearDownloadState(identifier);
    });
}

void ModelDownloadManager::cancelDownload(const QString &modelIdentifier)
{
    // Same split as in markDownloaded(): the timer is stopped before the state clears.
    if (QThread::currentThread() == thread()) {
        stopProgressTimer(modelIdentifier);
        onMainThread([this, modelIdentifier] { clearDownloadState(modelIdentifier); });
    } else {
        onMainThread([this, modelIdentifier] {
            stopProgressTimer(modelIdentifier);
            clearDownloadState(modelIdentifier);
        });
    }
}

void ModelDownloadManager::downloadFailed(const QString &modelIdentifier, const QString &message)
{
    qCWarning(lcModelDownloadManager) << "Download of" << modelIdentifier << "failed:" << message;
    // From another thread the timer is left to endWithFailure(), which stops it on this thread.
    if (QThread::currentThread() == thread())
        stopProgressTimer(modelIdentifier);
    onMainThread([this, modelIdentifier, message] { endWithFailure(modelIdentifier, message); });
}

void ModelDownloadManager::fetchFailed(const QString &modelIdentifier, const QString &message)
{
    qCWarning(lcModelDownloadManager) << "A dictation's download of" << modelIdentifier << "failed:" << message;
    onMainThread([this, modelIdentifier, message] {
        // The download the card asked for has its own outcome (a dictation that comes meanwhile shares its
        // transfer): this report must neither show a failure beside it nor stop its progress.
        if (m_requested.contains(modelIdentifier)) {
            qCInfo(lcModelDownloadManager) << "Not shown: a download of" << modelIdentifier << "asked for since runs";
            return;
        }
        endWithFailure(modelIdentifier, message);
    });
}

void ModelDownloadManager::endWithFailure(const QString &modelIdentifier, const QString &message)
{
    // The timer stops, then the downloading state clears, which also drops the card's mark from
    // m_requested, and only then is the message set, so the card sees an idle model with its
    // failure.
    stopProgressTimer(modelIdentifier);
    clearDownloadState(modelIdentifier);
    setFailure(modelIdentifier, message);
}

void ModelDownloadManager::stopDownload(const QString &modelIdentifier)
{
    if (QThread::currentThread() != thread()) {
        // Moving to this thread first keeps the cancel post behind any request that
        // startDownload() has already posted.
        onMainThread([this, modelIdentifier] { stopDownload(modelIdentifier); });
        return;
    }
    // Called on this thread, so the timer stops at once and the state clears on the next turn of
    // the event loop.
    cancelDownload(modelIdentifier);
    NotificationHub *hub = m_options.notifications;
    if (!hub)
        return;
    // The same way as the request, so the wrapper hears them in order.
    m_posting.start([hub, modelIdentifier] { hub->postCancelModelDownload(modelIdentifier); });
}

void ModelDownloadManager::setFailure(const QString &modelIdentifier, const std::optional<QString> &message)
{
    // An unchanged failure, none to none included, sends no signal.
    if (failureMessage(modelIdentifier) == message)
        return;
    if (message)
        m_downloadFailures.insert(modelIdentifier, *message);
    else
        m_downloadFailures.remove(modelIdentifier);
    emit downloadFailuresChanged();
}

void ModelDownloadManager::clearDownloadState(const QString &modelIdentifier)
{
    m_requested.remove(modelIdentifier);
    // Set to false rather than removed, so a model once started stays in isDownloading.
    m_isDownloading.insert(modelIdentifier, false);
    emit isDownloadingChanged();
    // The signal is sent only when a progress entry existed.
    if (m_downloadProgress.remove(modelIdentifier))
        emit downloadProgressChanged();
    m_downloadStartTimes.remove(modelIdentifier);
}

std::optional<QString> ModelDownloadManager::estimatedTimeRemaining(const QString &modelIdentifier) const
{
    const auto start = m_downloadStartTimes.constFind(modelIdentifier);
    const auto estimate = modelEstimates().constFind(modelIdentifier);
    const auto progress = m_downloadProgress.constFind(modelIdentifier);
    if (start == m_downloadStartTimes.constEnd() || estimate == modelEstimates().constEnd() ||
        progress == m_downloadProgress.constEnd() || !(*progress > 0.0))
        return std::nullopt;
    const double elapsed = std::chrono::duration<double>(now() - *start).count();
    // For example, a 50 s estimate with 12.3 s elapsed gives 37.7, shown as "37s"; once past the
    // estimate it stays at "0s".
    return formatDuration(std::max(0.0, estimate->downloadTime - elapsed));
}
