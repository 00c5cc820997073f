/*
 * Tests HttpExchange against scripted TestHttpServer responses: loopback proxy bypass, redirects,
 * error statuses with bodies, per-phase time limits, transport failures, cancellation and the body
 * size limit. The exchange helper runs one HttpExchange in a coroutine, head() then
 * readBody(limit), and turns any exception into its failure text, so each test compares status,
 * body and error. ProxyFor sets an application-wide proxy for a test's scope, pointing at a second
 * server that marks what it receives.
 */
#include "app/support/Async.h"
#include "app/support/Wait.h"
#include "app/support/http/HttpExchange.h"
#include "tests/fakes/TestHttpServer.h"
#include "tests/testkit/QStringPrinting.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace inkfold;
using namespace std::chrono_literals;

namespace {

struct Answer
{
    int status = 0;
    QByteArray body;
    QString error; // the failure text, empty when there was none
};

// One exchange from the first byte to the last: its status, its body up to `limit` and
// what ended it.
Answer exchange(HttpRequest request, std::function<void(HttpExchange &)> prepare = {},
                CancellationPtr cancellation = nullptr, qint64 limit = 1 << 20)
{
    // Parameters are taken by value so the coroutine frame owns them; references would dangle once
    // the outer call returns.
    auto run = [](HttpRequest request, std::function<void(HttpExchange &)> prepare, CancellationPtr cancellation,
                  qint64 limit) -> QCoro::Task<Answer> {
        Answer answer;
        HttpExchange http(std::move(request), std::move(cancellation));
        // Runs before head() so a test can set limits before the request goes out.
        if (prepare)
            prepare(http);
        try {
            // Status stays 0 when head() throws; body stays empty when head() or readBody()
            // throws.
            answer.status = co_await http.head();
            answer.body = co_await http.readBody(limit);
        } catch (...) {
            // The "Kind: message" text the tests compare, e.g. "TimeoutException: silent".
            answer.error = failureText(std::current_exception());
        }
        co_return answer;
    };
    // Five seconds bounds the whole run.
    return runUntilDone(run(std::move(request), std::move(prepare), std::move(cancellation), limit), 5s);
}

// Sets an application-wide HTTP proxy for the scope of a test.
struct ProxyFor
{
    explicit ProxyFor(quint16 port)
    {
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port));
    }
    // Resets to the default proxy, not to whatever was set before.
    ~ProxyFor() { QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::DefaultProxy)); }
};

} // namespace

TEST(HttpExchange, LoopbackHostsBypassAConfiguredProxy)
{
    TestHttpServer server;
    server.setHandler([](const RecordedRequest &) { return ScriptedResponse::text("direct"); });
    TestHttpServer proxy;
    // The 502 and "proxied" body mark an answer that came through the proxy.
    proxy.setHandler([](const RecordedRequest &) { return ScriptedResponse::text("proxied", 502); });
    ProxyFor configured(proxy.port());
    // Mixed case checks that the loopback name matches regardless of case.
    for (const QString &host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost"), QStringLiteral("LocalHost")}) {
        SCOPED_TRACE(host.toStdString());
        const Answer answer = exchange({QUrl(QStringLiteral("http://%1:%2/x").arg(host).arg(server.port()))});
        EXPECT_EQ(answer.status, 200) << answer.error.toStdString();
        EXPECT_EQ(answer.body, "direct");
    }
    // None of the three loopback requests reached the proxy.
    EXPECT_EQ(proxy.requestCount(), 0);
    // Another host goes through the proxy.
    EXPECT_EQ(exchange({QUrl(QStringLiteral("http://example.invalid/x"))}).status, 502);
    EXPECT_EQ(proxy.requestCount(), 1);
}

TEST(HttpExchange, RedirectsAreAnswersUnlessTheRequestFollowsThem)
{
    TestHttpServer server;
    server.setHandler([&](const RecordedRequest &r) {
        if (r.path == "/from")
            return ScriptedResponse::text("moved", 302).withHeader("Location", server.url("/to").toEncoded());
        return ScriptedResponse::text("arrived");
    });
    // Fields are URL, method, body and headers; Range is checked to survive the redirect.
    const HttpRequest plain{server.url("/from"), "GET", {}, {{"Range", "bytes=5-"}, {"Authorization", "Bearer k"}}};
    const Answer answer = exchange(plain);
    EXPECT_EQ(answer.status, 302);
    EXPECT_EQ(answer.body, "moved");
    // Qt may send a request again on a new connection; none of them went to the target.
    for (const RecordedRequest &r : server.requests())
        EXPECT_EQ(r.path, "/from");

    HttpRequest following = plain;
    following.followRedirects = true;
    const Answer followed = exchange(following);
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "arrived");
    // At least the /from of the plain run plus /from and /to of the followed one.
    ASSERT_GE(server.requestCount(), 3);
    EXPECT_EQ(server.requests().last().path, "/to");
    EXPECT_EQ(server.requests().last().header("Range"), "bytes=5-");

    // The redirect limit holds: its last redirect is the answer.
    server.setHandler([&](const RecordedRequest &) {
        // Every request is sent on to /loop, so only the redirect limit can stop it.
        return ScriptedResponse::text("again", 302).withHeader("Location", server.url("/loop").toEncoded());
    });
    following.maxRedirects = 2;
    // With maxRedirects 2 the third 302 is returned as the answer.
    EXPECT_EQ(exchange(following).status, 302);
}

TEST(HttpExchange, AnErrorStatusIsAnAnswerWithItsWholeBody)
{
    // Qt reports these statuses as errors of its own (400 and 418 as a protocol error); the
    // body that came with them is still the answer, not a broken connection.
    for (const int status : {400, 401, 404, 413, 418, 422, 500, 503}) {
        SCOPED_TRACE(status);
        // A fresh server per status, so recorded requests do not mix.
        TestHttpServer server;
        server.setHandler([status](const RecordedRequest &) { return ScriptedResponse::text("why", status); });
        const Answer answer = exchange({server.url("/"), "POST", "{}"});
        EXPECT_EQ(answer.status, status);
        EXPECT_EQ(answer.body, "why");
        // Empty: the status did not become a failure.
        EXPECT_EQ(answer.error, "");
    }
}

TEST(HttpExchange, EveryLimitEndsTheExchangeWithItsOwnMessage)
{
    using Limit = HttpExchange::Limit;
    struct Case {
        const char *name;
        std::function<ScriptedResponse()> response;
        Limit limit;
        std::chrono::milliseconds duration;
        QString error;
    };
    const std::vector<Case> cases = {
        {"no head", [] { ScriptedResponse r; r.stallBeforeHeaders = true; return r; }, Limit::untilHead, 60ms,
         "TimeoutException: no head"},
        {"a silent body", [] {
             // Two pieces framed by Content-Length; stallAfterPieces 1 sends "a" and then nothing,
             // so only the silence limit can end it.
             auto r = ScriptedResponse::inPieces({"a", "b"}, ScriptedResponse::Framing::ContentLength);
             r.stallAfterPieces = 1;
             return r;
         }, Limit::silence, 60ms, "TimeoutException: silent"},
        {"a body that trickles past the whole limit",
         [] { return ScriptedResponse::inPieces({"a", "b", "c", "d", "e", "f", "g"}, ScriptedResponse::Framing::Chunked, 40ms); },
         Limit::whole, 100ms, "TimeoutException: too slow"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server;
        server.enqueue(c.response());
        QElapsedTimer clock;
        clock.start();
        // The expected text without its "TimeoutException: " prefix, given as the limit's message.
        const QString message = c.error.mid(QStringLiteral("TimeoutException: ").size());
        const Answer answer = exchange({server.url("/")}, [&](HttpExchange &http) {
            // A 10 s whole limit with another message is set first: in the third case the later
            // setLimit must replace it, and in the others the case's own limit must fire first.
            http.setLimit(Limit::whole, 10s, QStringLiteral("the wrong limit"));
            http.setLimit(c.limit, c.duration, message);
        });
        EXPECT_EQ(answer.error, c.error);
        // Every limit here is 100 ms or less; two seconds only allows for slow machines.
        EXPECT_LT(clock.elapsed(), 2000);
        // The exchange must close its connection when a limit ends it.
        EXPECT_TRUE(server.waitForNoConnections(1s)) << "the connection was left open";
    }
}

TEST(HttpExchange, AnAnswerThatIsAllThereOutlivesItsLimit)
{
    TestHttpServer server;
    server.enqueue(ScriptedResponse::text("whole"));
    auto run = [&]() -> QCoro::Task<QByteArray> {
        HttpExchange http({server.url("/")});
        http.setLimit(HttpExchange::Limit::whole, 2s, QStringLiteral("late"));
        co_await http.head();
        QNetworkReply *reply = http.reply();
        // Waits until the reply has received everything.
        co_await waitUntil(reply, &QNetworkReply::finished, [reply] { return reply->isFinished(); }, {2s, nullptr});
        // The limit passes with the whole answer already there.
        http.setLimit(HttpExchange::Limit::whole, 0ms, QStringLiteral("late"));
        co_await sleepFor(30ms);
        // The body is all there, so the passed limit does not fail the read.
        co_return co_await http.readBody(100);
    };
    EXPECT_EQ(runUntilDone(run()), "whole");
}

TEST(HttpExchange, TransportFailuresCancelAndTheBodyLimit)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    // Listening then closing yields a local port with nothing behind it.
    closed.close();
    EXPECT_EQ(exchange({QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))}).error,
              "HttpException: connection failed: Connection refused");

    TestHttpServer server;
    auto cut = ScriptedResponse::text(QByteArray(1000, 'x'));
    // Headers and 200 arrive, then the connection closes after 10 of the 1000 body bytes.
    cut.closeAfterBodyBytes = 10;
    server.enqueue(cut);
    const Answer broken = exchange({server.url("/")});
    // The status is kept even though the body failed.
    EXPECT_EQ(broken.status, 200);
    EXPECT_TRUE(broken.error.startsWith("HttpException: connection failed: ")) << broken.error.toStdString();

    // A cancel ends a wait at once; a cancellation that fired before sends nothing.
    ScriptedResponse silent;
    silent.stallBeforeHeaders = true;
    server.enqueue(silent);
    auto cancellation = std::make_shared<Cancellation>();
    // Fires while the server stalls before headers.
    QTimer::singleShot(20ms, [cancellation] { cancellation->cancel(); });
    EXPECT_EQ(exchange({server.url("/")}, {}, cancellation).error, "cancelled");
    const int sent = server.requestCount();
    // The token is already cancelled, so this exchange ends without a request reaching the server.
    EXPECT_EQ(exchange({server.url("/")}, {}, cancellation).error, "cancelled");
    EXPECT_EQ(server.requestCount(), sent);
    // Neither exchange left a listener on the token.
    EXPECT_EQ(cancellation->listenerCount(), 0u);

    // The body limit: what is wanted, and no more is read off the wire.
    qint64 served = 0;
    auto big = ScriptedResponse::generated(4 << 20, [&](qint64 offset, qint64 size) {
        // Keeps the highest byte offset the server has produced.
        served = std::max(served, offset + size);
        return QByteArray(size, 'b');
    });
    big.generatorBlock = 4096;
    // 4096-byte blocks 1 ms apart, so the server cannot push all 4 MiB before the client stops
    // reading.
    big.pieceDelay = 1ms;
    server.enqueue(big);
    EXPECT_EQ(exchange({server.url("/")}, {}, nullptr, 10000).body.size(), 10000);
    // Below 4 MiB (4194304 bytes): reading stopped after the 10000 bytes wanted.
    EXPECT_LT(served, 4 << 20);
}
