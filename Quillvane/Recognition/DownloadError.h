#pragma once

#include <QFileDevice>
#include <QNetworkReply>
#include <QString>

// Why a model download did not install its file, for any engine. The origin says who raised it; the engine wrapper
// that reports it names the domain its logs show.
struct DownloadError
{
    enum class Origin {
        answer,  // the server's answer: an HTTP status as code, or one of the negative codes below
        network, // the transport: a QNetworkReply::NetworkError as code
        disk,    // the file: a QFileDevice::FileError as code
        request,   // a request the wrapper cannot serve, such as a model it does not know
        cancelled, // stopped on purpose (a "Cancel", or the wrapper going away): not a failure of the model host
    };
    enum : qint64 {
        invalidResponse = -1, // "Invalid response": not an HTTP answer
        sizeMismatch = -2,
        digestMismatch = -3,
        timedOut = -4, // nothing arrived for the inactivity timeout
    };

    Origin origin = Origin::answer;
    qint64 code = 0;
    QString description;

    static DownloadError answer(qint64 code, const QString &description) { return {Origin::answer, code, description}; }
    static DownloadError network(QNetworkReply::NetworkError error, const QString &description)
    {
        return {Origin::network, error, description};
    }
    static DownloadError disk(QFileDevice::FileError error, const QString &description)
    {
        return {Origin::disk, error, description};
    }
    static DownloadError cancelled() { return {Origin::cancelled, 0, QStringLiteral("Cancelled")}; }
    bool isCancelled() const { return origin == Origin::cancelled; }

    // What an engine card shows: short, and no address or path in it.
    QString summary() const;

    bool operator==(const DownloadError &other) const = default;

    // The domain in the engine's logs: "<engine>Download" for the answer (e.g. "WhisperCppDownload"), "<engine>Error"
    // for a request it cannot serve, "QNetworkReply" for the transport and "QFileDevice" for the disk.
    QString domain(const QString &engineName) const
    {
        switch (origin) {
        case Origin::answer:
            return engineName + QLatin1String("Download");
        case Origin::network:
            return QStringLiteral("QNetworkReply");
        case Origin::disk:
            return QStringLiteral("QFileDevice");
        case Origin::request:
        case Origin::cancelled:
            return engineName + QLatin1String("Error");
        }
        return {};
    }
};
