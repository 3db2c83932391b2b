#include "VerifiedFileDownload.h"

#include "Platform/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <filesystem>

QUILLVANE_LOGGING_CATEGORY(lcVerifiedFileDownload, "recognition", "VerifiedFileDownload")

namespace {

// Our own name, so that what an interrupted download left can be told from anything else in the folder.
const QString kPartialSuffix = QStringLiteral(".quillvane-partial");

QString partialPath(const QString &targetPath)
{
    return targetPath + kPartialSuffix;
}

} // namespace

VerifiedFileDownload::VerifiedFileDownload(QNetworkAccessManager &network, QUrl url, QString targetPath,
                                           Expectation expectation, Limits limits, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_url(std::move(url))
    , m_targetPath(std::move(targetPath))
    , m_expectation(std::move(expectation))
    , m_limits(limits)
    , m_file(partialPath(m_targetPath))
{
    m_inactivity.setSingleShot(true);
    m_inactivity.setInterval(m_limits.inactivityTimeoutMs);
    connect(&m_inactivity, &QTimer::timeout, this,
            [this] { fail(DownloadError::answer(DownloadError::timedOut, QStringLiteral("Timed out"))); });
}

VerifiedFileDownload::~VerifiedFileDownload()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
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
    if (m_expectation.digest)
        m_hash.emplace(m_expectation.digest->algorithm);

    QDir().mkpath(QFileInfo(m_targetPath).absolutePath());
    // What an interrupted earlier download of this file left would stay for good: up to the whole model's size.
    removePartialFile(m_targetPath);
    // The partial file sits beside the target so the final rename is atomic; the target is untouched until then.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        finish(DownloadError::disk(m_file.error(), m_file.errorString()));
        return;
    }
    m_opened = true;

    QNetworkRequest request(m_url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(m_limits.maximumRedirects);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Quillvane/" QUILLVANE_VERSION));
    m_reply = m_network.get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &VerifiedFileDownload::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &VerifiedFileDownload::onFinished);
    // Redirect hops and header arrivals count as activity too.
    connect(m_reply, &QNetworkReply::metaDataChanged, &m_inactivity, qOverload<>(&QTimer::start));
    connect(m_reply, &QNetworkReply::redirected, &m_inactivity, qOverload<>(&QTimer::start));
    m_inactivity.start();
}

std::optional<int> VerifiedFileDownload::statusCode() const
{
    const QVariant status = m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
    if (!status.isValid())
        return std::nullopt;
    return status.toInt();
}

void VerifiedFileDownload::onReadyRead()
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
    const QByteArray chunk = m_reply->readAll();
    m_received += chunk.size();
    const qint64 limit = m_expectation.size.value_or(m_expectation.maximumSize);
    if (m_received > limit) {
        fail(DownloadError::answer(DownloadError::sizeMismatch, QStringLiteral("Size mismatch")));
        return;
    }
    if (m_hash)
        m_hash->addData(chunk);
    if (m_file.write(chunk) != chunk.size())
        fail(DownloadError::disk(m_file.error(), m_file.errorString()));
}

void VerifiedFileDownload::onFinished()
{
    m_inactivity.stop();
    if (m_failure) {
        finish(m_failure);
        return;
    }
    if (m_reply->bytesAvailable() > 0)
        onReadyRead();
    if (m_failure) {
        finish(m_failure);
        return;
    }

    const QNetworkReply::NetworkError error = m_reply->error();
    const std::optional<int> status = statusCode();
    // Network-layer failures (refused, reset, too many or insecure redirects) come before the status, which may
    // be that of an intermediate redirect.
    const bool networkLayer = error != QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError;
    if (!networkLayer && status && *status != 200) {
        finish(DownloadError::answer(*status, QStringLiteral("HTTP %1").arg(*status)));
        return;
    }
    if (error != QNetworkReply::NoError) {
        finish(DownloadError::network(error, m_reply->errorString()));
        return;
    }
    if (!status) {
        finish(DownloadError::answer(DownloadError::invalidResponse, QStringLiteral("Invalid response")));
        return;
    }
    if (m_expectation.size && m_received != *m_expectation.size) {
        qCWarning(lcVerifiedFileDownload, "Downloaded %lld bytes, expected %lld", m_received, *m_expectation.size);
        finish(DownloadError::answer(DownloadError::sizeMismatch, QStringLiteral("Size mismatch")));
        return;
    }
    if (m_hash && m_hash->result().toHex() != m_expectation.digest->hex.toLower()) {
        qCWarning(lcVerifiedFileDownload, "Downloaded file has the wrong digest");
        finish(DownloadError::answer(DownloadError::digestMismatch, QStringLiteral("Digest mismatch")));
        return;
    }
    if (!m_file.flush()) {
        finish(DownloadError::disk(m_file.error(), m_file.errorString()));
        return;
    }
    m_file.close();
    if (m_file.error() != QFileDevice::NoError) {
        finish(DownloadError::disk(m_file.error(), m_file.errorString()));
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

void VerifiedFileDownload::fail(DownloadError error)
{
    if (m_failure || m_finished)
        return;
    m_failure = std::move(error);
    if (!m_reply || m_reply->isFinished()) {
        finish(m_failure);
    } else {
        m_reply->abort(); // emits finished, which reports the failure
    }
}

void VerifiedFileDownload::discardPartialFile()
{
    // Only a file this download opened: never one that another download of the target writes.
    if (!m_opened)
        return;
    m_opened = false;
    m_file.close();
    QFile::remove(m_file.fileName());
}

void VerifiedFileDownload::finish(std::optional<DownloadError> error)
{
    if (m_finished)
        return;
    m_finished = true;
    m_inactivity.stop();
    if (error)
        discardPartialFile(); // now, rather than when this object goes
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->deleteLater();
        m_reply.clear();
    }
    Completion completion = std::move(m_completion);
    deleteLater();
    if (completion)
        completion(std::move(error));
}
