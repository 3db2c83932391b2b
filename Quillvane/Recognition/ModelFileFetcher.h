#pragma once

#include "DownloadError.h"
#include "ModelCatalogue.h"
#include "VerifiedFileDownload.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPromise>
#include <QUrl>

#include <memory>
#include <optional>

// Puts model files on disk on request from any thread: a file already there is used as it is; a missing one is
// downloaded from the model host through a verified download (temporary file, size and digest, atomic rename); a
// file without a pinned digest must also pass its engine's structure check, or it is removed again. One transfer per
// file: a request for a file being downloaded joins that transfer. A file whose download failed is not asked for
// again: later requests get that failure at once, until forgetFailures(). The transfers start and end on this
// object's thread, which must run an event loop; their data goes through threads of their own.
class ModelFileFetcher : public QObject
{
    Q_OBJECT

public:
    using Outcome = std::optional<DownloadError>; // nothing: the file is on disk

    ModelFileFetcher(QUrl modelHost, VerifiedFileDownload::Limits limits, QObject *parent = nullptr);
    ~ModelFileFetcher() override;

    // Any thread. Fulfilled (on this object's thread, or at once) when the file is on disk or could not be put there.
    QFuture<Outcome> fetch(const ModelFile &model, const QString &path);
    // Any thread; blocks until fetch() is fulfilled. Never call it on this object's own thread.
    Outcome fetchAndWait(const ModelFile &model, const QString &path);
    // Any thread. The next request for a file whose download failed tries again.
    void forgetFailures();
    // Fails every request in progress as cancelled; the transfers stop and leave nothing behind. Later requests
    // fetch again. On this object's thread.
    void stop();
    // stop(), and every later request fails too. On this object's thread.
    void cancelAll();

private:
    using Promise = std::shared_ptr<QPromise<Outcome>>;

    void begin(const ModelFile &model, const QString &path);
    void finish(const QString &path, const Outcome &outcome);

    const QUrl m_modelHost;
    const VerifiedFileDownload::Limits m_limits;

    QMutex m_mutex;
    QHash<QString, QList<Promise>> m_waiting; // by path; guarded by m_mutex
    QHash<QString, DownloadError> m_failures; // by path: the last failed download; guarded by m_mutex
    bool m_cancelled = false;                 // guarded by m_mutex
    QHash<QString, VerifiedFileDownload *> m_transfers; // by path; this object's thread only
};
