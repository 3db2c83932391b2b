/*
 * Serves model files to callers on any thread. fetch() answers at once for a file already present,
 * a cancelled fetcher or a remembered failure. Otherwise it queues the caller's promise under the
 * path, and the first waiter schedules begin() on this object's thread. begin() runs one verified
 * download per path, and its completion records any failure and hands a single outcome to every
 * waiter through finish(). m_mutex guards the waiters, the failures and the cancelled flag, while
 * m_transfers is touched only on the owning thread.
 */
#include "ModelFileFetcher.h"

#include "ParakeetModelValidator.h"
#include "VadModelValidator.h"
#include "WhisperModelValidator.h"

#include "Platform/Logging.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

QUILLVANE_LOGGING_CATEGORY(lcModelFileFetcher, "recognition", "ModelFileFetcher")

namespace {

// Builds a future that is already finished with one result, for answers that need no transfer, so
// the caller never waits on this object's thread.
QFuture<ModelFileFetcher::Outcome> ready(const ModelFileFetcher::Outcome &outcome)
{
    QPromise<ModelFileFetcher::Outcome> promise;
    QFuture<ModelFileFetcher::Outcome> future = promise.future();
    promise.start();
    promise.addResult(outcome);
    promise.finish();
    return future;
}

// A file without a pinned digest is only known to be sound once its structure checks out; one that does not is
// removed again, so it is never taken for an installed model.
std::optional<DownloadError> structureProblem(const ModelFile &model, const QString &path)
{
    if (model.digest)
        return std::nullopt;
    QString problem;
    switch (model.engine) {
    case ModelEngine::parakeet:
        problem = ParakeetModelValidator::problem(path);
        break;
    case ModelEngine::whisperCpp:
        problem = WhisperModelValidator::problem(path);
        break;
    case ModelEngine::voiceActivity:
        problem = VadModelValidator::problem(path);
        break;
    }
    if (problem.isEmpty())
        return std::nullopt;
    // The file is removed before the error is returned, so a retry after forgetFailures()
    // downloads it again instead of finding it and reporting success.
    QFile::remove(path);
    return DownloadError::answer(DownloadError::invalidResponse, QStringLiteral("not a sound model: %1").arg(problem));
}

} // namespace

ModelFileFetcher::ModelFileFetcher(QUrl modelHost, VerifiedFileDownload::Limits limits, QObject *parent)
    : QObject(parent)
    , m_modelHost(std::move(modelHost))
    , m_limits(limits)
{
}

ModelFileFetcher::~ModelFileFetcher()
{
    cancelAll();
}

QFuture<ModelFileFetcher::Outcome> ModelFileFetcher::fetch(const ModelFile &model, const QString &path)
{
    // Downloads are renamed into place only when complete and verified, so a file that is there is whole.
    if (QFileInfo::exists(path))
        return ready(std::nullopt);
    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> future = promise->future();
    promise->start();
    QMutexLocker lock(&m_mutex);
    if (m_cancelled)
        return ready(DownloadError::cancelled());
    if (const auto failed = m_failures.constFind(path); failed != m_failures.constEnd()) {
        // A host that sent a wrong file or went quiet would do it again: one attempt until asked to retry.
        qCInfo(lcModelFileFetcher) << "Not downloading" << model.fileName << "again after:" << failed->description;
        return ready(*failed);
    }
    // The first waiter for a path queues begin(), so the transfer starts on this object's thread
    // even when fetch() runs elsewhere. Later waiters only join the list, and the same finish()
    // fulfils them all.
    QList<Promise> &waiting = m_waiting[path];
    waiting.append(promise);
    if (waiting.size() == 1)
        QMetaObject::invokeMethod(
            this, [this, model, path] { begin(model, path); }, Qt::QueuedConnection);
    else
        qCInfo(lcModelFileFetcher) << "Joining the download of" << model.fileName;
    return future;
}

ModelFileFetcher::Outcome ModelFileFetcher::fetchAndWait(const ModelFile &model, const QString &path)
{
    // Waiting on the owning thread would block the event loop that runs begin() and the download's
    // completion, so the future could never finish.
    if (QThread::currentThread() == thread()) {
        qCCritical(lcModelFileFetcher, "A fetch would wait for its own thread");
        return DownloadError{DownloadError::Origin::request, 0, QStringLiteral("Fetched on the serving thread")};
    }
    QFuture<Outcome> future = fetch(model, path);
    future.waitForFinished();
    return future.result();
}

void ModelFileFetcher::begin(const ModelFile &model, const QString &path)
{
    {
        QMutexLocker lock(&m_mutex);
        // A stop() between scheduling and running empties m_waiting, which leaves this begin with
        // nobody to serve, so it starts nothing.
        if (m_cancelled || !m_waiting.contains(path))
            return;
    }
    if (m_transfers.contains(path)) // a begin queued before a stop() and one queued after it
        return;
    if (QFileInfo::exists(path)) { // arrived meanwhile
        finish(path, std::nullopt);
        return;
    }
    const QUrl url = ModelCatalogue::downloadUrl(m_modelHost, model);
    qCInfo(lcModelFileFetcher) << "Downloading" << model.fileName << "from" << url.toDisplayString();
    VerifiedFileDownload::Expectation expectation{model.size, model.digest};
    if (model.maximumSize)
        expectation.maximumSize = *model.maximumSize;
    auto *download = new VerifiedFileDownload(url, path, expectation, m_limits, this);
    m_transfers.insert(path, download);
    download->start([this, model, path](std::optional<DownloadError> error) {
        // The entry is removed first, so a later begin() for the same path is not refused as a
        // duplicate.
        m_transfers.remove(path);
        if (!error)
            error = structureProblem(model, path);
        if (error) {
            qCWarning(lcModelFileFetcher) << "Download failed:" << error->code << error->description;
            QMutexLocker lock(&m_mutex);
            // The failure is recorded under the lock so that fetch() calls on other threads see it
            // and return it at once.
            m_failures.insert(path, *error);
        } else {
            qCInfo(lcModelFileFetcher) << "Downloaded" << path;
        }
        finish(path, error);
    });
}

void ModelFileFetcher::finish(const QString &path, const Outcome &outcome)
{
    // Waiters are taken out under the lock and fulfilled after it is released, so no result is
    // delivered while m_mutex is held. A fetch() that arrives after the take starts a fresh list.
    QList<Promise> waiting;
    {
        QMutexLocker lock(&m_mutex);
        waiting = m_waiting.take(path);
    }
    for (const Promise &promise : waiting) {
        promise->addResult(outcome);
        promise->finish();
    }
}

void ModelFileFetcher::forgetFailures()
{
    QMutexLocker lock(&m_mutex);
    m_failures.clear();
}

void ModelFileFetcher::cancelAll()
{
    {
        QMutexLocker lock(&m_mutex);
        // The flag is set before stop(), so a fetch() that arrives between the two is refused
        // rather than queued after stop() has taken the waiters.
        m_cancelled = true;
    }
    stop();
}

void ModelFileFetcher::stop()
{
    QHash<QString, QList<Promise>> waiting;
    {
        QMutexLocker lock(&m_mutex);
        waiting = std::exchange(m_waiting, {});
    }
    for (const QList<Promise> &promises : std::as_const(waiting)) {
        for (const Promise &promise : promises) {
            promise->addResult(DownloadError::cancelled());
            promise->finish();
        }
    }
    // The transfers stop: each removes its temporary file, and none reports.
    for (VerifiedFileDownload *download : std::exchange(m_transfers, {}))
        delete download;
}
