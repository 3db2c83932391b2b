#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

// Why a download did not install its file. The domain says who raised it: "WhisperCppDownload" for the answer
// itself (an HTTP status as code, or one of the negative codes below), "QNetworkReply" for the transport,
// "QFileDevice" for the disk, "WhisperCppError" for a request the transcriber cannot serve.
struct ModelDownloadError
{
    QString domain;
    qint64 code = 0;
    QString description;

    static constexpr const char *kDownloadDomain = "WhisperCppDownload";
    enum : qint64 {
        invalidResponse = -1, // "Invalid response": not an HTTP answer
        sizeMismatch = -2,
        digestMismatch = -3,
        timedOut = -4, // nothing arrived for the inactivity timeout
    };

    static ModelDownloadError download(qint64 code, const QString &description)
    {
        return {QString::fromLatin1(kDownloadDomain), code, description};
    }
};

// One GET streamed into a temporary file beside the target, hashed on the way, and renamed over the target only
// when the answer was 200, complete, of the expected size and SHA-1. Anything else removes the temporary file and
// leaves an existing target as it was. Redirects are followed up to a limit (never from https to http); a transfer
// that goes quiet for the inactivity timeout is abandoned. Lives on the thread of the network manager.
class VerifiedFileDownload : public QObject
{
    Q_OBJECT

public:
    struct Expectation
    {
        std::optional<qint64> size; // exact bytes, when known
        QByteArray sha1;            // lower-case hex
        // Refused beyond this when the size is not known, so a runaway answer cannot fill the disk.
        qint64 maximumSize = 4LL * 1024 * 1024 * 1024;
    };
    struct Limits
    {
        int inactivityTimeoutMs = 60000;
        int maximumRedirects = 10;
    };
    using Completion = std::function<void(std::optional<ModelDownloadError>)>;

    VerifiedFileDownload(QNetworkAccessManager &network, QUrl url, QString targetPath, Expectation expectation,
                         Limits limits, QObject *parent = nullptr);
    ~VerifiedFileDownload() override;

    // Calls the completion exactly once, on this object's thread, then deletes this object later.
    void start(Completion completion);

private:
    void onReadyRead();
    void onFinished();
    void fail(ModelDownloadError error);
    void finish(std::optional<ModelDownloadError> error);
    std::optional<int> statusCode() const;

    QNetworkAccessManager &m_network;
    QUrl m_url;
    QString m_targetPath;
    Expectation m_expectation;
    Limits m_limits;
    Completion m_completion;

    QPointer<QNetworkReply> m_reply;
    QSaveFile m_file;
    QCryptographicHash m_hash{QCryptographicHash::Sha1};
    qint64 m_received = 0;
    QTimer m_inactivity;
    std::optional<ModelDownloadError> m_failure;
    bool m_finished = false;
};
