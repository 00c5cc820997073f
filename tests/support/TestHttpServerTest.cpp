/*
 * Tests the scripted TestHttpServer by driving it with a real QNetworkAccessManager. Client::start
 * sends a request and Client::collect runs an event loop until the reply finishes or a time limit
 * passes, gathering status, headers, body and each readyRead chunk into a Fetched. The server
 * replays enqueued ScriptedResponses in order or asks a handler, records each request, and can
 * frame, delay, cut, stall or drop a response; the tests check each of these and how many
 * connections were used.
 */
#include "tests/fakes/TestHttpServer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace inkfold;
using namespace std::chrono_literals;
using Framing = ScriptedResponse::Framing;

namespace {

struct Fetched
{
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QList<QByteArray> arrivals; // what each readyRead brought
    QByteArray contentLength;
    // True only when finished was signalled or the reply had already finished; a reply cut off by
    // the time limit stays false.
    bool finished = false;
    qint64 elapsedMs = 0;
};

class Client
{
public:
    // No proxy, so requests go straight to the local server whatever proxy the environment names.
    Client() { manager.setProxy(QNetworkProxy::NoProxy); }

    // Starts a request; `limit` aborts it when it has not finished by then.
    QNetworkReply *start(const QUrl &url, QByteArray verb = "GET", QByteArray body = {},
                         HttpHeaderList headers = {})
    {
        QNetworkRequest request(url);
        // Manual redirects hand any 3xx response back as it came instead of following it.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        for (const auto &h : headers)
            request.setRawHeader(h.first, h.second);
        return manager.sendCustomRequest(request, verb, body);
    }

    static Fetched collect(QNetworkReply *reply, std::chrono::milliseconds limit = 2s)
    {
        // Shared so the readyRead lambda, which holds it by value, and this function fill the same
        // Fetched.
        auto result = std::make_shared<Fetched>();
        QElapsedTimer clock;
        clock.start();
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, result] {
            QByteArray data = reply->readAll();
            result->arrivals.append(data);
            result->body += data;
        });
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
            result->finished = true;
            loop.quit();
        });
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        // A reply that finished before collect was called will not signal again, so the loop is
        // skipped.
        if (!reply->isFinished())
            loop.exec();
        else
            result->finished = true;
        result->elapsedMs = clock.elapsed();
        result->body += reply->readAll();
        result->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result->contentLength = reply->rawHeader("Content-Length");
        result->error = reply->error();
        // Disconnected before abort so any signals abort emits reach none of the lambdas; abort
        // ends a stalled reply, and deleteLater frees it once control is back in an event loop.
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
        return *result;
    }

    Fetched fetch(const QUrl &url, QByteArray verb = "GET", QByteArray body = {}, HttpHeaderList headers = {},
                  std::chrono::milliseconds limit = 2s)
    {
        return collect(start(url, verb, body, headers), limit);
    }

    QNetworkAccessManager manager;
};

// Byte i of the pattern is 'a' + i % 23, cut from one prepared buffer.
QByteArray patternAt(qint64 offset, qint64 size)
{
    static const QByteArray source = QByteArray("abcdefghijklmnopqrstuvw").repeated(256 * 1024 / 23 + 2);
    // The source is 11,399 copies of the 23 letters, 262,177 bytes; a slice starts at offset % 23,
    // at most 22, so up to 262,154 bytes fit, which covers the 256 KiB slices used below.
    Q_ASSERT(size <= source.size() - 23);
    // For example offset 50 starts at 50 % 23 = 4, the letter e, which is byte 50 of the pattern.
    return source.mid(offset % 23, size);
}

} // namespace

TEST(TestHttpServer, RecordsRequestsAndServesTheQueueInOrderOnOneConnection)
{
    TestHttpServer server;
    server.enqueue(ScriptedResponse::json(R"({"ok":true})", 201).withHeader("X-Seen", "yes"));
    server.enqueue(ScriptedResponse::text("second"));
    Client client;

    Fetched first = client.fetch(server.url("/v1/events?x=1"), "POST", "payload",
                                 {{"Authorization", "Bearer t"}, {"Content-Type", "application/json"}});
    EXPECT_EQ(first.status, 201);
    EXPECT_EQ(first.body, R"({"ok":true})");
    Fetched second = client.fetch(server.url("/b"));
    EXPECT_EQ(second.body, "second");
    // Nothing left in the queue and no handler: a loud 500.
    Fetched third = client.fetch(server.url("/c"));
    EXPECT_EQ(third.status, 500);
    EXPECT_EQ(third.body, "no scripted response for GET /c HTTP/1.1");

    ASSERT_EQ(server.requestCount(), 3);
    const RecordedRequest &r = server.requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v1/events?x=1");
    EXPECT_EQ(r.requestLine, "POST /v1/events?x=1 HTTP/1.1");
    // Header lookup ignores case: a lower-case name finds the Authorization header sent.
    EXPECT_EQ(r.header("authorization"), "Bearer t");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_FALSE(r.hasHeader("X-Absent"));
    EXPECT_EQ(r.body, "payload");
    // Keep-alive: all three went over the first connection.
    EXPECT_EQ(server.connectionCount(), 1);
    // Connections are numbered from 0, so the third request also used the first.
    EXPECT_EQ(server.requests()[2].connection, 0);
}

TEST(TestHttpServer, HandlerSeesTheRequest)
{
    TestHttpServer server;
    server.setHandler([](const RecordedRequest &request) {
        // The handler answers from the request itself: the Range header picks a 206 with the last
        // six bytes.
        if (request.header("Range") == "bytes=4-")
            return ScriptedResponse::text("456789", 206).withHeader("Content-Range", "bytes 4-9/10");
        return ScriptedResponse::text("0123456789");
    });
    Client client;
    EXPECT_EQ(client.fetch(server.url("/f")).body, "0123456789");
    Fetched partial = client.fetch(server.url("/f"), "GET", {}, {{"Range", "bytes=4-"}});
    EXPECT_EQ(partial.status, 206);
    EXPECT_EQ(partial.body, "456789");
}

TEST(TestHttpServer, FramingsDeliverTheSameBodyInDelayedPieces)
{
    const struct
    {
        Framing framing;
        // Only ContentLength sends a Content-Length header; chunked and close-delimited bodies
        // leave it empty.
        const char *contentLength;
    } cases[] = {
        {Framing::ContentLength, "9"},
        {Framing::Chunked, ""},
        {Framing::CloseDelimited, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.framing));
        TestHttpServer server;
        server.enqueue(ScriptedResponse::inPieces({"abc", "def", "ghi"}, c.framing, 40ms));
        Client client;
        Fetched got = client.fetch(server.url("/p"));
        EXPECT_TRUE(got.finished);
        EXPECT_EQ(got.error, QNetworkReply::NoError);
        EXPECT_EQ(got.body, "abcdefghi");
        EXPECT_EQ(got.contentLength, c.contentLength);
        // Two delays between three pieces, so the body did not come in one read (a busy
        // machine may still merge two pieces).
        EXPECT_GE(got.elapsedMs, 75);
        EXPECT_GE(got.arrivals.size(), 2);
    }
}

TEST(TestHttpServer, CloseAfterBytesCutsTheBody)
{
    TestHttpServer server;
    ScriptedResponse r = ScriptedResponse::text("0123456789");
    // The server closes after four body bytes, so the client gets "0123" and an error instead of
    // the promised length.
    r.closeAfterBodyBytes = 4;
    server.enqueue(r);
    Client client;
    Fetched got = client.fetch(server.url("/cut"));
    EXPECT_TRUE(got.finished);
    EXPECT_NE(got.error, QNetworkReply::NoError);
    EXPECT_EQ(got.body, "0123");
}

TEST(TestHttpServer, StallKeepsTheConnectionOpenAndSendsNothingMore)
{
    TestHttpServer server;
    ScriptedResponse r = ScriptedResponse::inPieces({"first", "never"}, Framing::ContentLength);
    // After the first piece the server sends nothing yet keeps the connection, so the 800 ms limit
    // ends the wait with the headers (status 200) and "first" received.
    r.stallAfterPieces = 1;
    server.enqueue(r);
    ScriptedResponse silent;
    // This response sends not even its headers, so the status stays 0.
    silent.stallBeforeHeaders = true;
    server.enqueue(silent);
    Client client;
    Fetched got = client.fetch(server.url("/stall"), "GET", {}, {}, 800ms);
    EXPECT_FALSE(got.finished);
    EXPECT_EQ(got.body, "first");
    EXPECT_EQ(got.status, 200);
    Fetched none = client.fetch(server.url("/silent"), "GET", {}, {}, 100ms);
    EXPECT_FALSE(none.finished);
    EXPECT_EQ(none.status, 0);
}

TEST(TestHttpServer, DropConnectionSendsNoResponse)
{
    TestHttpServer server;
    // Qt sends a request again when the connection closes before any answer: drop them all.
    server.setHandler([](const RecordedRequest &) {
        ScriptedResponse r;
        r.dropConnection = true;
        return r;
    });
    Client client;
    Fetched got = client.fetch(server.url("/drop"));
    EXPECT_TRUE(got.finished);
    EXPECT_EQ(got.error, QNetworkReply::RemoteHostClosedError);
    EXPECT_GE(server.requestCount(), 1);
    // True here means every connection, including any Qt opened to resend, has closed.
    EXPECT_TRUE(server.waitForNoConnections());
}

TEST(TestHttpServer, ParallelRequestsUseSeveralConnections)
{
    TestHttpServer server;
    ScriptedResponse slow = ScriptedResponse::text("slow");
    slow.headerDelay = 100ms;
    server.enqueue(slow);
    server.enqueue(ScriptedResponse::text("quick"));
    Client client;
    QNetworkReply *a = client.start(server.url("/a"));
    // Waiting until the first request is recorded makes it take the slow response, the first
    // queued, before the second request is sent.
    ASSERT_TRUE(server.waitForRequests(1));
    QNetworkReply *b = client.start(server.url("/b"));
    // b is collected first; a still holds the first connection during its 100 ms header delay, so
    // b went over a second one.
    Fetched second = Client::collect(b);
    Fetched first = Client::collect(a);
    EXPECT_EQ(first.body, "slow");
    EXPECT_EQ(second.body, "quick");
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST(TestHttpServer, LargeGeneratedBodyIsServedInBlocks)
{
    TestHttpServer server;
    // Sixteen MiB plus five bytes, so the last block is short.
    const qint64 length = 16 * 1024 * 1024 + 5;
    qint64 largestBlock = 0;
    server.enqueue(ScriptedResponse::generated(length, [&](qint64 offset, qint64 size) {
        largestBlock = std::max(largestBlock, size);
        return patternAt(offset, size);
    }));
    Client client;
    QNetworkReply *reply = client.start(server.url("/big"));
    qint64 received = 0;
    bool intact = true;
    // Checks each arrival as it comes, in slices of at most 256 KiB since patternAt gives no more;
    // received is the offset of the next byte expected.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        const QByteArray data = reply->readAll();
        for (qsizetype at = 0; at < data.size(); at += 256 * 1024) {
            const qsizetype n = std::min<qsizetype>(256 * 1024, data.size() - at);
            intact = intact && QByteArrayView(data).sliced(at, n) == patternAt(received + at, n);
        }
        received += data.size();
    });
    Fetched got = Client::collect(reply, 10s);
    EXPECT_TRUE(got.finished);
    EXPECT_EQ(got.error, QNetworkReply::NoError);
    EXPECT_EQ(received, length);
    EXPECT_TRUE(intact);
    // The generator was never asked for more than 256 KiB at once, so the body was produced in
    // blocks.
    EXPECT_LE(largestBlock, 256 * 1024);
}
