/*
 * Tests how the update service compares four-part versions, accepts only release links on the
 * configured host, parses a release feed only when every field is well formed and newer than the
 * running version, and fetches that feed over HTTP within size and time limits. feed() builds one
 * valid feed that the parsing test spoils one field at a time. ServedFeed pairs a local test
 * server with a service aimed at that server's feed path, so each network test sees only the
 * answers it scripted. check() gives an empty result whenever something is in doubt, while fetch()
 * throws ReleaseFetchError with a message the tests compare word for word.
 */
#include "app/services/UpdateService.h"
#include "app/support/Async.h"
#include "tests/fakes/TestHttpServer.h"

#include <QElapsedTimer>

#include <memory>

#include <gtest/gtest.h>

using namespace inkfold;
using namespace std::chrono_literals;

namespace {

// The only host a trusted link may name; both fromJson and the service options receive it.
const QString kHost = QStringLiteral("updates.example.org");
// Has the shape of a sha256 digest, 64 hex characters; the parsing test shows that 63 characters
// are refused.
const std::string kSha(64, 'a');

// The download and notes links embed the version, so a feed built for another version stays
// consistent with itself.
Json feed(std::string version = "1.0.11.0")
{
    return Json{{"version", version},
                {"macos",
                 {{"url", "https://updates.example.org/Inkfold-" + version + ".zip"}, {"sha256", kSha}}},
                {"published", "2026-11-02T09:00:00Z"},
                {"notes_url", "https://updates.example.org/notes/" + version}};
}

std::optional<ReleaseUpdate> parse(const Json &value)
{
    return ReleaseUpdate::fromJson(value, QStringLiteral("1.0.10.0"), kHost);
}

// Each call to service() builds a fresh service aimed at this server's /latest.json, so one server
// can back several services.
struct ServedFeed
{
    TestHttpServer server;
    UpdateService service(std::chrono::milliseconds limit = 2s, bool enabled = true)
    {
        UpdateService::Options options;
        options.enabled = enabled;
        options.releaseHost = kHost;
        options.feedUrl = server.url("/latest.json");
        // Defaults to two seconds; the timing test passes 100ms and expects the whole exchange to
        // end well under one second.
        options.timeLimit = limit;
        return UpdateService(options);
    }
};

} // namespace

TEST(UpdateService, IsNewerAndParseVersion)
{
    const struct
    {
        const char *candidate;
        bool newer;
    } cases[] = {
        {"1.0.11.0", true},  {"1.1.0.0", true},    {"2.0.0.0", true},   {"1.0.10.0", false},
        {"1.0.9.0", false},  {"0.9.99.0", false},  {"1.1.0.1", false},  {"01.2.3.0", false},
        {"1.0.11", false},   {"1.00.11.0", false}, {"1.0.11.0\n", false}, {" 1.0.11.0", false},
        {"1.0.11.0.0", false}, {"99999999999999999999.0.0.0", false}, {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UpdateService::isNewer(QString::fromUtf8(c.candidate), QStringLiteral("1.0.10.0")), c.newer)
            << c.candidate;
    // An unparseable current version makes nothing newer.
    EXPECT_FALSE(UpdateService::isNewer(QStringLiteral("9.0.0.0"), QStringLiteral("dev")));
    const auto v = UpdateService::parseVersion(QStringLiteral("12.0.345.0"));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 12);
    EXPECT_EQ(v->minor, 0);
    EXPECT_EQ(v->patch, 345);
}

// A link is trusted only when it uses https on kHost with no port or port 443, and has no user
// info, query or fragment, not even an empty "?" or "#". Host case is ignored, and JSON values
// that are not strings, such as 42 or null, are refused.
TEST(UpdateService, TrustedUrl)
{
    const struct
    {
        Json value;
        bool trusted;
    } cases[] = {
        {"https://updates.example.org/a.zip", true},
        {"https://updates.example.org:443/a.zip", true},
        {"https://UPDATES.example.org/a.zip", true}, // host names compare without case
        {"https://updates.example.org:8443/a.zip", false},
        {"http://updates.example.org/a.zip", false},
        {"https://other.example.org/a.zip", false},
        {"https://updates.example.org.evil.net/a.zip", false},
        {"https://user@updates.example.org/a.zip", false},
        {"https://user:pw@updates.example.org/a.zip", false},
        {"https://updates.example.org/a.zip?x=1", false},
        {"https://updates.example.org/a.zip?", false},
        {"https://updates.example.org/a.zip#top", false},
        {"https://updates.example.org/a.zip#", false},
        {"//updates.example.org/a.zip", false},
        {"not a url", false},
        {42, false},
        {nullptr, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(trustedUrl(c.value, kHost).has_value(), c.trusted) << c.value.dump();
    // updateFeed derives the feed location from the host alone, at the path /latest.json.
    EXPECT_EQ(updateFeed(kHost).toString(), "https://updates.example.org/latest.json");
}

TEST(UpdateService, FromJsonAcceptsOnlyASoundNewerFeed)
{
    const auto update = parse(feed());
    ASSERT_TRUE(update);
    EXPECT_EQ(update->version, "1.0.11.0");
    EXPECT_EQ(update->url.toString(), "https://updates.example.org/Inkfold-1.0.11.0.zip");

    Json macVersion = feed("1.0.0.0");
    macVersion["macos"]["version"] = "1.2.0.0";
    ASSERT_TRUE(parse(macVersion));
    EXPECT_EQ(parse(macVersion)->version, "1.2.0.0");

    // Each entry breaks one field of an otherwise valid feed, so a failure points at one rule.
    // published must be a valid time ending in Z, not an offset. sha256 must be exactly 64 hex
    // characters. The download path must end in .zip outside any query. notes_url is required and
    // must pass trustedUrl.
    const struct
    {
        const char *name;
        std::function<void(Json &)> spoil;
    } spoiled[] = {
        {"same version", [](Json &f) { f["version"] = "1.0.10.0"; }},
        {"older", [](Json &f) { f["version"] = "1.0.9.0"; }},
        {"no Z", [](Json &f) { f["published"] = "2026-11-02T09:00:00"; }},
        {"offset instead of Z", [](Json &f) { f["published"] = "2026-11-02T09:00:00+00:00"; }},
        {"Z but no date", [](Json &f) { f["published"] = "soonZ"; }},
        {"bad month", [](Json &f) { f["published"] = "2026-13-02T09:00:00Z"; }},
        {"no macos", [](Json &f) { f.erase("macos"); }},
        {"macos not object", [](Json &f) { f["macos"] = "x"; }},
        {"version not string", [](Json &f) { f["version"] = 1; }},
        {"short sha", [](Json &f) { f["macos"]["sha256"] = std::string(63, 'a'); }},
        {"non-hex sha", [](Json &f) { f["macos"]["sha256"] = std::string(63, 'a') + "g"; }},
        {"no sha", [](Json &f) { f["macos"].erase("sha256"); }},
        {"not zip", [](Json &f) { f["macos"]["url"] = "https://updates.example.org/Inkfold.dmg"; }},
        {"zip only in query", [](Json &f) { f["macos"]["url"] = "https://updates.example.org/a?x.zip"; }},
        {"untrusted notes", [](Json &f) { f["notes_url"] = "https://elsewhere.org/notes"; }},
        {"no notes", [](Json &f) { f.erase("notes_url"); }},
        {"port 8443", [](Json &f) { f["macos"]["url"] = "https://updates.example.org:8443/a.zip"; }},
        {"plain http", [](Json &f) { f["macos"]["url"] = "http://updates.example.org/a.zip"; }},
    };
    for (const auto &s : spoiled) {
        Json f = feed();
        s.spoil(f);
        EXPECT_FALSE(parse(f)) << s.name;
    }
    // A JSON array in place of the feed object gives no update rather than throwing.
    EXPECT_FALSE(parse(Json::array()));
    // Upper-case digests are fine.
    Json upper = feed();
    // 64 upper-case F characters show that the case of the hex digits is ignored.
    upper["macos"]["sha256"] = std::string(64, 'F');
    EXPECT_TRUE(parse(upper));
}

TEST(UpdateService, CheckOverHttp)
{
    ServedFeed served;
    // enqueue queues one scripted answer for the next request to reach the server.
    served.server.enqueue(ScriptedResponse::json(dumpCompact(feed())));
    // runUntilDone drives the coroutine to completion on this thread, so the server can answer
    // while the test waits.
    const auto update = runUntilDone(served.service().check());
    ASSERT_TRUE(update);
    EXPECT_EQ(update->version, "1.0.11.0");
    ASSERT_EQ(served.server.requestCount(), 1);
    EXPECT_EQ(served.server.requests()[0].method, "GET");
    EXPECT_EQ(served.server.requests()[0].path, "/latest.json");
}

TEST(UpdateService, DisabledCheckMakesNoRequest)
{
    ServedFeed served;
    served.server.enqueue(ScriptedResponse::json(dumpCompact(feed())));
    // enabled=false makes check() return nothing without a request, so the queued answer is never
    // taken.
    EXPECT_FALSE(runUntilDone(served.service(2s, false).check()));
    EXPECT_EQ(served.server.requestCount(), 0);
}

TEST(UpdateService, DoubtfulResponsesGiveNoUpdate)
{
    const QByteArray good = dumpCompact(feed());
    // Pads the feed with spaces (still valid JSON) to an exact size.
    auto padded = [&](qsizetype size) { return good + QByteArray(size - good.size(), ' '); };
    // A null fetchError checks only check(). Otherwise fetch() must throw ReleaseFetchError with
    // exactly that text. A redirect, an error status and an over-limit declared length share
    // "Invalid release response". A body that grows past 65,536 bytes with no declared length,
    // whether chunked or close-delimited, gives "Release response too large".
    const struct
    {
        const char *name;
        ScriptedResponse response;
        const char *fetchError;
    } cases[] = {
        {"redirect", ScriptedResponse::text("", 302).withHeader("Location", "/elsewhere.json"), "Invalid release response"},
        {"server error", ScriptedResponse::json(good, 500), "Invalid release response"},
        {"65537 bytes with length", ScriptedResponse::json(padded(65537)), "Invalid release response"},
        {"65537 bytes chunked",
         ScriptedResponse::inPieces({padded(65537).left(40000), padded(65537).mid(40000)},
                                    ScriptedResponse::Framing::Chunked),
         "Release response too large"},
        {"65537 bytes without length",
         ScriptedResponse::inPieces({padded(65537)}, ScriptedResponse::Framing::CloseDelimited),
         "Release response too large"},
        {"not UTF-8", ScriptedResponse::json("{\"version\":\"\xff\"}"), nullptr},
        {"not JSON", ScriptedResponse::json("{"), nullptr},
    };
    // Each call gets its own server that gives every request the same answer: Qt may send
    // an aborted GET again, and that request must not take an answer meant for another call.
    const auto servedOnly = [](const ScriptedResponse &response) {
        // Each call builds a fresh server on the heap, so no case can take an answer scripted for
        // another.
        auto served = std::make_unique<ServedFeed>();
        served->server.setHandler([response](const RecordedRequest &) { return response; });
        return served;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary ServedFeed lives until the end of the full expression, and runUntilDone
        // finishes the check within it.
        EXPECT_FALSE(runUntilDone(servedOnly(c.response)->service().check()));
        if (c.fetchError) {
            try {
                runUntilDone(servedOnly(c.response)->service().fetch());
                ADD_FAILURE() << "fetch succeeded";
            } catch (const ReleaseFetchError &e) {
                EXPECT_STREQ(e.what(), c.fetchError);
            }
        }
    }
    // Exactly 65,536 bytes is still allowed, with or without a length.
    EXPECT_TRUE(runUntilDone(servedOnly(ScriptedResponse::json(padded(65536)))->service().check()));
    // The limit includes its bound: 65,536 bytes passes both with a Content-Length and when the
    // body is delimited by closing the connection.
    EXPECT_TRUE(runUntilDone(
        servedOnly(ScriptedResponse::inPieces({padded(65536)}, ScriptedResponse::Framing::CloseDelimited))->service().check()));
}

// The headers arrive promptly and the body comes in three pieces paced at 80ms, so the body cannot
// finish inside 100ms. The silent response never sends headers at all. Both must fail, which shows
// the limit spans the whole exchange and not just the wait for headers.
TEST(UpdateService, TheTimeLimitCoversTheWholeExchange)
{
    const QByteArray good = dumpCompact(feed());
    // A prompt head, then a body that trickles past the limit.
    ScriptedResponse trickle = ScriptedResponse::inPieces({good.left(10), good.mid(10, 10), good.mid(20)},
                                                          ScriptedResponse::Framing::ContentLength, 80ms);
    ScriptedResponse silent;
    silent.stallBeforeHeaders = true;
    for (const ScriptedResponse &slow : {trickle, silent}) {
        ServedFeed served;
        served.server.enqueue(slow);
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(runUntilDone(served.service(100ms).check()));
        // One second is well above 100ms but well below the two-second default, so passing shows
        // the 100ms limit is what ended the exchange.
        EXPECT_LT(clock.elapsed(), 1000);
        // Exactly one request: the service does not retry after its time runs out.
        EXPECT_EQ(served.server.requestCount(), 1);
    }
}
