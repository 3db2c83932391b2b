/*
 * Tests LoopbackHttpPeer, a local HTTP server that answers routes with scripted responses and
 * records every request it parses. Most tests drive it through QNetworkAccessManager via fetch(),
 * which keeps processing events until the reply finishes and collects what the client saw into a
 * Fetched. ResponseModes runs one table of scripted behaviours, such as delays, trickled or
 * truncated bodies, generated zero bodies and stalls, through that client. RawRequests writes
 * bytes over a bare QTcpSocket to reach parsing paths the client never produces. Other tests cover
 * routing, request recording, keep-alive, redirects, waiting and teardown.
 */
#include "support/LoopbackHttpPeer.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using Response = LoopbackHttpPeer::Response;

namespace {

// What a QNetworkAccessManager client saw of one request.
struct Fetched
{
    bool finished = false;
    int status = 0; // 0 when no response head arrived
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    QUrl url;      // after redirects
    int reads = 0; // readyRead signals: a trickled body arrives in several
    qint64 elapsedMs = 0;
};

// Sends one request and waits up to 10 s for it; a timeout is recorded as a failure, but the
// Fetched is still returned, so callers check finished.
Fetched fetch(QNetworkAccessManager &manager, QNetworkRequest request, const QByteArray &verb = "GET",
              const QByteArray &body = {})
{
    QElapsedTimer clock;
    clock.start();
    // head() and get() rather than a custom verb: only they tell the manager what body to expect.
    QNetworkReply *reply = verb == "GET"    ? manager.get(request)
                           : verb == "HEAD" ? manager.head(request)
                                            : manager.sendCustomRequest(request, verb, body);
    Fetched fetched;
    // The reply is the context object, so the connection ends when the reply is deleted below;
    // each signal appends what has arrived and counts one burst of data.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        ++fetched.reads;
        fetched.body += reply->readAll();
    });
    // qWaitFor keeps processing events while it waits, so the reply's signals are delivered during
    // the wait.
    fetched.finished = QTest::qWaitFor([&] { return reply->isFinished(); }, 10000);
    if (!fetched.finished) {
        ADD_FAILURE() << verb.constData() << ' ' << qPrintable(request.url().toString()) << " got no reply in 10 s";
        // Aborting makes the reply finish, so its fields can be read and it can be deleted.
        reply->abort();
    }
    // Data still buffered when the reply finished is collected here; a reply closed by the abort
    // is not read.
    if (reply->isOpen())
        fetched.body += reply->readAll();
    fetched.elapsedMs = clock.elapsed();
    // A missing status attribute is an invalid QVariant, which toInt turns into 0, the field's
    // value for "no head".
    fetched.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    fetched.error = reply->error();
    fetched.errorString = reply->errorString();
    fetched.url = reply->url();
    // The lambda's captures point into this frame, so the reply is deleted before returning.
    delete reply;
    return fetched;
}

Fetched get(QNetworkAccessManager &manager, const QUrl &url, int transferTimeoutMs = 0)
{
    QNetworkRequest request(url);
    // A transfer timeout of 0 or less leaves the manager's default in place.
    if (transferTimeoutMs > 0)
        request.setTransferTimeout(transferTimeoutMs);
    return fetch(manager, request);
}

class LoopbackHttpPeerTest : public ::testing::Test
{
protected:
    // The peer listens from construction; if it does not, no test here could reach it.
    void SetUp() override { ASSERT_TRUE(m_peer.isListening()) << qPrintable(m_peer.errorString()); }

    LoopbackHttpPeer m_peer;
    QNetworkAccessManager m_manager;
};

// --- How routes answer, as a QNetworkAccessManager client sees it ---------------------------------------------

Response slowed(Response response, std::chrono::milliseconds delay)
{
    // Each of these helpers changes fields of a copy, so a table row can stack them on a factory
    // response.
    response.delay = delay;
    return response;
}

Response trickled(Response response, qsizetype chunkSize, std::chrono::milliseconds interval)
{
    // For example, chunkSize 5 with a 150 ms interval sends a 15-byte body as three writes with
    // two waits between them.
    response.chunkSize = chunkSize;
    response.chunkInterval = interval;
    return response;
}

Response truncated(Response response, qsizetype sentBytes)
{
    // Only the first sentBytes of the body go out before the connection closes, as the truncated
    // rows expect.
    response.truncateAt = sentBytes;
    return response;
}

Response bare(int status)
{
    // Leaves the body empty, as the 204 row expects.
    Response response;
    response.status = status;
    return response;
}

struct ModeCase
{
    const char *name;
    Response response;
    int clientTimeoutMs; // 0: none
    int status;          // 0: no response head reaches the client
    QByteArray body;
    QNetworkReply::NetworkError error;
    int minElapsedMs; // client timeouts use a coarse timer that may fire up to 5% early
    // The least number of readyRead signals the client must see.
    int minReads;
};

class ResponseModes : public LoopbackHttpPeerTest, public ::testing::WithParamInterface<ModeCase>
{
};

// One route and one request; the row fixes everything the client must observe.
TEST_P(ResponseModes, ClientSeesWhatTheRouteScripts)
{
    const ModeCase &c = GetParam();
    m_peer.setRoute("GET", "/r", c.response);

    const Fetched fetched = get(m_manager, m_peer.url("/r"), c.clientTimeoutMs);

    ASSERT_TRUE(fetched.finished);
    EXPECT_EQ(fetched.status, c.status);
    EXPECT_EQ(fetched.body, c.body);
    EXPECT_EQ(fetched.error, c.error) << qPrintable(fetched.errorString);
    EXPECT_GE(fetched.elapsedMs, c.minElapsedMs);
    EXPECT_GE(fetched.reads, c.minReads);
    EXPECT_EQ(m_peer.requestCount(), 1); // recorded even when never answered
}

// Worked rows: DelayedHead waits 300 ms before the head, so at least 300 ms pass; TrickledBody
// sends 15 bytes in three 5-byte pieces 150 ms apart, giving at least 300 ms and three reads. The
// truncated rows stop after 10 or 6000000 bytes and close, which the client reports as the remote
// host closing. The 300 ms client timeouts allow 280 ms, under the 285 ms a timer firing 5% early
// could give. The client maps 429 to UnknownContentError.
INSTANTIATE_TEST_SUITE_P(
    LoopbackHttpPeer, ResponseModes,
    ::testing::Values(ModeCase{"Ok", Response::text(200, "hello"), 0, 200, "hello", QNetworkReply::NoError, 0, 1},
                      ModeCase{"ServerError", Response::text(503, "busy"), 0, 503, "busy",
                               QNetworkReply::ServiceUnavailableError, 0, 0},
                      ModeCase{"Unauthorized", Response::json(401, R"({"error":"bad key"})"), 0, 401,
                               R"({"error":"bad key"})", QNetworkReply::AuthenticationRequiredError, 0, 0},
                      ModeCase{"UncommonStatus", Response::text(429, "slow down"), 0, 429, "slow down",
                               QNetworkReply::UnknownContentError, 0, 0},
                      ModeCase{"NoContent", bare(204), 0, 204, "", QNetworkReply::NoError, 0, 0},
                      ModeCase{"DelayedHead", slowed(Response::text(200, "late"), 300ms), 0, 200, "late",
                               QNetworkReply::NoError, 300, 1},
                      ModeCase{"TrickledBody", trickled(Response::text(200, "aaaaabbbbbccccc"), 5, 150ms), 0, 200,
                               "aaaaabbbbbccccc", QNetworkReply::NoError, 300, 3},
                      ModeCase{"TruncatedBody", truncated(Response::text(200, QByteArray(100, 'x')), 10), 0, 200,
                               QByteArray(10, 'x'), QNetworkReply::RemoteHostClosedError, 0, 0},
                      // A body of zeros made as it is sent, over several of the socket's buffers.
                      ModeCase{"ZeroBody", Response::zeroes(9000000), 0, 200, QByteArray(9000000, '\0'),
                               QNetworkReply::NoError, 0, 1},
                      ModeCase{"TruncatedZeroBody", truncated(Response::zeroes(9000000), 6000000), 0, 200,
                               QByteArray(6000000, '\0'), QNetworkReply::RemoteHostClosedError, 0, 0},
                      ModeCase{"SlowerThanClientTimeout", slowed(Response::text(200, "late"), 3s), 300, 0, "",
                               QNetworkReply::OperationCanceledError, 280, 0},
                      ModeCase{"Stalled", Response::stalled(), 300, 0, "", QNetworkReply::OperationCanceledError, 280,
                               0}),
    [](const ::testing::TestParamInfo<ModeCase> &info) { return std::string(info.param.name); });

// --- Recording and routing --------------------------------------------------------------------------------------

TEST_F(LoopbackHttpPeerTest, RecordsMethodTargetHeadersAndBody)
{
    m_peer.setRoute("POST", "/v1/upload", Response::json(201, "{}"));
    QNetworkRequest request(m_peer.url("/v1/upload?lang=de&model=small"));
    request.setRawHeader("X-Trace-Id", "abc123");
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
    // The length is given because the data holds a zero byte, which would end a plain C string.
    const QByteArray body("\x00\x01\xff payload", 11);

    const Fetched fetched = fetch(m_manager, request, "POST", body);

    EXPECT_EQ(fetched.status, 201);
    ASSERT_EQ(m_peer.requestCount(), 1);
    const LoopbackHttpPeer::Request recorded = m_peer.requests().first();
    EXPECT_EQ(recorded.method, "POST");
    EXPECT_EQ(recorded.target, "/v1/upload?lang=de&model=small");
    EXPECT_EQ(recorded.path(), "/v1/upload");
    EXPECT_EQ(recorded.header("x-trace-id"), "abc123"); // names compare case-insensitively
    EXPECT_EQ(recorded.header("Content-Type"), "application/octet-stream");
    // The client adds Content-Length itself from the body's 11 bytes.
    EXPECT_EQ(recorded.header("Content-Length"), "11");
    // A missing header reads as an empty value.
    EXPECT_EQ(recorded.header("X-Absent"), "");
    EXPECT_EQ(recorded.body, body);
    // Connections are numbered from 1 in the order the peer accepts them.
    EXPECT_EQ(recorded.connection, 1);
}

TEST_F(LoopbackHttpPeerTest, RoutesByMethodPathAndQueryWithA404Fallback)
{
    // The route with a query matches only that exact query; other queries on the path fall to the
    // route without one.
    m_peer.setRoute("GET", "/search?q=exact", Response::text(200, "exact query"));
    m_peer.setRoute("GET", "/search", Response::text(200, "any query"));
    m_peer.setRoute("DELETE", "/search", Response::text(200, "deleted"));

    EXPECT_EQ(get(m_manager, m_peer.url("/search?q=exact")).body, "exact query");
    EXPECT_EQ(get(m_manager, m_peer.url("/search?q=other")).body, "any query");
    EXPECT_EQ(fetch(m_manager, QNetworkRequest(m_peer.url("/search")), "DELETE").body, "deleted");
    const Fetched unknown = fetch(m_manager, QNetworkRequest(m_peer.url("/search")), "PUT", "x");
    EXPECT_EQ(unknown.status, 404);
    // An unrouted request gets 404 with a body naming its method and path.
    EXPECT_EQ(unknown.body, "no route for PUT /search\n");
    // HEAD has no route of its own here, yet it is answered with 200 and no body.
    const Fetched head = fetch(m_manager, QNetworkRequest(m_peer.url("/search")), "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
}

TEST_F(LoopbackHttpPeerTest, SequenceAnswersInTurnThenRepeatsItsLast)
{
    m_peer.setRouteSequence("GET", "/flaky",
                            {Response::text(503, "busy"), Response::text(500, "oops"), Response::text(200, "ok")});
    QList<int> statuses;
    for (int i = 0; i < 4; ++i)
        statuses.append(get(m_manager, m_peer.url("/flaky")).status);
    // After the third answer, the sequence keeps repeating its last response.
    EXPECT_EQ(statuses, (QList<int>{503, 500, 200, 200}));
}

TEST_F(LoopbackHttpPeerTest, RedirectIsFollowedByTheClient)
{
    // The Location is relative; the client resolves it against the peer's URL.
    m_peer.setRoute("GET", "/old", Response::redirect(302, "/new?from=old"));
    m_peer.setRoute("GET", "/new", Response::text(200, "moved here"));

    const Fetched fetched = get(m_manager, m_peer.url("/old"));

    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.body, "moved here");
    EXPECT_EQ(fetched.url, m_peer.url("/new?from=old"));
    // The peer records both the original and the followed request.
    ASSERT_EQ(m_peer.requestCount(), 2);
    EXPECT_EQ(m_peer.requests()[1].target, "/new?from=old");
}

TEST_F(LoopbackHttpPeerTest, KeepsConnectionsAliveUnlessTheResponseCloses)
{
    struct Case
    {
        bool close;
        QList<int> connections;
    };
    // With keep-alive every request rides connection 1; closing after each answer makes the client
    // reconnect, numbering 1, 2, 3. Each case has its own peer, so the numbers start again at 1.
    for (const Case &c : {Case{false, {1, 1, 1}}, Case{true, {1, 2, 3}}}) {
        LoopbackHttpPeer peer;
        QNetworkAccessManager manager;
        Response response = Response::text(200, "x");
        response.close = c.close;
        peer.setRoute("GET", "/k", response);
        QList<int> connections;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(get(manager, peer.url("/k")).error, QNetworkReply::NoError);
            connections.append(peer.requests().last().connection);
        }
        EXPECT_EQ(connections, c.connections) << "close=" << c.close;
    }
}

TEST_F(LoopbackHttpPeerTest, WaitForRequestsSpinsTheEventLoopAndReportsAShortfall)
{
    // The 100 ms delay keeps the request recorded but unanswered while the waits run.
    m_peer.setRoute("GET", "/w", slowed(Response::text(200, "x"), 100ms));
    QNetworkReply *reply = m_manager.get(QNetworkRequest(m_peer.url("/w?n=1")));

    EXPECT_TRUE(m_peer.waitForRequests(1));
    // Asking for two requests within 50 ms falls short; the message gives the count reached and
    // lists the recorded requests.
    const ::testing::AssertionResult shortfall = m_peer.waitForRequests(2, 50ms);
    EXPECT_FALSE(shortfall);
    EXPECT_THAT(shortfall.message(), ::testing::HasSubstr("got 1"));
    EXPECT_THAT(shortfall.message(), ::testing::HasSubstr("GET /w?n=1"));
    // The reply must finish before it is deleted.
    EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));
    delete reply;
}

TEST(LoopbackHttpPeerLifetime, DestroyingThePeerClosesConnectionsItNeverAnswered)
{
    QNetworkAccessManager manager;
    auto peer = std::make_unique<LoopbackHttpPeer>();
    // A stalled route never answers, so only the peer's destruction can end the request.
    peer->setRoute("GET", "/never", Response::stalled());
    QNetworkReply *reply = manager.get(QNetworkRequest(peer->url("/never")));
    ASSERT_TRUE(peer->waitForRequests(1));

    peer.reset();

    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));
    // The client sees the closed connection as an error.
    EXPECT_NE(reply->error(), QNetworkReply::NoError);
    delete reply;
}

// --- Raw HTTP a QNetworkAccessManager never sends: pipelining, chunked bodies, split writes, bad requests ------------

struct RawCase
{
    const char *name;
    QList<QByteArray> writes;   // sent 20 ms apart; the last request asks the peer to close
    QList<int> statuses;        // of the responses, in order
    QList<QByteArray> recorded; // "METHOD target body" of each recorded request
    QByteArray responseEnd;     // when set, how the bytes received must end
};

class RawRequests : public ::testing::TestWithParam<RawCase>
{
};

TEST_P(RawRequests, AreParsedAndAnsweredInOrder)
{
    const RawCase &c = GetParam();
    LoopbackHttpPeer peer;
    peer.setRoute("GET", "/a", Response::text(200, "A"));
    peer.setRoute("GET", "/b", Response::text(202, "B"));
    peer.setRoute("POST", "/a", Response::text(201, "posted"));

    QTcpSocket socket;
    // Connects straight to the peer's port to send bytes the client would not.
    socket.connectToHost(QHostAddress::LocalHost, peer.baseUrl().port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000));
    for (const QByteArray &bytes : c.writes) {
        socket.write(bytes);
        // The 20 ms pause lets each write arrive on its own, so splits inside a header name or a
        // body are really exercised.
        QTest::qWait(20);
    }
    // Every row ends with the peer closing, after Connection: close, HTTP/1.0 or a 400 answer, so
    // the close marks that all answers were sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 5000))
        << "the peer did not close the connection; got: " << socket.readAll().constData();
    const QByteArray received = socket.readAll();

    QList<int> statuses;
    // Each status line is found by its prefix, and the three digits after its 9 characters are the
    // status; for example, "HTTP/1.1 202 ..." gives 202.
    for (qsizetype at = received.indexOf("HTTP/1.1 "); at >= 0; at = received.indexOf("HTTP/1.1 ", at + 1))
        statuses.append(received.mid(at + 9, 3).toInt());
    EXPECT_EQ(statuses, c.statuses) << received.constData();
    QList<QByteArray> recorded;
    for (const LoopbackHttpPeer::Request &request : peer.requests())
        recorded.append(request.method + ' ' + request.target + ' ' + request.body);
    EXPECT_EQ(recorded, c.recorded);
    if (!c.responseEnd.isEmpty()) {
        EXPECT_TRUE(received.endsWith(c.responseEnd)) << received.constData();
    }
}

// Worked rows: two pipelined requests in one write get 200 then 202; a chunked body with a chunk
// extension and a trailer records as "hello world"; a Content-Length header split across writes
// still yields "hello"; Expect: 100-continue gets an interim 100 before 201; HTTP/1.0 without a
// Connection header still closes; a HEAD answer ends right after its head; a bad request line or
// Content-Length gets 400 and records nothing.
INSTANTIATE_TEST_SUITE_P(
    LoopbackHttpPeer, RawRequests,
    ::testing::Values(
        RawCase{"Pipelined",
                {"GET /a HTTP/1.1\r\nHost: t\r\n\r\nGET /b HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n"},
                {200, 202},
                {"GET /a ", "GET /b "},
                "\r\n\r\nB"},
        RawCase{"ChunkedBody",
                {"POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                 "5\r\nhello\r\n6;note=x\r\n world\r\n0\r\nX-Trailer: 1\r\n\r\n"},
                {201},
                {"POST /a hello world"},
                {}},
        RawCase{"HeadAndBodyInSeparateWrites",
                {"POST /a HTTP/1.1\r\nContent-Len", "gth: 5\r\nConnection: close\r\n\r\nhe", "llo"},
                {201},
                {"POST /a hello"},
                {}},
        RawCase{"ExpectContinue",
                {"POST /a HTTP/1.1\r\nContent-Length: 5\r\nExpect: 100-continue\r\nConnection: close\r\n\r\n", "hello"},
                {100, 201},
                {"POST /a hello"},
                {}},
        RawCase{"Http10ClosesByDefault", {"GET /a HTTP/1.0\r\n\r\n"}, {200}, {"GET /a "}, "\r\n\r\nA"},
        RawCase{"HeadHasNoBody", {"HEAD /a HTTP/1.1\r\nConnection: close\r\n\r\n"}, {200}, {"HEAD /a "}, "\r\n\r\n"},
        RawCase{"MalformedRequestLine", {"NONSENSE\r\n\r\n"}, {400}, {}, "malformed request line\n"},
        RawCase{"MalformedContentLength",
                {"POST /a HTTP/1.1\r\nContent-Length: five\r\n\r\n"},
                {400},
                {},
                "malformed Content-Length\n"}),
    [](const ::testing::TestParamInfo<RawCase> &info) { return std::string(info.param.name); });

} // namespace
