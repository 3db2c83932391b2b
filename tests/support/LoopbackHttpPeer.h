#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSemaphore>
#include <QString>
#include <QTcpServer>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

// A scripted HTTP/1.1 server on 127.0.0.1 (a free port) for tests of network clients. Routes answer with any status,
// headers and body, slowly, truncated or never; unknown routes get a 404. Every request is recorded. It lives in the
// thread that made it and serves only while that thread's event loop runs: waiting on a QNetworkReply with an event
// loop does that, and so does waitForRequests().
class LoopbackHttpPeer : public QObject
{
    Q_OBJECT

public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Request
    {
        QByteArray method;
        QByteArray target; // the path with its query, as sent
        QByteArray version;
        Headers headers;                         // in the order sent, names as sent
        QByteArray body;                         // Content-Length or chunked bodies, decoded
        int connection = 0;                      // the TCP connection it came on, counted from 1
        std::chrono::milliseconds receivedAt{0}; // since the peer was made

        QByteArray path() const { return target.contains('?') ? target.left(target.indexOf('?')) : target; }
        // The first value of a header, names compared case-insensitively; empty when absent.
        QByteArray header(const QByteArray &name) const;
    };

    struct Response
    {
        int status = 200;
        Headers headers; // Content-Length is added unless given here
        QByteArray body;
        // When above 0, the body is this many zero bytes instead, made as fast as the client takes them: a model's
        // size served without holding it. Not with chunkSize.
        qint64 zeroBody = 0;
        // Silence before the status line.
        std::chrono::milliseconds delay{0};
        // When above 0, the body goes out in chunks of this size, with chunkInterval before each chunk but the first.
        qsizetype chunkSize = 0;
        std::chrono::milliseconds chunkInterval{0};
        // When 0 or more: Content-Length still announces the whole body, but only this many bytes of it are sent
        // before the connection closes.
        qsizetype truncateAt = -1;
        // Never answer; the connection stays open until the client gives up.
        bool stall = false;
        // Close the connection after this response.
        bool close = false;

        static Response text(int status, const QByteArray &body,
                             const QByteArray &contentType = "text/plain; charset=utf-8");
        static Response json(int status, const QByteArray &json);
        static Response redirect(int status, const QByteArray &location);
        static Response stalled();
        // 200 with `size` zero bytes (zeroBody), as a model host would send a file.
        static Response zeroes(qint64 size);
        // The SHA-256 (hex) of what zeroes(size) sends.
        static QByteArray zeroesSha256(qint64 size);
    };

    explicit LoopbackHttpPeer(QObject *parent = nullptr);
    ~LoopbackHttpPeer() override;

    // False (with errorString()) only if no loopback port could be had.
    bool isListening() const { return m_server.isListening(); }
    QString errorString() const { return m_server.errorString(); }
    QUrl baseUrl() const; // http://127.0.0.1:<port>
    QUrl url(const QString &pathAndQuery) const;

    // METHOD PATH gets this response from now on. A path with a query matches only that query; one without matches
    // the path whatever the query. HEAD falls back to the GET route.
    void setRoute(const QByteArray &method, const QByteArray &path, const Response &response);
    // Successive requests get these responses in turn; the last one then repeats.
    void setRouteSequence(const QByteArray &method, const QByteArray &path, const QList<Response> &responses);
    void clearRoutes() { m_routes.clear(); }

    QList<Request> requests() const { return m_requests; }
    qsizetype requestCount() const { return m_requests.size(); }
    void clearRequests() { m_requests.clear(); }
    int connectionCount() const { return m_connectionCount; }

    // Spins the event loop until at least count requests are recorded; fails listing what came on timeout.
    ::testing::AssertionResult waitForRequests(qsizetype count,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    struct Connection;
    struct Route
    {
        QList<Response> responses;
        qsizetype next = 0;
    };

    void accept();
    void serve(int number);
    Response responseFor(const Request &request);
    void respond(int number, const Request &request, const Response &response);
    void sendHead(int number, const Request &request, const Response &response);
    void sendNextChunk(int number);
    void sendZeroes(int number);
    void finish(int number);
    void fail(int number, int status, const QByteArray &reason);

    QTcpServer m_server;
    QElapsedTimer m_clock;
    QHash<QPair<QByteArray, QByteArray>, Route> m_routes;
    QList<Request> m_requests;
    std::map<int, std::unique_ptr<Connection>> m_connections;
    int m_connectionCount = 0;
};

// A LoopbackHttpPeer on a thread of its own, so that it serves whatever the test's thread does meanwhile (waits in a
// blocking call, keeps busy, runs no event loop): a host that sends as fast as it can.
class LoopbackHttpPeerThread : private QThread
{
public:
    LoopbackHttpPeerThread();
    ~LoopbackHttpPeerThread() override;

    // Runs `use` with the peer on the peer's thread, and waits for it.
    void with(const std::function<void(LoopbackHttpPeer &)> &use);
    QUrl baseUrl() const { return m_baseUrl; }
    QUrl url(const QString &pathAndQuery) const { return m_baseUrl.resolved(QUrl(pathAndQuery)); }

private:
    void run() override;

    LoopbackHttpPeer *m_peer = nullptr; // made and gone on the thread
    QUrl m_baseUrl;
    QSemaphore m_ready;
};
