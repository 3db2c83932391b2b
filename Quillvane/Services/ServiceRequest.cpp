/*
 * Shared helpers for the text services' HTTP calls: endpoint builds a service address,
 * isHeaderSafe screens values before they become headers, makeRequest sets the time-out and turns
 * off redirects, and send issues the request and reduces its outcome to an Answer handed to one
 * callback.
 */
#include "ServiceRequest.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace ServiceRequest {

QUrl endpoint(const QUrl &base, const QString &path)
{
    QUrl url = base;
    QString basePath = base.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    return url;
}

bool isHeaderSafe(QStringView value)
{
    for (const QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

QNetworkRequest makeRequest(const QUrl &url, std::chrono::milliseconds timeout)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(int(timeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

void send(QNetworkAccessManager &network, const QByteArray &method, const QNetworkRequest &request,
          const QByteArray &body, QObject *context, Completion done)
{
    QNetworkReply *reply = nullptr;
    if (method == "GET")
        reply = network.get(request);
    else if (method == "POST")
        reply = network.post(request, body);
    else
        reply = network.sendCustomRequest(request, method, body);
    // The reply is deleted later in every outcome. Body and status are taken only when an HTTP
    // answer came, so a failed request gives reached false, status 0 and an empty body.
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, done = std::move(done)] {
        reply->deleteLater();
        Answer answer;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Errors below 200 are the connection's (refused, closed, timed out, cancelled, proxy); those from 200 up
        // describe an HTTP answer that did come.
        const int error = int(reply->error());
        const bool transportFailed = error > 0 && error < 200;
        if (status.isValid() && !transportFailed) {
            answer.reached = true;
            answer.status = status.toInt();
            answer.body = reply->readAll();
        }
        done(answer);
    });
}

} // namespace ServiceRequest
