/*
 * Serves scripted HTTP/1.1 responses over loopback TCP. Each accepted socket gets a Connection
 * stored under its number. readyRead appends the socket's bytes to that Connection's buffer, and
 * serve() parses as many complete requests as the buffer holds, records each one, picks a response
 * by route and hands it to respond(). The response then goes out in one write, is trickled out by
 * timers, or is sent as zero blocks that are refilled on bytesWritten. finish() then either closes
 * the connection or clears busy and queues serve() for pipelined requests, so each connection has
 * one response in flight at a time. LoopbackHttpPeerThread builds a peer inside its own thread and
 * releases its caller only once the peer's URL is known.
 */
#include "LoopbackHttpPeer.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace std::chrono_literals;

// State for one TCP connection, owned by m_connections under its number; every callback looks it
// up by that number, so an erased entry silences later timers and signals.
struct LoopbackHttpPeer::Connection
{
    QTcpSocket *socket = nullptr;
    QByteArray buffer;         // received, not yet parsed
    bool busy = false;         // a response is under way (or stalled); pipelined requests wait in the buffer
    bool continueSent = false; // "100 Continue" already sent for the request being read
    bool closeAfter = false;   // the response under way ends the connection
    QByteArray pending;        // body bytes still to trickle out
    qint64 zeroesLeft = 0;     // zero bytes of the body still to make and send
    // Copied from the Response when the body is trickled: sendNextChunk sends trickleSize bytes of
    // pending every trickleInterval.
    qsizetype trickleSize = 0;
    std::chrono::milliseconds trickleInterval{0};
};

namespace {

// Requests larger than this in their head are refused rather than buffered forever.
constexpr qsizetype MaxHeadSize = 64 * 1024;

// Incomplete means wait for more bytes; Bad means answer with an error and close the connection.
enum class Parse { Incomplete, Complete, Bad };

struct ParseResult
{
    Parse state = Parse::Incomplete;
    bool headComplete = false;
    qsizetype consumed = 0;
    // Every Bad result keeps 400 except a head that grows past MaxHeadSize, which gets 431.
    int errorStatus = 400;
    QByteArray errorReason;
};

QByteArray reasonPhrase(int status)
{
    static const QHash<int, QByteArray> phrases{
        {100, "Continue"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {204, "No Content"},
        {206, "Partial Content"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {413, "Content Too Large"},
        {415, "Unsupported Media Type"},
        {418, "I'm a teapot"},
        {422, "Unprocessable Content"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
    };
    // A status missing from the table still gets the phrase "Status", so the status line always
    // has a code and a phrase.
    return phrases.value(status, "Status");
}

// Matches whole comma-separated tokens, ignoring surrounding spaces and case: "keep-alive,
// Upgrade" contains "upgrade", but "closed" does not contain "close".
bool hasToken(const QByteArray &headerValue, const QByteArray &token)
{
    for (const QByteArray &part : headerValue.split(','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool wantsKeepAlive(const LoopbackHttpPeer::Request &request)
{
    const QByteArray connection = request.header("Connection");
    // HTTP/1.0 closes unless the client asks to keep the connection; later versions keep it unless
    // the client asks to close.
    if (request.version == "HTTP/1.0")
        return hasToken(connection, "keep-alive");
    return !hasToken(connection, "close");
}

// Decodes a chunked body starting at from; Incomplete until the last chunk and the trailers are in.
Parse decodeChunked(const QByteArray &buffer, qsizetype from, QByteArray &body, qsizetype &end)
{
    // Example: "5\r\nhello\r\n0\r\n\r\n" read from 0 gives size 5 and body "hello", and pos moves
    // to 10; the size-0 line moves pos to 13, where the empty line sets end to 15.
    qsizetype pos = from;
    // The body is rebuilt on every call, because serve reparses the whole buffer after each read
    // and a partial decode from an Incomplete attempt must not accumulate.
    body.clear();
    while (true) {
        const qsizetype lineEnd = buffer.indexOf("\r\n", pos);
        if (lineEnd < 0)
            return Parse::Incomplete;
        QByteArray sizeText = buffer.mid(pos, lineEnd - pos);
        if (const qsizetype extension = sizeText.indexOf(';'); extension >= 0)
            sizeText.truncate(extension); // chunk extensions are ignored
        sizeText = sizeText.trimmed();
        bool ok = false;
        const qlonglong size = sizeText.toLongLong(&ok, 16);
        // The line end was already found, so an empty or non-hex size line is Bad rather than
        // Incomplete.
        if (!ok || size < 0)
            return Parse::Bad;
        pos = lineEnd + 2;
        if (size == 0) {
            // Trailers, if any, end with an empty line.
            if (buffer.mid(pos, 2) == "\r\n") {
                end = pos + 2;
                return Parse::Complete;
            }
            const qsizetype trailersEnd = buffer.indexOf("\r\n\r\n", pos);
            if (trailersEnd < 0)
                return Parse::Incomplete;
            end = trailersEnd + 4;
            return Parse::Complete;
        }
        // The chunk and its closing CRLF must both be in the buffer before the chunk is checked; a
        // chunk still arriving waits.
        if (buffer.size() < pos + size + 2)
            return Parse::Incomplete;
        if (buffer.mid(pos + size, 2) != "\r\n")
            return Parse::Bad;
        body += buffer.mid(pos, size);
        pos += size + 2;
    }
}

// Parses one request at the start of the buffer without changing the buffer; consumed tells the
// caller how many bytes to drop. The result stays Incomplete until the head and the whole body are
// in.
ParseResult parseRequest(const QByteArray &buffer, LoopbackHttpPeer::Request &request)
{
    ParseResult result;
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        // Only a head that is still unfinished beyond MaxHeadSize is refused; a long head that has
        // already ended is accepted.
        if (buffer.size() > MaxHeadSize) {
            result.state = Parse::Bad;
            result.errorStatus = 431;
            result.errorReason = "request head too large";
        }
        return result;
    }
    result.headComplete = true;

    // Splitting on LF and then trimming each line strips the CR of CRLF line endings.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || requestLine[0].isEmpty() || requestLine[1].isEmpty() ||
        !requestLine[2].startsWith("HTTP/1.")) {
        result.state = Parse::Bad;
        result.errorReason = "malformed request line";
        return result;
    }
    request.method = requestLine[0];
    request.target = requestLine[1];
    request.version = requestLine[2];
    request.headers.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // A colon at 0 means an empty name and -1 means there is no colon; both make the request
        // Bad.
        if (colon <= 0) {
            result.state = Parse::Bad;
            result.errorReason = "malformed header line";
            return result;
        }
        request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }

    const qsizetype bodyStart = headEnd + 4;
    // A chunked Transfer-Encoding is checked first, so it wins over any Content-Length.
    if (hasToken(request.header("Transfer-Encoding"), "chunked")) {
        qsizetype end = 0;
        result.state = decodeChunked(buffer, bodyStart, request.body, end);
        if (result.state == Parse::Bad)
            result.errorReason = "malformed chunked body";
        result.consumed = end;
        return result;
    }
    const QByteArray lengthText = request.header("Content-Length");
    qlonglong length = 0;
    // Without Content-Length the body is empty, so a complete head alone gives a Complete request.
    if (!lengthText.isEmpty()) {
        bool ok = false;
        length = lengthText.toLongLong(&ok);
        if (!ok || length < 0) {
            result.state = Parse::Bad;
            result.errorReason = "malformed Content-Length";
            return result;
        }
    }
    // Example: with the head ending at 100, the body starts at 104; with Content-Length 10, the
    // request needs 114 bytes and stays Incomplete with fewer.
    if (buffer.size() < bodyStart + length)
        return result;
    request.body = buffer.mid(bodyStart, length);
    result.consumed = bodyStart + length;
    result.state = Parse::Complete;
    return result;
}

} // namespace

QByteArray LoopbackHttpPeer::Request::header(const QByteArray &name) const
{
    // Only the first matching header is returned; later repeats are visible only through headers.
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

LoopbackHttpPeer::Response LoopbackHttpPeer::Response::text(int status, const QByteArray &body,
                                                            const QByteArray &contentType)
{
    Response response;
    response.status = status;
    response.headers = {{"Content-Type", contentType}};
    response.body = body;
    return response;
}

LoopbackHttpPeer::Response LoopbackHttpPeer::Response::json(int status, const QByteArray &json)
{
    return text(status, json, "application/json");
}

LoopbackHttpPeer::Response LoopbackHttpPeer::Response::redirect(int status, const QByteArray &location)
{
    Response response;
    response.status = status;
    response.headers = {{"Location", location}};
    return response;
}

LoopbackHttpPeer::Response LoopbackHttpPeer::Response::stalled()
{
    Response response;
    response.stall = true;
    return response;
}

LoopbackHttpPeer::Response LoopbackHttpPeer::Response::zeroes(qint64 size)
{
    // The body stays empty: sendHead sees zeroBody, announces it as Content-Length and streams
    // that many zeros.
    Response response = text(200, {}, "application/octet-stream");
    response.zeroBody = size;
    return response;
}

QByteArray LoopbackHttpPeer::Response::zeroesSha256(qint64 size)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QByteArray block(1024 * 1024, '\0');
    // Hashes in 1 MiB slices, so a large size needs no buffer of its own size; 2.5 MiB is hashed
    // as two full blocks and one half block. A size of 0 gives the hash of empty input.
    for (qint64 left = size; left > 0; left -= block.size())
        hash.addData(QByteArrayView(block).first(std::min(left, qint64(block.size()))));
    return hash.result().toHex();
}

LoopbackHttpPeer::LoopbackHttpPeer(QObject *parent)
    : QObject(parent)
{
    // receivedAt of each request counts from here.
    m_clock.start();
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackHttpPeer::accept);
    // Port 0 lets the system pick a free port; a failure shows only through isListening().
    m_server.listen(QHostAddress::LocalHost, 0);
}

LoopbackHttpPeer::~LoopbackHttpPeer()
{
    m_server.close();
    // Sockets must not signal into a half-destroyed peer.
    for (auto &[number, connection] : m_connections) {
        connection->socket->disconnect(this);
        delete connection->socket;
    }
}

QUrl LoopbackHttpPeer::baseUrl() const
{
    // Reads the port at each call; it is 0 when the server is not listening.
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

QUrl LoopbackHttpPeer::url(const QString &pathAndQuery) const
{
    // Resolving against an empty base path gives "/a" for both "a" and "/a".
    return baseUrl().resolved(QUrl(pathAndQuery));
}

void LoopbackHttpPeer::setRoute(const QByteArray &method, const QByteArray &path, const Response &response)
{
    setRouteSequence(method, path, {response});
}

void LoopbackHttpPeer::setRouteSequence(const QByteArray &method, const QByteArray &path,
                                        const QList<Response> &responses)
{
    // An empty list is not allowed, because responseFor always indexes the last entry.
    Q_ASSERT(!responses.isEmpty());
    // Replaces any route with the same method and path, and restarts its sequence at the first
    // response.
    m_routes.insert({method, path}, Route{responses, 0});
}

::testing::AssertionResult LoopbackHttpPeer::waitForRequests(qsizetype count, std::chrono::milliseconds timeout)
{
    // qWaitFor spins this thread's event loop, which is what lets a peer living on this thread
    // serve during the wait.
    if (QTest::qWaitFor([&] { return m_requests.size() >= count; }, int(timeout.count())))
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << "expected " << count << " request(s) within " << timeout.count() << " ms, got " << m_requests.size();
    for (const Request &request : m_requests)
        failure << "\n  " << request.method.constData() << ' ' << request.target.constData();
    return failure;
}

void LoopbackHttpPeer::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // Numbers start at 1 and are never reused, so a callback holding the number of a gone
        // connection can never reach a later one.
        const int number = ++m_connectionCount;
        socket->setParent(this);
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        m_connections.emplace(number, std::move(connection));

        // Each read appends to the buffer and reruns serve, which reparses from the start of the
        // buffer.
        connect(socket, &QTcpSocket::readyRead, this, [this, number] {
            auto it = m_connections.find(number);
            if (it == m_connections.end())
                return;
            it->second->buffer += it->second->socket->readAll();
            serve(number);
        });
        // Removal is queued: disconnected can be emitted from inside our own calls on the socket.
        connect(socket, &QTcpSocket::bytesWritten, this, [this, number] {
            auto it = m_connections.find(number);
            if (it != m_connections.end() && it->second->zeroesLeft > 0)
                sendZeroes(number);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, number] {
            QMetaObject::invokeMethod(
                this,
                [this, number] {
                    auto it = m_connections.find(number);
                    if (it == m_connections.end())
                        return;
                    it->second->socket->deleteLater();
                    // Once the entry is erased, every pending timer or callback for this number
                    // finds nothing and returns.
                    m_connections.erase(it);
                },
                Qt::QueuedConnection);
        });
    }
}

void LoopbackHttpPeer::serve(int number)
{
    while (true) {
        // The connection is looked up again on each pass rather than held, so a connection missing
        // from the map ends the loop.
        auto it = m_connections.find(number);
        if (it == m_connections.end())
            return;
        Connection &connection = *it->second;
        // busy stops the loop while a response is under way; later pipelined requests wait in the
        // buffer until finish clears busy.
        if (connection.busy || connection.buffer.isEmpty())
            return;

        Request request;
        const ParseResult parsed = parseRequest(connection.buffer, request);
        if (parsed.state == Parse::Bad) {
            fail(number, parsed.errorStatus, parsed.errorReason);
            return;
        }
        if (parsed.state == Parse::Incomplete) {
            // Clients that ask first (curl does for large uploads) wait for this before sending the body.
            if (parsed.headComplete && !connection.continueSent &&
                request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0) {
                connection.continueSent = true;
                connection.socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            return;
        }

        // Only this request's bytes are dropped; a pipelined request after it stays in the buffer
        // for the next pass.
        connection.buffer.remove(0, parsed.consumed);
        // Reset so that the next request's Expect header gets its own 100 Continue.
        connection.continueSent = false;
        request.connection = number;
        request.receivedAt = std::chrono::milliseconds(m_clock.elapsed());
        m_requests.append(request);
        // respond sets busy, so the loop goes on only if the whole response finished synchronously
        // and finish cleared busy again.
        respond(number, request, responseFor(request));
    }
}

LoopbackHttpPeer::Response LoopbackHttpPeer::responseFor(const Request &request)
{
    // HEAD is answered like GET when it has no route of its own, as servers do.
    const QList<QByteArray> methods =
        request.method == "HEAD" ? QList<QByteArray>{"HEAD", "GET"} : QList<QByteArray>{request.method};
    auto route = m_routes.end();
    for (const QByteArray &method : methods) {
        route = m_routes.find({method, request.target});
        if (route == m_routes.end())
            route = m_routes.find({method, request.path()});
        if (route != m_routes.end())
            break;
    }
    if (route == m_routes.end())
        return Response::text(404, "no route for " + request.method + ' ' + request.target + '\n');
    // Example: a sequence of three responses gives requests responses 0, 1, 2, 2, 2, and so on;
    // next keeps counting and qMin pins it to the last entry.
    const Response response = route->responses.at(qMin(route->next, route->responses.size() - 1));
    ++route->next;
    return response;
}

void LoopbackHttpPeer::respond(int number, const Request &request, const Response &response)
{
    Connection &connection = *m_connections.at(number);
    // busy is set even for a stall, which never reaches finish, so that connection answers no
    // further request.
    connection.busy = true;
    if (response.stall)
        return;
    if (response.delay > 0ms) {
        // The timer's context is the socket, so it never fires after the socket is deleted;
        // sendHead also checks that the connection is still there and connected.
        QTimer::singleShot(response.delay, Qt::PreciseTimer, connection.socket,
                           [this, number, request, response] { sendHead(number, request, response); });
        return;
    }
    sendHead(number, request, response);
}

void LoopbackHttpPeer::sendHead(int number, const Request &request, const Response &response)
{
    auto it = m_connections.find(number);
    if (it == m_connections.end() || it->second->socket->state() != QAbstractSocket::ConnectedState)
        return;
    Connection &connection = *it->second;

    const int status = response.status;
    // HEAD requests and 1xx, 204 and 304 statuses send no body, though a HEAD response still
    // announces its length.
    const bool bodyAllowed =
        request.method != "HEAD" && !(status >= 100 && status < 200) && status != 204 && status != 304;
    // truncateAt forces a close, because the client can only see a cut-short body if the
    // connection ends.
    connection.closeAfter = !wantsKeepAlive(request) || response.close || response.truncateAt >= 0;

    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    // A Content-Length among the response's own headers stops the computed one from being added;
    // otherwise the full body or zeroBody size is announced, even when truncateAt or HEAD sends
    // less.
    bool hasLength = false;
    for (const auto &[name, value] : response.headers) {
        head += name + ": " + value + "\r\n";
        hasLength = hasLength || name.compare("Content-Length", Qt::CaseInsensitive) == 0;
    }
    // A HEAD answer announces the length the body would have.
    if (!hasLength && status >= 200 && status != 204 && status != 304)
        head +=
            "Content-Length: " + QByteArray::number(response.zeroBody > 0 ? response.zeroBody : response.body.size()) +
            "\r\n";
    if (connection.closeAfter)
        head += "Connection: close\r\n";
    head += "\r\n";

    // Example: zeroBody of 10 MiB with truncateAt 1000 announces 10 MiB, streams 1000 zero bytes,
    // and finish then closes the connection.
    if (bodyAllowed && response.zeroBody > 0) {
        connection.zeroesLeft =
            response.truncateAt >= 0 ? std::min(response.zeroBody, qint64(response.truncateAt)) : response.zeroBody;
        connection.socket->write(head);
        sendZeroes(number);
        return;
    }
    QByteArray body;
    if (bodyAllowed)
        body = response.truncateAt >= 0 ? response.body.left(response.truncateAt) : response.body;
    // Example: a 10-byte body with chunkSize 4 sends the head and 4 bytes now, then 4 bytes and
    // finally 2 bytes, one interval apart; a body no longer than chunkSize goes out at once.
    if (response.chunkSize > 0 && body.size() > response.chunkSize) {
        connection.pending = body.mid(response.chunkSize);
        connection.trickleSize = response.chunkSize;
        connection.trickleInterval = response.chunkInterval;
        connection.socket->write(head + body.left(response.chunkSize));
        QTimer::singleShot(connection.trickleInterval, Qt::PreciseTimer, connection.socket,
                           [this, number] { sendNextChunk(number); });
        return;
    }
    connection.socket->write(head + body);
    finish(number);
}

void LoopbackHttpPeer::sendNextChunk(int number)
{
    auto it = m_connections.find(number);
    if (it == m_connections.end() || it->second->socket->state() != QAbstractSocket::ConnectedState)
        return;
    Connection &connection = *it->second;
    // left() takes whatever remains when fewer than trickleSize bytes are left.
    connection.socket->write(connection.pending.left(connection.trickleSize));
    connection.pending.remove(0, connection.trickleSize);
    if (!connection.pending.isEmpty()) {
        QTimer::singleShot(connection.trickleInterval, Qt::PreciseTimer, connection.socket,
                           [this, number] { sendNextChunk(number); });
        return;
    }
    finish(number);
}

void LoopbackHttpPeer::sendZeroes(int number)
{
    auto it = m_connections.find(number);
    if (it == m_connections.end() || it->second->socket->state() != QAbstractSocket::ConnectedState)
        return;
    Connection &connection = *it->second;
    // A few blocks ahead of the socket: the rest follows as it takes them (bytesWritten).
    static const QByteArray block(1024 * 1024, '\0');
    // Writing stops once 4 MiB wait in the socket's buffer; bytesWritten calls this again as the
    // buffer drains, so a large zeroBody is never held in memory whole.
    while (connection.zeroesLeft > 0 && connection.socket->bytesToWrite() < 4 * block.size()) {
        const qint64 size = std::min(connection.zeroesLeft, qint64(block.size()));
        connection.socket->write(block.constData(), size);
        connection.zeroesLeft -= size;
    }
    if (connection.zeroesLeft == 0)
        finish(number);
}

void LoopbackHttpPeer::finish(int number)
{
    Connection &connection = *m_connections.at(number);
    if (connection.closeAfter) {
        // Sends what is buffered, then closes; a truncated body thus ends early at the client.
        connection.socket->disconnectFromHost();
        return;
    }
    // Clearing busy lets the next buffered request through, whether from serve's own loop or from
    // the queued call below.
    connection.busy = false;
    // Pipelined requests already buffered are answered next, from the event loop.
    if (!connection.buffer.isEmpty())
        QMetaObject::invokeMethod(
            this, [this, number] { serve(number); }, Qt::QueuedConnection);
}

void LoopbackHttpPeer::fail(int number, int status, const QByteArray &reason)
{
    Connection &connection = *m_connections.at(number);
    connection.busy = true; // whatever else arrives on this connection is ignored
    const QByteArray body = reason + '\n';
    // Error responses always close the connection and carry the reason as a plain-text body,
    // whatever the client asked for.
    connection.socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                             "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    connection.socket->disconnectFromHost();
}

// Blocks until run() has made the peer, so baseUrl() and with() can be used as soon as
// construction returns.
LoopbackHttpPeerThread::LoopbackHttpPeerThread()
{
    setObjectName(QStringLiteral("Loopback HTTP peer"));
    start();
    m_ready.acquire();
}

LoopbackHttpPeerThread::~LoopbackHttpPeerThread()
{
    // quit ends exec() in run(), so the peer is destroyed on its own thread before wait() returns.
    quit();
    wait();
}

void LoopbackHttpPeerThread::with(const std::function<void(LoopbackHttpPeer &)> &use)
{
    // The blocking queued call runs use on the peer's thread and holds the caller until it
    // returns, which keeps use alive while it is captured by reference. Qt requires the caller to
    // be on a thread other than the peer's for this kind of call.
    QMetaObject::invokeMethod(
        m_peer, [this, &use] { use(*m_peer); }, Qt::BlockingQueuedConnection);
}

void LoopbackHttpPeerThread::run()
{
    // The peer is made here rather than in the constructor, so it and its sockets belong to this
    // thread and are served by exec().
    LoopbackHttpPeer peer;
    if (!peer.isListening())
        ADD_FAILURE() << "the peer listens nowhere: " << qPrintable(peer.errorString());
    // m_peer and m_baseUrl are written before the semaphore is released, so the waiting
    // constructor sees both.
    m_peer = &peer;
    m_baseUrl = peer.baseUrl();
    m_ready.release();
    exec();
}
