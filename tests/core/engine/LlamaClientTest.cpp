/*
 * Exercises LlamaClient's streaming chat call and its health and probe checks against a local
 * scripted HTTP server. The stream fixture builds a client aimed at that server with short time
 * limits and drives one call to completion with runUntilDone. It collects every delta and then
 * checks that the call left no listener on its cancellation. Event-stream bodies are assembled
 * from small helpers that frame JSON payloads as data lines. Each test queues its responses on the
 * server before the call that consumes them, one response per request.
 */
#include "app/core/engine/LlamaClient.h"
#include "app/support/Async.h"
#include "tests/fakes/TestHttpServer.h"

#include <QNetworkProxy>
#include <QTcpServer>
#include <QTimer>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace std::chrono_literals;
using Framing = ScriptedResponse::Framing;

namespace {

// Frames a payload as one event-stream data line followed by the blank line that ends the event.
QByteArray event(const char *json) { return QByteArray("data: ") + json + "\n\n"; }
// The text is pasted into the JSON literal unescaped, so callers pass it already escaped, e.g.
// "\\n" for a newline.
QByteArray piece(const char *text) { return event((QByteArray(R"({"choices":[{"delta":{"content":")") + text + R"("}}]})").constData()); }
// An event with an empty delta and a finish reason, the shape the client reads as the end of
// generation.
QByteArray finish(const char *reason)
{
    return event((QByteArray(R"({"choices":[{"delta":{},"finish_reason":")") + reason + R"("}]})").constData());
}
const QByteArray kDone = "data: [DONE]\n\n";

// Each piece goes out as its own chunk of a chunked body, with the given pause between pieces,
// under the event-stream content type.
ScriptedResponse sse(QList<QByteArray> pieces, std::chrono::milliseconds delay = 0ms)
{
    auto r = ScriptedResponse::inPieces(std::move(pieces), Framing::Chunked, delay);
    r.withHeader("Content-Type", "text/event-stream");
    return r;
}

struct Outcome
{
    Generation generation;
    QStringList deltas;
    QString error() const { return generation.error.value_or(QStringLiteral("<none>")); }
};

class LlamaClientStream : public ::testing::Test
{
protected:
    // The idle, connect and total limits all sit under the 3s that run waits. A stuck call is
    // therefore ended by the client's own limits, not by the test's wait.
    LlamaClient client() const
    {
        LlamaClient c;
        c.url = server.url(QStringLiteral("/v1/chat/completions")).toString();
        c.maxTokens = 128;
        c.idleTimeout = 1s;
        c.connectTimeout = 1s;
        c.totalTimeout = 2s;
        return c;
    }

    // alsoOnDelta lets a test act from inside the delta callback, e.g. cancel, after the piece has
    // been recorded.
    Outcome run(const LlamaClient &c, CancellationPtr cancellation = std::make_shared<Cancellation>(),
                std::function<void(const QString &)> alsoOnDelta = {})
    {
        Outcome out;
        out.generation = runUntilDone(
            c.stream(Messages{QStringLiteral("sys"), QStringLiteral("usr")}, cancellation,
                     [&out, alsoOnDelta](const QString &p) {
                         out.deltas << p;
                         if (alsoOnDelta)
                             alsoOnDelta(p);
                     }),
            3s);
        // Every ending, whether success, error, timeout or cancel, must remove the listener the
        // call put on the cancellation.
        EXPECT_EQ(cancellation->listenerCount(), 0u) << "the cancellation listener outlived the call";
        return out;
    }
    Outcome run() { return run(client()); }

    TestHttpServer server;
};

} // namespace

// A call succeeds only with finish reason "stop" plus [DONE], or with "length" and some non-blank
// text. The length case sets truncated and does not need [DONE]. After an error, text already read
// stays in the Generation. Anything after [DONE] is never read, as the "late" piece shows.
TEST_F(LlamaClientStream, EndingRules)
{
    struct Case {
        const char *name;
        QList<QByteArray> body;
        QString error; // empty: success
        QString text;
        bool truncated = false;
    } cases[] = {
        {"stop and done", {piece("Hel"), piece("lo"), finish("stop"), kDone}, {}, "Hello"},
        {"length with text, no done", {piece("Hel"), finish("length")}, {}, "Hel", true},
        {"length with text and done", {piece("Hel"), finish("length"), kDone}, {}, "Hel", true},
        {"stop without done", {piece("Hi"), finish("stop")}, "Bad state: incomplete response (stop)", "Hi"},
        {"done without finish reason", {piece("Hi"), kDone}, "Bad state: incomplete response (missing finish reason)", "Hi"},
        {"other finish reason", {piece("Hi"), finish("content_filter"), kDone},
         "Bad state: incomplete response (content_filter)", "Hi"},
        {"stop with blank text", {piece(" \\n\\t"), finish("stop"), kDone}, "Bad state: empty response", " \n\t"},
        {"stop with no text", {finish("stop"), kDone}, "Bad state: empty response", ""},
        {"length with blank text", {piece("  "), finish("length"), kDone}, "Bad state: incomplete response (length)", "  "},
        {"done without a space", {piece("Hi"), finish("stop"), "data:[DONE]\n\n", piece("late")}, {}, "Hi"},
        {"done after several spaces", {piece("Hi"), finish("stop"), "data:    [DONE]\n"}, {}, "Hi"},
        {"later null finish keeps the reason",
         {piece("Hi"), finish("stop"), event(R"({"choices":[{"delta":{"content":""},"finish_reason":null}]})"), kDone},
         {}, "Hi"},
        {"other lines and keys are ignored",
         {": keep-alive\n", "event: message\nid: 7\nretry: 10\n",
          event(R"({"choices":[],"usage":{}})"), event(R"({"choices":"x"})"), event(R"({"error":null})"),
          event(R"({"choices":[{"delta":{"content":5,"role":"assistant"}}]})"),
          event(R"({"choices":[{"delta":null,"text":"x"}]})"), piece("ok"), finish("stop"), kDone},
         {}, "ok"},
        {"plain-string error inside the stream", {piece("par"), event(R"({"error":"upstream gone"})"), kDone},
         "HttpException: upstream gone", "par"},
        {"error object with a message inside the stream", {event(R"({"error":{"message":"slot busy","code":503}})")},
         "HttpException: slot busy", ""},
        {"context overflow inside the stream", {event(R"({"error":{"type":"exceed_context_size_error","message":"n"}})")},
         "too_long", ""},
        {"payload that is not JSON", {piece("a"), "data: {oops\n\n", kDone}, "FormatException: event is not a JSON object", "a"},
        {"payload that is a list", {"data: [1]\n\n"}, "FormatException: event is not a JSON object", ""},
        {"choice that is not an object", {event(R"({"choices":[7]})")}, "FormatException: choice is not an object", ""},
        {"finish reason of another type", {event(R"({"choices":[{"finish_reason":1}]})")},
         "FormatException: finish_reason is not a string", ""},
        {"delta of another type", {event(R"({"choices":[{"delta":"x"}]})")}, "FormatException: delta is not an object", ""},
    };
    // The server answers requests from its queue in order, so each case enqueues exactly the one
    // response its own call consumes.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(sse(c.body));
        const Outcome out = run();
        EXPECT_EQ(out.generation.error.value_or(QString()), c.error);
        EXPECT_EQ(out.generation.text, c.text);
        // Even when the call fails, the returned text must equal the joined deltas, so nothing is
        // reported that was not also passed to the callback.
        EXPECT_EQ(out.deltas.join(QString()), c.text);
        EXPECT_EQ(out.generation.truncated, c.truncated);
    }
}

TEST_F(LlamaClientStream, SendsTheRequestAndReportsPiecesWithTimings)
{
    // The 20ms pauses between the four pieces make the call last at least 40ms, which the
    // elapsed-time check below relies on.
    server.enqueue(sse({piece("He"), piece("llo"), finish("stop"), kDone}, 20ms));
    LlamaClient c = client();
    c.apiKey = QStringLiteral("sk-secret");
    c.model = QStringLiteral("m1");
    const Outcome out = run(c);
    EXPECT_FALSE(out.generation.error.has_value()) << out.error().toStdString();
    EXPECT_EQ(out.deltas, (QStringList{QStringLiteral("He"), QStringLiteral("llo")}));
    EXPECT_EQ(out.generation.finishReason, QStringLiteral("stop"));
    ASSERT_TRUE(out.generation.firstTokenMs.has_value());
    EXPECT_GE(out.generation.elapsedMs, *out.generation.firstTokenMs);
    EXPECT_GE(out.generation.elapsedMs, 40);

    ASSERT_EQ(server.requestCount(), 1);
    const RecordedRequest &r = server.requests().front();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v1/chat/completions");
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(r.header("Authorization"), "Bearer sk-secret");
    // The recorded body must equal requestBody for the same messages, so requestBody alone defines
    // what the call sends.
    EXPECT_EQ(r.body, c.requestBody(Messages{QStringLiteral("sys"), QStringLiteral("usr")}));
}

TEST_F(LlamaClientStream, NoKeyMeansNoAuthorizationHeader)
{
    server.enqueue(sse({piece("x"), finish("stop"), kDone}));
    run();
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_FALSE(server.requests().front().hasHeader("Authorization"));
}

TEST_F(LlamaClientStream, CharacterAndCrlfSplitAcrossChunks)
{
    // "é" and "你" cut inside their bytes, a CRLF cut between CR and LF, pieces sent apart.
    const QByteArray whole = "data: {\"choices\":[{\"delta\":{\"content\":\"caf\xC3\xA9 \xE4\xBD\xA0\"}}]}\r\n\r\n"
                             "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\r\r"
                             "data: [DONE]\r\n";
    // e falls one byte into the two-byte "é" and ni two bytes into the three-byte "你". cr + 1 cuts
    // between CR and LF. The text still decodes whole, and lone CR and CRLF both end lines.
    const qsizetype e = whole.indexOf("\xC3\xA9") + 1;
    const qsizetype ni = whole.indexOf("\xE4\xBD\xA0") + 2;
    const qsizetype cr = whole.indexOf("\r\n");
    server.enqueue(sse({whole.left(e), whole.mid(e, ni - e), whole.mid(ni, cr + 1 - ni), whole.mid(cr + 1)}, 15ms));
    const Outcome out = run();
    EXPECT_FALSE(out.generation.error.has_value()) << out.error().toStdString();
    EXPECT_EQ(out.generation.text, QStringLiteral("café 你"));
}

TEST_F(LlamaClientStream, MalformedUtf8FailsTheCall)
{
    // The first body has an invalid byte inside a later event; the second ends partway through a
    // multi-byte sequence. Both must give the same malformed UTF-8 error.
    for (const QList<QByteArray> &body : {QList<QByteArray>{piece("ok"), "data: {\"x\":\"\xFF\"}\n\n", kDone},
                                          QList<QByteArray>{piece("ok"), "data: \xE4\xBD"}}) {
        server.enqueue(sse(body, 20ms));
        const Outcome out = run();
        EXPECT_EQ(out.error(), QStringLiteral("FormatException: malformed UTF-8 in the response"));
        // The first event stays when it came in an earlier read than the bad bytes.
        EXPECT_TRUE(out.generation.text.isEmpty() || out.generation.text == QStringLiteral("ok"));
    }
}

TEST_F(LlamaClientStream, ErrorStatuses)
{
    struct Case {
        const char *name;
        ScriptedResponse response;
        QString error;
    } cases[] = {
        {"500 with a message", ScriptedResponse::json(R"({"error":{"code":500,"message":"boom","type":"server_error"}})", 500),
         "HttpException: HTTP 500: boom"},
        {"400 context overflow",
         ScriptedResponse::json(R"({"error":{"code":400,"message":"too many","type":"exceed_context_size_error"}})", 400),
         "too_long"},
        {"201 is read as an error body", sse({piece("x"), finish("stop"), kDone}),
         "HttpException: HTTP 201: data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n\n"
         "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\ndata: [DONE]"},
        {"404 with plain text", ScriptedResponse::text("  not here \n", 404), "HttpException: HTTP 404: not here"},
        {"503 empty", ScriptedResponse::text("", 503), "HttpException: HTTP 503"},
        {"401 with a JSON string", ScriptedResponse::json(R"("bad key")", 401), "HttpException: HTTP 401: bad key"},
    };
    // Set after the table because sse takes no status. Even 201 is read as an error, and its whole
    // event-stream body becomes the message, trimmed of the final blank line.
    cases[2].response.status = 201;
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(c.response);
        const Outcome out = run();
        EXPECT_EQ(out.error(), c.error);
        // No deltas on any error status, since the body is never parsed as a stream.
        EXPECT_TRUE(out.deltas.isEmpty());
    }
}

TEST_F(LlamaClientStream, ErrorBodyIsReadOnlyUpToItsLimit)
{
    // 100 000 bytes, a two-byte character straddling the 8192-byte limit.
    QByteArray body(8191, 'a');
    // 8191 'a' bytes plus a two-byte character, so an 8192-byte limit keeps only the first byte of
    // it, which decodes as U+FFFD.
    body += "\xC3\xA9";
    body += QByteArray(100000 - body.size(), 'b');
    qint64 served = 0;
    // served records the furthest offset the generator was asked for, showing the client stopped
    // reading well before 100000 bytes.
    auto response = ScriptedResponse::generated(body.size(), [&](qint64 offset, qint64 size) {
        served = std::max(served, offset + size);
        return body.mid(offset, size);
    });
    response.status = 500;
    // Small blocks with a pause keep the server from pushing the whole body before the client can
    // stop reading.
    response.generatorBlock = 1024;
    response.pieceDelay = 1ms;
    server.enqueue(response);
    const Outcome out = run();
    EXPECT_EQ(out.error(), QStringLiteral("HttpException: HTTP 500: ") + QString(8191, QLatin1Char('a')) + QChar(0xFFFD));
    EXPECT_LT(served, 100000) << "the whole error body was read";
}

TEST_F(LlamaClientStream, CancelBeforeTheFirstByte)
{
    auto response = sse({});
    // The server never sends headers, so only the cancel at 50ms or the 300ms idle limit can end
    // the call.
    response.stallBeforeHeaders = true;
    server.enqueue(response);
    LlamaClient c = client();
    c.idleTimeout = 300ms;
    c.totalTimeout = 400ms;
    auto cancellation = std::make_shared<Cancellation>();
    QTimer::singleShot(50ms, [cancellation] { cancellation->cancel(); });
    const Outcome out = run(c, cancellation);
    EXPECT_EQ(out.error(), QStringLiteral("cancelled"));
    EXPECT_LT(out.generation.elapsedMs, 300) << "ended by a timer, not by the cancellation";
    // Nothing of the call fires later: wait past both limits.
    QEventLoop loop;
    // Waiting 450ms passes the 400ms total limit, so a timer left running would have had time to
    // change the outcome.
    QTimer::singleShot(450ms, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(out.error(), QStringLiteral("cancelled"));
    // Cancelling must also close the socket, not just return an error.
    EXPECT_TRUE(server.waitForNoConnections(500ms)) << "the connection was left open";
}

TEST_F(LlamaClientStream, CancelBeforeTheCallAndFromTheDeltaCallback)
{
    auto cancelled = std::make_shared<Cancellation>();
    cancelled->cancel();
    EXPECT_EQ(run(client(), cancelled).error(), QStringLiteral("cancelled"));
    // An already cancelled call returns before sending any request.
    EXPECT_EQ(server.requestCount(), 0);

    // A cancel inside the callback stops the lines already read, too.
    server.enqueue(sse({piece("a") + piece("b") + finish("stop") + kDone}));
    auto cancellation = std::make_shared<Cancellation>();
    // All four events arrive in one chunk, so "b" has already been read when the first callback
    // cancels. It must still not be delivered.
    const Outcome out = run(client(), cancellation, [cancellation](const QString &) { cancellation->cancel(); });
    EXPECT_EQ(out.error(), QStringLiteral("cancelled"));
    EXPECT_EQ(out.deltas, QStringList{QStringLiteral("a")});
}

TEST_F(LlamaClientStream, TimeLimits)
{
    struct Case {
        const char *name;
        ScriptedResponse response;
        std::chrono::milliseconds idle, total;
        QString sent; // what the server sends before it stalls or the limit passes
    } cases[] = {
        {"silence before the headers", sse({}), 150ms, 2s, ""},
        {"silence between two lines", sse({piece("a"), piece("b")}), 150ms, 2s, "a"},
        {"total limit while lines keep coming", sse({piece("a"), piece("b"), piece("c"), piece("d"), piece("e"), piece("f")}, 60ms),
         1s, 200ms, "abcde"},
    };
    // Set after the table because sse takes no stall options. The first case stalls before
    // headers; the second sends "a" and then goes silent.
    cases[0].response.stallBeforeHeaders = true;
    cases[1].response.stallAfterPieces = 1;
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(c.response);
        LlamaClient lc = client();
        lc.idleTimeout = c.idle;
        lc.totalTimeout = c.total;
        const Outcome out = run(lc);
        EXPECT_EQ(out.error(), QStringLiteral("TimeoutException: response timed out"));
        // Text read before the limit stays; nothing after it is read. Under load less may arrive.
        EXPECT_TRUE(out.generation.text.isEmpty() || c.sent.startsWith(out.generation.text))
            << out.generation.text.toStdString();
        // 900ms is below the 1s idle limit of the third case and the 2s total limit of the first
        // two, so the shorter limit must have ended each call.
        EXPECT_LT(out.generation.elapsedMs, 900);
    }
}

TEST_F(LlamaClientStream, RedirectIsNotFollowedAndTheKeyStaysHome)
{
    TestHttpServer elsewhere;
    elsewhere.enqueue(sse({piece("stolen"), finish("stop"), kDone}));
    // The 302 points at a second server that would answer a full stream. The client must report
    // the redirect instead, so the Authorization header never reaches the other host.
    server.enqueue(ScriptedResponse::text("moved", 302).withHeader("Location", elsewhere.url("/v1/chat/completions").toEncoded()));
    LlamaClient c = client();
    c.apiKey = QStringLiteral("sk-secret");
    const Outcome out = run(c);
    EXPECT_EQ(out.error(), QStringLiteral("HttpException: HTTP 302: moved"));
    EXPECT_EQ(elsewhere.requestCount(), 0);
}

TEST_F(LlamaClientStream, LoopbackBypassesAConfiguredProxy)
{
    TestHttpServer proxy;
    // The proxy answers every request with 502 "proxied", so any request routed through it shows
    // up in the error text.
    proxy.setHandler([](const RecordedRequest &) { return ScriptedResponse::text("proxied", 502); });
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
    struct Restore {
        // Restores the default proxy when the test ends, even after an early return, so later
        // tests are not routed through this proxy.
        ~Restore() { QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::DefaultProxy)); }
    } restore;

    // Both a literal loopback address and the name localhost must reach the server directly,
    // bypassing the proxy.
    for (const QString &host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
        SCOPED_TRACE(host.toStdString());
        server.enqueue(sse({piece("direct"), finish("stop"), kDone}));
        LlamaClient c = client();
        QUrl url(c.url);
        url.setHost(host);
        c.url = url.toString();
        const Outcome out = run(c);
        EXPECT_EQ(out.generation.text, QStringLiteral("direct")) << out.error().toStdString();
    }
    EXPECT_EQ(proxy.requestCount(), 0);

    // The proxy setting itself works: a remote host goes through it.
    LlamaClient remote = client();
    // A host under .invalid never resolves, so the 502 "proxied" answer can only come through the
    // proxy.
    remote.url = QStringLiteral("http://models.example.invalid/v1/chat/completions");
    EXPECT_EQ(run(remote).error(), QStringLiteral("HttpException: HTTP 502: proxied"));
    EXPECT_EQ(proxy.requestCount(), 1);
}

TEST_F(LlamaClientStream, TransportFailures)
{
    QTcpServer closed;
    // The port of a server that listened and then closed is free, so connecting to it is refused.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();

    LlamaClient c = client();
    c.url = QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(port);
    EXPECT_EQ(run(c).error(), QStringLiteral("HttpException: connection failed: Connection refused"));

    // A connection dropped in the middle of a stream with a known length.
    auto cut = ScriptedResponse::inPieces({piece("par"), piece("tial"), finish("stop"), kDone}, Framing::ContentLength);
    // The connection closes 10 bytes into the second event, so only "par" arrives as a whole
    // event. The declared length makes the short body a transport error.
    cut.closeAfterBodyBytes = piece("par").size() + 10;
    server.enqueue(cut);
    const Outcome out = run();
    EXPECT_TRUE(out.error().startsWith(QStringLiteral("HttpException: connection failed: "))) << out.error().toStdString();
    EXPECT_EQ(out.generation.text, QStringLiteral("par"));
}

class LlamaClientChecks : public ::testing::Test
{
protected:
    // health and probe are static coroutines returning bool; the 2s wait exceeds any limit given
    // here.
    bool health(const QString &url, std::chrono::milliseconds limit = 500ms)
    {
        return runUntilDone(LlamaClient::health(url, limit), 2s);
    }
    bool probe(const QString &url, const QString &key, std::chrono::milliseconds limit = 500ms)
    {
        return runUntilDone(LlamaClient::probe(url, key, limit), 2s);
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.port()); }

    TestHttpServer server;
};

// Healthy means status 200 with a JSON object whose status is "ok". Extra keys are allowed. A
// redirect or a stall past the 400ms limit counts as unhealthy.
TEST_F(LlamaClientChecks, HealthAnswers)
{
    struct Case {
        const char *name;
        ScriptedResponse response;
        bool healthy;
    } cases[] = {
        {"ok", ScriptedResponse::json(R"({"status":"ok"})"), true},
        {"ok with more keys", ScriptedResponse::json(R"({"slots_idle":1,"status":"ok"})"), true},
        {"loading", ScriptedResponse::json(R"({"status":"loading model"})"), false},
        {"503", ScriptedResponse::json(R"({"status":"ok"})", 503), false},
        {"not JSON", ScriptedResponse::text("ok"), false},
        {"not an object", ScriptedResponse::json(R"(["ok"])"), false},
        {"redirect", ScriptedResponse::json(R"({"status":"ok"})", 302), false},
        {"stalled", ScriptedResponse::json(R"({"status":"ok"})"), false},
    };
    cases[7].response.stallBeforeHeaders = true;
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(c.response);
        EXPECT_EQ(health(base(), 400ms), c.healthy);
    }
}

// A bare base or one already ending in /health is asked at /health; any other path gets /health
// appended, e.g. /v1 becomes /v1/health.
TEST_F(LlamaClientChecks, HealthPath)
{
    server.setHandler([](const RecordedRequest &) { return ScriptedResponse::json(R"({"status":"ok"})"); });
    EXPECT_TRUE(health(base()));
    EXPECT_TRUE(health(base() + QStringLiteral("/health")));
    EXPECT_TRUE(health(base() + QStringLiteral("/v1")));
    ASSERT_EQ(server.requestCount(), 3);
    EXPECT_EQ(server.requests()[0].path, "/health");
    EXPECT_EQ(server.requests()[1].path, "/health");
    EXPECT_EQ(server.requests()[2].path, "/v1/health");
    EXPECT_EQ(server.requests()[0].method, "GET");

    server.closeAllConnections();
    // A closed port and an unparsable URL both give false rather than throwing.
    EXPECT_FALSE(health(QStringLiteral("http://127.0.0.1:1")));
    EXPECT_FALSE(health(QStringLiteral("not a url")));
}

// Only 200 and 204 count as reachable. A 401, an unfollowed redirect and a body stalled past the
// limit do not. The key goes out as a Bearer header on every request.
TEST_F(LlamaClientChecks, ProbeAnswers)
{
    TestHttpServer elsewhere;
    struct Case {
        const char *name;
        ScriptedResponse response;
        bool reachable;
    } cases[] = {
        {"200", ScriptedResponse::json(R"({"data":[]})"), true},
        {"204", ScriptedResponse::text("", 204), true},
        {"401", ScriptedResponse::json(R"({"error":"no"})", 401), false},
        {"302 is not followed", ScriptedResponse::text("", 302).withHeader("Location", elsewhere.url("/models").toEncoded()),
         false},
        {"stalled body", ScriptedResponse::inPieces({"{", "}"}, Framing::Chunked), false},
    };
    cases[4].response.stallAfterPieces = 1;
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(c.response);
        EXPECT_EQ(probe(base() + QStringLiteral("/v1/models"), QStringLiteral("sk-1"), 400ms), c.reachable);
        EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer sk-1");
        EXPECT_EQ(server.requests().back().path, "/v1/models");
    }
    EXPECT_EQ(elsewhere.requestCount(), 0);

    server.enqueue(ScriptedResponse::text("", 200));
    EXPECT_TRUE(probe(base() + QStringLiteral("/models"), QString()));
    // An empty key sends no Authorization header at all.
    EXPECT_FALSE(server.requests().back().hasHeader("Authorization"));
}
