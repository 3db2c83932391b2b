#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

class QNetworkAccessManager;
class QObject;

// What the text services share about talking to their outside services: addresses, headers that carry a key, and
// the one question every answer is judged by first, whether an HTTP answer came back at all.
namespace ServiceRequest {

struct Answer
{
    // An HTTP answer came back whole, whatever its status. False for a connection failure, a time-out (also one in
    // the middle of the body) or a cancelled request.
    bool reached = false;
    int status = 0;
    QByteArray body;
};

using Completion = std::function<void(const Answer &answer)>;

// The service's base address with the path appended to its own path ("https://host/prefix" + "/v2/usage").
QUrl endpoint(const QUrl &base, const QString &path);

// No control character (CR, LF, NUL, tab, DEL and the rest): a value with one could end a header early and smuggle
// another in.
bool isHeaderSafe(QStringView value);

// A request with the transfer time-out given. It never follows a redirect: a key in a header is for the service it
// was meant for, and a redirect is an answer like any other.
QNetworkRequest makeRequest(const QUrl &url, std::chrono::milliseconds timeout);

// Sends the request from the calling thread (the network manager's) and calls `done` once on the context's thread
// when it ends; never when the context is gone by then.
void send(QNetworkAccessManager &network, const QByteArray &method, const QNetworkRequest &request,
          const QByteArray &body, QObject *context, Completion done);

} // namespace ServiceRequest
