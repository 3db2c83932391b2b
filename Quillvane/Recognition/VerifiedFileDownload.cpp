#include "VerifiedFileDownload.h"

#include "Platform/FileWrite.h"
#include "Platform/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <filesystem>

QUILLVANE_LOGGING_CATEGORY(lcVerifiedFileDownload, "recognition", "VerifiedFileDownload")

namespace {

// Our own name, so that what an interrupted download left can be told from anything else in the folder.
const QString kPartialSuffix = QStringLiteral(".quillvane-partial");
constexpr int kClaimRounds = 5;
// What the transfer reads, hashes and writes at a time: between two, it looks whether it was stopped.
constexpr qint64 kSliceBytes = 1024 * 1024;
// What may wait in memory for the transfer's thread: beyond it, the network reads no further until it was written.
constexpr qint64 kReadAheadBytes = 8 * 1024 * 1024;

QString partialPath(const QString &targetPath)
{
    return targetPath + kPartialSuffix;
}

} // namespace

// The GET itself, on the transfer's thread, made there and gone before that thread ends: the answer's body is read,
// hashed and written into the partial file as it comes, and checked against the expectation at its end. Tells its
// end once, unless it was stopped.
class VerifiedFileDownload::Transfer : public QObject
{
public:
    using Report = std::function<void(std::optional<DownloadError>)>;

    Transfer(const VerifiedFileDownload &download, int descriptor, const std::atomic<bool> &stopping, Report report)
        : m_url(download.m_url)
        , m_expectation(download.m_expectation)
        , m_limits(download.m_limits)
        , m_stopping(stopping)
        , m_report(std::move(report))
    {
        m_inactivity.setSingleShot(true);
        m_inactivity.setInterval(m_limits.inactivityTimeoutMs);
        connect(&m_inactivity, &QTimer::timeout, this,
                [this] { fail(DownloadError::answer(DownloadError::timedOut, QStringLiteral("Timed out"))); });
        // The download's own descriptor: the file stays open, and locked, on its side until the thread has ended.
        if (!m_file.open(descriptor, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
            m_failure = DownloadError::disk(m_file.error(), m_file.errorString());
        if (m_expectation.digest)
            m_hash.emplace(m_expectation.digest->algorithm);
    }

    ~Transfer() override
    {
        if (m_reply) {
            m_reply->disconnect(this);
            m_reply->abort();
            delete m_reply;
        }
    }

    void start()
    {
        if (m_failure) {
            end(m_failure);
            return;
        }
        QNetworkRequest request(m_url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setMaximumRedirectsAllowed(m_limits.maximumRedirects);
        request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Quillvane/" QUILLVANE_VERSION));
        m_reply = m_network.get(request);
        m_reply->setReadBufferSize(kReadAheadBytes);
        connect(m_reply, &QNetworkReply::readyRead, this, &Transfer::onReadyRead);
        connect(m_reply, &QNetworkReply::finished, this, &Transfer::onFinished);
        // Redirect hops and header arrivals count as activity too.
        connect(m_reply, &QNetworkReply::metaDataChanged, &m_inactivity, qOverload<>(&QTimer::start));
        connect(m_reply, &QNetworkReply::redirected, &m_inactivity, qOverload<>(&QTimer::start));
        m_inactivity.start();
    }

private:
    std::optional<int> statusCode() const
    {
        const QVariant status = m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
        if (!status.isValid())
            return std::nullopt;
        return status.toInt();
    }

    void onReadyRead()
    {
        if (!m_reply)
            return;
        if (m_failure) {
            m_reply->readAll(); // an error page: drain it, the failure is known
            return;
        }
        m_inactivity.start();
        // Only the final answer's body reaches here; anything but 200 is not the file.
        if (const std::optional<int> status = statusCode(); status && *status != 200) {
            // Not aborted: the network stack is about to fail the reply itself, and an error page is short.
            m_failure = DownloadError::answer(*status, QStringLiteral("HTTP %1").arg(*status));
            m_reply->readAll();
            return;
        }
        const qint64 limit = m_expectation.size.value_or(m_expectation.maximumSize);
        while (m_reply->bytesAvailable() > 0) {
            if (m_stopping.load(std::memory_order_relaxed)) {
                // Gone with what is queued for it, so the thread's loop comes to its end at once.
                m_reply->disconnect(this);
                m_reply->abort();
                m_reply->deleteLater();
                m_reply.clear();
                return;
            }
            const QByteArray chunk = m_reply->read(kSliceBytes);
            m_received += chunk.size();
            if (m_received > limit) {
                fail(DownloadError::answer(DownloadError::sizeMismatch, QStringLiteral("Size mismatch")));
                return;
            }
            if (m_hash)
                m_hash->addData(chunk);
            if (const FileWrite write = FileWrite::to(m_file, chunk.constData(), chunk.size()); !write.complete()) {
                fail(DownloadError::disk(QFileDevice::WriteError, write.reason));
                return;
            }
        }
    }

    void onFinished()
    {
        m_inactivity.stop();
        if (!m_failure && m_reply->bytesAvailable() > 0)
            onReadyRead();
        if (!m_reply) // stopped meanwhile
            return;
        if (m_failure) {
            end(m_failure);
            return;
        }

        const QNetworkReply::NetworkError error = m_reply->error();
        const std::optional<int> status = statusCode();
        // Network-layer failures (refused, reset, too many or insecure redirects) come before the status, which may
        // be that of an intermediate redirect.
        const bool networkLayer = error != QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError;
        if (!networkLayer && status && *status != 200) {
            end(DownloadError::answer(*status, QStringLiteral("HTTP %1").arg(*status)));
            return;
        }
        if (error != QNetworkReply::NoError) {
            end(DownloadError::network(error, m_reply->errorString()));
            return;
        }
        if (!status) {
            end(DownloadError::answer(DownloadError::invalidResponse, QStringLiteral("Invalid response")));
            return;
        }
        if (m_expectation.size && m_received != *m_expectation.size) {
            qCWarning(lcVerifiedFileDownload, "Downloaded %lld bytes, expected %lld", m_received, *m_expectation.size);
            end(DownloadError::answer(DownloadError::sizeMismatch, QStringLiteral("Size mismatch")));
            return;
        }
        if (m_hash && m_hash->result().toHex() != m_expectation.digest->hex.toLower()) {
            qCWarning(lcVerifiedFileDownload, "Downloaded file has the wrong digest");
            end(DownloadError::answer(DownloadError::digestMismatch, QStringLiteral("Digest mismatch")));
            return;
        }
        end(std::nullopt);
    }

    void fail(DownloadError error)
    {
        if (m_failure || m_ended)
            return;
        m_failure = std::move(error);
        if (!m_reply || m_reply->isFinished())
            end(m_failure);
        else
            m_reply->abort(); // emits finished, which reports the failure
    }

    void end(std::optional<DownloadError> error)
    {
        if (m_ended)
            return;
        m_ended = true;
        m_inactivity.stop();
        m_file.close();
        if (m_reply) {
            m_reply->disconnect(this);
            m_reply->deleteLater();
            m_reply.clear();
        }
        m_report(std::move(error));
    }

    const QUrl m_url;
    const Expectation m_expectation;
    const Limits m_limits;
    const std::atomic<bool> &m_stopping;
    const Report m_report;
    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_reply;
    QFile m_file; // writes through the download's descriptor of the partial file
    std::optional<QCryptographicHash> m_hash;
    qint64 m_received = 0;
    QTimer m_inactivity;
    std::optional<DownloadError> m_failure;
    bool m_ended = false;
};

// The thread a transfer runs on, with its event loop. Its end reaches the download through that one's event loop.
class VerifiedFileDownload::TransferThread : public QThread
{
public:
    TransferThread(VerifiedFileDownload &download, int descriptor)
        : m_download(download)
        , m_descriptor(descriptor)
    {
        setObjectName(QStringLiteral("Model download"));
    }

    // Any thread: the transfer ends at its next step, telling nothing; wait() then returns soon.
    void stop()
    {
        m_stopping.store(true);
        quit();
    }

protected:
    void run() override
    {
        VerifiedFileDownload *download = &m_download;
        Transfer transfer(m_download, m_descriptor, m_stopping, [this, download](std::optional<DownloadError> error) {
            // Never run once the download is gone: it waits for this thread first, and its queued calls go with it.
            QMetaObject::invokeMethod(
                download, [download, error] { download->onTransferEnded(error); }, Qt::QueuedConnection);
            quit();
        });
        if (m_stopping.load())
            return;
        transfer.start();
        exec();
    }

private:
    VerifiedFileDownload &m_download;
    const int m_descriptor;
    std::atomic<bool> m_stopping{false};
};

VerifiedFileDownload::VerifiedFileDownload(QUrl url, QString targetPath, Expectation expectation, Limits limits,
                                           QObject *parent)
    : QObject(parent)
    , m_url(std::move(url))
    , m_targetPath(std::move(targetPath))
    , m_expectation(std::move(expectation))
    , m_limits(limits)
    , m_file(partialPath(m_targetPath))
{
    m_lockPoll.setInterval(m_limits.lockPollIntervalMs);
    connect(&m_lockPoll, &QTimer::timeout, this, &VerifiedFileDownload::onLockPoll);
}

VerifiedFileDownload::~VerifiedFileDownload()
{
    stopTransfer();
    discardPartialFile();
}

bool VerifiedFileDownload::isPartialFile(const QString &targetPath, const QString &fileName)
{
    return fileName == QFileInfo(partialPath(targetPath)).fileName();
}

bool VerifiedFileDownload::removePartialFile(const QString &targetPath)
{
    const QString partial = partialPath(targetPath);
    if (!QFileInfo(partial).isFile())
        return false;
    // A second process (started without a session bus, or on another machine sharing the home folder) may be
    // writing it. Read-write: a lock between machines needs it. One that cannot be opened goes as before.
    QFile file(partial);
    FileLock lock;
    if (file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
        switch (lock.tryLock(file)) {
        case FileLock::Outcome::heldElsewhere:
            qCInfo(lcVerifiedFileDownload) << "Leaving" << partial << "- another download holds it";
            return false;
        case FileLock::Outcome::locked:
        case FileLock::Outcome::unavailable:
            if (!lock.isNamedBy(partial))
                return false; // finished or removed meanwhile
            break;
        case FileLock::Outcome::failed:
            break;
        }
    }
    if (!QFile::remove(partial)) {
        qCWarning(lcVerifiedFileDownload) << "Cannot remove the partial download" << partial;
        return false;
    }
    qCInfo(lcVerifiedFileDownload) << "Removed the partial download" << partial;
    return true;
}

void VerifiedFileDownload::start(Completion completion)
{
    m_completion = std::move(completion);
    QDir().mkpath(QFileInfo(m_targetPath).absolutePath());
    claimPartialFile();
}

void VerifiedFileDownload::claimPartialFile()
{
    // Another download may finish, give up or take the partial file between our open and our lock: the lock counts
    // only for the file the path still names once we hold it, and a file it renamed over the target is the model.
    // A few rounds settle any other race.
    for (int round = 0; round < kClaimRounds; ++round) {
        m_lock.release();
        m_file.close();
        // The partial file sits beside the target so the final rename is atomic; the target is untouched until
        // then. Read-write, not write-only: that would truncate a file another download is writing.
        if (!m_file.open(QIODevice::ReadWrite)) {
            finish(DownloadError::disk(m_file.error(), m_file.errorString()));
            return;
        }
        if (m_afterOpen)
            m_afterOpen();
        switch (m_lock.tryLock(m_file)) {
        case FileLock::Outcome::heldElsewhere:
            waitForOtherDownload();
            return;
        case FileLock::Outcome::failed:
            finish(DownloadError::disk(QFileDevice::OpenError, QStringLiteral("Cannot lock the partial file")));
            return;
        case FileLock::Outcome::locked:
        case FileLock::Outcome::unavailable: // a file system without locks: as safe as it was before locks
            break;
        }
        if (!m_lock.isNamedBy(m_file.fileName())) {
            if (tookOtherInstall())
                return;
            continue;
        }
        // What an interrupted earlier download of this file left would stay for good: up to the whole model's size.
        if (!m_file.resize(0)) {
            finish(DownloadError::disk(m_file.error(), m_file.errorString()));
            return;
        }
        m_opened = true;
        sendRequest();
        return;
    }
    finish(DownloadError::disk(QFileDevice::OpenError, QStringLiteral("The partial file kept changing")));
}

void VerifiedFileDownload::waitForOtherDownload()
{
    qCInfo(lcVerifiedFileDownload) << "Another download is writing" << m_file.fileName() << "- waiting for it";
    m_heldSize = m_file.size();
    m_heldQuiet.start();
    m_lockPoll.start();
}

void VerifiedFileDownload::onLockPoll()
{
    const FileLock::Outcome outcome = m_lock.tryLock(m_file);
    if (outcome == FileLock::Outcome::heldElsewhere) {
        if (const qint64 size = m_file.size(); size != m_heldSize) {
            m_heldSize = size;
            m_heldQuiet.start();
        } else if (m_heldQuiet.hasExpired(2LL * m_limits.inactivityTimeoutMs)) {
            // Stopped or hung (a live one gives up by then): its file is still not ours to take.
            m_lockPoll.stop();
            finish(DownloadError{DownloadError::Origin::request, 0,
                                 QStringLiteral("another Quillvane process is downloading this model and has "
                                                "stopped progressing")});
        }
        return;
    }
    m_lockPoll.stop();
    if (!tookOtherInstall())
        claimPartialFile(); // it failed, was cancelled or its process died: our turn
}

bool VerifiedFileDownload::tookOtherInstall()
{
    // The download that wrote the partial file we locked ended. When it installed the target, that file is the target
    // now: verified by it against the same expectation.
    if (!m_lock.isNamedBy(m_targetPath))
        return false;
    qCInfo(lcVerifiedFileDownload) << "Another download installed" << m_targetPath;
    finish(std::nullopt);
    return true;
}

void VerifiedFileDownload::sendRequest()
{
    m_transfer = std::make_unique<TransferThread>(*this, m_file.handle());
    m_transfer->start();
}

void VerifiedFileDownload::stopTransfer()
{
    if (!m_transfer)
        return;
    m_transfer->stop();
    m_transfer->wait();
    m_transfer.reset();
}

void VerifiedFileDownload::onTransferEnded(std::optional<DownloadError> error)
{
    stopTransfer(); // it has ended: only its thread's last steps are waited for
    if (error) {
        finish(error);
        return;
    }
    m_file.close(); // the lock stays until the rename is done
    if (m_file.error() != QFileDevice::NoError) {
        finish(DownloadError::disk(m_file.error(), m_file.errorString()));
        return;
    }
    if (!m_lock.isNamedBy(m_file.fileName())) {
        // Only a download that takes no locks can have removed or replaced it: what the path names is not ours.
        m_opened = false;
        finish(DownloadError::disk(QFileDevice::RenameError, QStringLiteral("The partial file was replaced")));
        return;
    }
    // Over the target in one step: whoever looks sees the earlier file or the verified one, never a part.
    std::error_code renamed;
    std::filesystem::rename(QFile::encodeName(m_file.fileName()).toStdString(),
                            QFile::encodeName(m_targetPath).toStdString(), renamed);
    if (renamed) {
        finish(DownloadError::disk(QFileDevice::RenameError, QString::fromStdString(renamed.message())));
        return;
    }
    m_opened = false;
    finish(std::nullopt);
}

void VerifiedFileDownload::discardPartialFile()
{
    // Only a file this download claimed, and by path while its lock still holds: never one another download writes.
    if (!m_opened)
        return;
    m_opened = false;
    if (m_lock.isNamedBy(m_file.fileName()))
        QFile::remove(m_file.fileName());
    m_file.close();
    m_lock.release();
}

void VerifiedFileDownload::finish(std::optional<DownloadError> error)
{
    if (m_finished)
        return;
    m_finished = true;
    m_lockPoll.stop();
    if (error)
        discardPartialFile(); // now, rather than when this object goes
    m_file.close();
    m_lock.release();
    Completion completion = std::move(m_completion);
    deleteLater();
    if (completion)
        completion(std::move(error));
}
