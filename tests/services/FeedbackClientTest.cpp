#include "app/services/FeedbackClient.h"
#include "app/services/Ulid.h"
#include "app/support/Async.h"
#include "app/support/IsoTime.h"
#include "tests/fakes/TestHttpServer.h"
#include "tests/testkit/TestFiles.h"
#include "tests/testkit/WatchedFifo.h"
#include "tests/testkit/QStringPrinting.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace inkfold;
using namespace std::chrono_literals;

namespace {

constexpr qint64 kDay = 86'400'000'000LL;
// 2026-12-01T10:00:00.250Z
constexpr qint64 kStart = 1'796'119'200'250'000LL;
const QString kEditor = QStringLiteral("com.example.editor");
const QString kExcluded = QStringLiteral("com.apple.keychainaccess");

Json ratingPayload(int entries, Json entry = {{"rating", "up"}, {"model_tag", "m"}, {"prompt_version", "v1"}})
{
    Json ratings = Json::array();
    for (int i = 0; i < entries; ++i)
        ratings.push_back(entry);
    return Json{{"ratings", ratings}};
}

Json envelope(const QString &id, const QString &ts, Json payload = Json::object(), const char *kind = "survey")
{
    return Json{{"schema", 1},          {"kind", kind},
                {"id", toStd(id)},      {"ts", toStd(ts)},
                {"client_version", "1.0.10.0"}, {"os", "macos"},
                {"payload", payload}};
}

class FeedbackClientTest : public ::testing::Test
{
protected:
    QTemporaryDir home;
    TestHttpServer server;
    std::shared_ptr<AppConfig> config = std::make_shared<AppConfig>();
    qint64 clock = kStart;
    std::unique_ptr<FeedbackClient> client;

    void SetUp() override { config->excludedApps = {kExcluded}; }

    FeedbackClientOptions options(bool configured = true)
    {
        FeedbackClientOptions o;
        o.ingestUrl = configured ? server.url(QString()).toString() : QString();
        o.ingestToken = QStringLiteral("tok_abcdefghijklmnopqrstuvwxyz0123456789ABCDE");
        o.requireHttps = false;
        o.postTimeLimit = 1s;
        o.submitWait = 300ms;
        o.retryBase = 5ms;
        o.retryCap = 40ms;
        o.clock = [this] { return clock; };
        return o;
    }

    FeedbackClient &make(FeedbackClientOptions o)
    {
        client = std::make_unique<FeedbackClient>(Storage::at(home.path()), config, o);
        return *client;
    }

    FeedbackClient &loaded(FeedbackClientOptions o)
    {
        make(o);
        runUntilDone(client->load());
        return *client;
    }

    bool submit(const char *kind, Json payload, QString id = newUlid(),
                std::optional<QString> source = std::nullopt)
    {
        return runUntilDone(client->submit(QString::fromUtf8(kind), payload, id, source));
    }

    QString queueFile(const QString &name) const { return QDir(home.path()).filePath("feedback-queue/" + name); }

    QStringList queueFiles() const
    {
        return QDir(QDir(home.path()).filePath("feedback-queue")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // Runs the event loop until the client's flush ended `count` more times.
    void waitForFlushes(int count, std::chrono::milliseconds limit = 2s)
    {
        int ended = 0;
        QEventLoop loop;
        auto c = QObject::connect(client.get(), &FeedbackClient::flushEnded, &loop, [&] {
            if (++ended >= count)
                loop.quit();
        });
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(c);
        ASSERT_GE(ended, count) << "flushes did not end in time";
    }
};

} // namespace

TEST(Ulid, FormAndTimePrefix)
{
    // 2^50 - 1 ms is the largest time; its 10 digits are the top of the alphabet.
    EXPECT_EQ(newUlidAt((qint64(1) << 50) - 1, [] { return 0u; }), "ZZZZZZZZZZ0000000000000000");
    EXPECT_EQ(newUlidAt(1'469'918'176'385LL, [] { return 31u; }).left(10), "01ARYZ6S41");
    EXPECT_EQ(newUlidAt(0, [] { return 31u; }), "0000000000ZZZZZZZZZZZZZZZZ");
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(isUlid(newUlid()));
    const struct
    {
        const char *text;
        bool valid;
    } cases[] = {
        {"01ARZ3NDEKTSV4RRFFQ69G5FAV", true}, {"7ZZZZZZZZZZZZZZZZZZZZZZZZZ", true},
        {"81ARZ3NDEKTSV4RRFFQ69G5FAV", false}, {"01arz3ndektsv4rrffq69g5fav", false},
        {"01ARZ3NDEKTSV4RRFFQ69G5FAU", false}, {"01ARZ3NDEKTSV4RRFFQ69G5FAI", false},
        {"01ARZ3NDEKTSV4RRFFQ69G5FA", false},  {"01ARZ3NDEKTSV4RRFFQ69G5FAV\n", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isUlid(QString::fromUtf8(c.text)), c.valid) << c.text;
}

TEST_F(FeedbackClientTest, ValidationPerKind)
{
    loaded(options(false));
    const QString emoji32 = QString::fromUtf8("😀").repeated(32); // 64 UTF-16 units
    const Json good = {{"rating", "down"}, {"model_tag", "gemma"}, {"prompt_version", "v7"}};
    auto with = [&](const char *key, Json value) {
        Json e = good;
        e[key] = value;
        return e;
    };
    const struct
    {
        const char *name;
        const char *kind;
        Json payload;
        std::optional<QString> source;
        bool stored;
    } cases[] = {
        {"one rating", "rating", ratingPayload(1, good), kEditor, true},
        {"16 ratings", "rating", ratingPayload(16, good), kEditor, true},
        {"17 ratings", "rating", ratingPayload(17, good), kEditor, false},
        {"no ratings", "rating", ratingPayload(0, good), kEditor, false},
        {"fourth key", "rating", ratingPayload(1, with("extra", 1)), kEditor, false},
        {"two keys", "rating", ratingPayload(1, Json{{"rating", "up"}, {"model_tag", "m"}}), kEditor, false},
        {"sideways", "rating", ratingPayload(1, with("rating", "sideways")), kEditor, false},
        {"64-unit tag", "rating", ratingPayload(1, with("model_tag", std::string(64, 'm'))), kEditor, true},
        {"65-unit tag", "rating", ratingPayload(1, with("model_tag", std::string(65, 'm'))), kEditor, false},
        {"empty tag", "rating", ratingPayload(1, with("model_tag", "")), kEditor, false},
        {"numeric tag", "rating", ratingPayload(1, with("model_tag", 5)), kEditor, false},
        {"32 emoji tag", "rating", ratingPayload(1, with("model_tag", toStd(emoji32))), kEditor, true},
        {"33 emoji tag", "rating", ratingPayload(1, with("model_tag", toStd(emoji32 + "😀"))), kEditor, false},
        {"65-unit version", "rating", ratingPayload(1, with("prompt_version", std::string(65, 'v'))), kEditor, false},
        {"extra payload key", "rating", Json{{"ratings", Json::array({good})}, {"x", 1}}, kEditor, false},
        {"excluded source", "rating", ratingPayload(1, good), kExcluded, false},
        {"no source", "rating", ratingPayload(1, good), std::nullopt, false},
        {"full feedback", "feedback",
         Json{{"text", "hi"}, {"reply_email", "a@b.c"}, {"logs", "..."}, {"log_source_app", "com.x"}}, std::nullopt, true},
        {"empty feedback", "feedback", Json::object(), std::nullopt, true},
        {"feedback unknown key", "feedback", Json{{"text", "hi"}, {"name", "me"}}, std::nullopt, false},
        {"feedback excluded app", "feedback", Json{{"log_source_app", toStd(kExcluded)}}, std::nullopt, false},
        {"full survey", "survey",
         Json{{"survey_id", "s"}, {"question_version", 2}, {"continuation", true}, {"reason", "r"}, {"evidence", "e"}},
         std::nullopt, true},
        {"survey unknown key", "survey", Json{{"survey_id", "s"}, {"score", 3}}, std::nullopt, false},
        {"unknown kind", "bug", Json::object(), std::nullopt, false},
        {"payload not an object", "survey", Json::array(), std::nullopt, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(submit(c.kind, c.payload, newUlid(), c.source), c.stored) << c.name;

    for (const char *badId : {"01arz3ndektsv4rrffq69g5fav", "81ARZ3NDEKTSV4RRFFQ69G5FAV", "01ARZ3NDEKTSV4RRFFQ69G5FA",
                              "01ARZ3NDEKTSV4RRFFQ69G5FAV\n", "../../escape"})
        EXPECT_FALSE(submit("survey", Json::object(), QString::fromUtf8(badId))) << badId;

    // A stored rating keeps its source next to the queue.
    const QString id = newUlid();
    ASSERT_TRUE(submit("rating", ratingPayload(1, good), id, kEditor));
    EXPECT_EQ(test::readAll(queueFile("rating-sources/" + id)), kEditor.toUtf8());
    EXPECT_EQ(parseJson(test::readAll(queueFile(id + ".json"))), parseJson(*client->queuedText(id)));
}

TEST_F(FeedbackClientTest, EnvelopeKeysOrderAndTime)
{
    loaded(options(false));
    clock = kStart + 7; // microseconds appear only when not zero
    const QString id = QStringLiteral("01ARZ3NDEKTSV4RRFFQ69G5FAV");
    ASSERT_TRUE(submit("feedback", Json{{"text", "é \"q\""}}, id));
    EXPECT_EQ(test::readAll(queueFile(id + ".json")),
              QByteArray(R"({"schema":1,"kind":"feedback","id":"01ARZ3NDEKTSV4RRFFQ69G5FAV",)"
                         R"("ts":"2026-12-01T10:00:00.250007Z","client_version":"1.0.10.0","os":"macos",)"
                         R"("payload":{"text":"é \"q\""}})"));
    EXPECT_EQ(toString(FeedbackSubmission::queued), "FeedbackSubmission.queued");
}

TEST_F(FeedbackClientTest, QueueLimitAndEnvelopeSize)
{
    // 101 valid events on disk: loading keeps the first 100.
    const QString dir = QDir(home.path()).filePath("feedback-queue");
    ASSERT_TRUE(QDir().mkpath(dir));
    QStringList ids;
    for (int i = 0; i < 101; ++i) {
        ids.append(newUlidAt(1000 + i, {}));
        test::writePlain(queueFile(ids.back() + ".json"), dumpCompact(envelope(ids.back(), formatIsoUtc(kStart))));
    }
    loaded(options(false));
    EXPECT_EQ(client->queuedIds(), ids.mid(0, 100));
    EXPECT_EQ(queueFiles().size(), 100);
    // The 101st submitted event is not stored while 100 wait; replacing a queued one is fine.
    EXPECT_FALSE(submit("survey", Json::object()));
    EXPECT_TRUE(submit("survey", Json{{"survey_id", "again"}}, ids[5]));
    EXPECT_EQ(client->queuedIds(), ids.mid(0, 100));
    EXPECT_EQ(queueFiles().size(), 100);

    // Envelope size: exactly 262,144 bytes is stored, one more is not.
    QTemporaryDir other;
    FeedbackClient sized(Storage::at(other.path()), config, options(false));
    runUntilDone(sized.load());
    const QString probe = newUlid();
    ASSERT_TRUE(runUntilDone(sized.submit("feedback", Json{{"text", "x"}}, probe)));
    const qsizetype overhead = test::readAll(QDir(other.path()).filePath("feedback-queue/" + probe + ".json")).size() - 1;
    const std::string fits(FeedbackClient::kMaxEnvelopeBytes - overhead, 'a');
    EXPECT_TRUE(runUntilDone(sized.submit("feedback", Json{{"text", fits}}, newUlid())));
    EXPECT_FALSE(runUntilDone(sized.submit("feedback", Json{{"text", fits + "a"}}, newUlid())));
}

TEST_F(FeedbackClientTest, NothingIsAcceptedBeforeLoading)
{
    make(options(false));
    EXPECT_FALSE(submit("survey", Json::object()));
    EXPECT_EQ(runUntilDone(client->submitFeedback(Json{{"text", "hi"}})), FeedbackSubmission::failed);
}

TEST_F(FeedbackClientTest, PostsWithTheTokenAndDropsOrKeepsByStatus)
{
    EXPECT_FALSE(config->sendFeedback); // posting does not depend on the switch
    server.setHandler([](const RecordedRequest &r) {
        const Json body = parseJson(r.body);
        const std::string text = body["payload"].value("text", "");
        if (text == "refuse")
            return ScriptedResponse::text("no", 422);
        if (text == "later")
            return ScriptedResponse::text("busy", 503);
        return ScriptedResponse::json("{}", 202);
    });
    loaded(options());
    EXPECT_TRUE(client->isConfigured());
    EXPECT_EQ(runUntilDone(client->submitFeedback(Json{{"text", "hello"}})), FeedbackSubmission::sent);
    EXPECT_EQ(runUntilDone(client->submitFeedback(Json{{"text", "refuse"}})), FeedbackSubmission::failed);
    EXPECT_EQ(runUntilDone(client->submitFeedback(Json{{"text", "later"}})), FeedbackSubmission::queued);
    runUntilDone(client->pendingWrites());
    ASSERT_EQ(client->queuedIds().size(), 1);
    EXPECT_EQ(queueFiles(), QStringList{client->queuedIds()[0] + ".json"});

    const RecordedRequest &first = server.requests()[0];
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.path, "/v1/events");
    EXPECT_EQ(first.header("Authorization"), "Bearer tok_abcdefghijklmnopqrstuvwxyz0123456789ABCDE");
    EXPECT_EQ(first.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(parseJson(first.body)["kind"], "feedback");
}

TEST_F(FeedbackClientTest, OutcomeByStatus)
{
    // The event's text names the status the service answers with.
    server.setHandler([](const RecordedRequest &r) {
        const int status = std::stoi(parseJson(r.body)["payload"]["text"].get<std::string>());
        return ScriptedResponse::text("", status);
    });
    loaded(options());
    const struct
    {
        int status;
        FeedbackSubmission outcome;
    } cases[] = {
        {200, FeedbackSubmission::sent},   {204, FeedbackSubmission::sent},   {299, FeedbackSubmission::sent},
        {400, FeedbackSubmission::failed}, {413, FeedbackSubmission::failed}, {415, FeedbackSubmission::failed},
        {422, FeedbackSubmission::failed}, {301, FeedbackSubmission::queued}, {401, FeedbackSubmission::queued},
        {404, FeedbackSubmission::queued}, {429, FeedbackSubmission::queued}, {500, FeedbackSubmission::queued},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(runUntilDone(client->submitFeedback(Json{{"text", std::to_string(c.status)}})), c.outcome)
            << c.status;
        runUntilDone(client->pendingWrites());
        // A queued event stays and would block the next: clear it between cases.
        const bool stays = c.outcome == FeedbackSubmission::queued;
        EXPECT_EQ(client->queuedIds().size(), stays ? 1 : 0) << c.status;
        if (stays) {
            config->sendFeedback = false;
            client->consentChanged();
            runUntilDone(client->pendingWrites());
        }
    }
}

TEST_F(FeedbackClientTest, SubmitFeedbackAnswersQueuedWhenNoAnswerArrivesInTime)
{
    ScriptedResponse silent;
    silent.stallBeforeHeaders = true;
    server.enqueue(silent);
    loaded(options());
    EXPECT_EQ(runUntilDone(client->submitFeedback(Json{{"text", "hi"}})), FeedbackSubmission::queued);
    EXPECT_EQ(client->queuedIds().size(), 1);
}

TEST_F(FeedbackClientTest, AClientDestroyedDuringAPostEndsItsTasksAndKeepsTheEvent)
{
    server.setHandler([](const RecordedRequest &) {
        ScriptedResponse silent;
        silent.stallBeforeHeaders = true;
        return silent;
    });
    loaded(options());
    auto waiting = client->submitFeedback(Json{{"text", "hi"}});
    ASSERT_TRUE(server.waitForRequests(1));
    client.reset(); // during the post of the flush and the wait for its answer
    EXPECT_EQ(runUntilDone(std::move(waiting), 2s), FeedbackSubmission::queued);
    EXPECT_EQ(queueFiles().size(), 1) << "the event stays for the next start";
    EXPECT_TRUE(server.waitForNoConnections(1s)) << "the post was left open";
}

TEST_F(FeedbackClientTest, SubmitFeedbackWithoutAnEndpointSendsNothing)
{
    loaded(options(false));
    EXPECT_FALSE(client->isConfigured());
    EXPECT_EQ(runUntilDone(client->submitFeedback(Json{{"text", "hi"}})), FeedbackSubmission::queued);
    EXPECT_EQ(server.requestCount(), 0);
    FeedbackClientOptions plain = options();
    plain.requireHttps = true; // the program's setting: plain http is not configured
    EXPECT_FALSE(FeedbackClient(Storage::at(home.path()), config, plain).isConfigured());
    plain.ingestUrl = QStringLiteral("https://ingest.example.org");
    FeedbackClient https(Storage::at(home.path()), config, plain);
    EXPECT_TRUE(https.isConfigured());
    EXPECT_EQ(https.eventsUrl().toString(), "https://ingest.example.org/v1/events");
}

TEST_F(FeedbackClientTest, RetryDelays)
{
    FeedbackClientOptions o;
    FeedbackClient defaults(Storage::at(home.path()), config, o);
    const int expected[] = {30, 60, 120, 240, 480, 960, 1920, 3600, 3600, 3600};
    for (int a = 0; a < 10; ++a)
        EXPECT_EQ(defaults.retryDelay(a), std::chrono::seconds(expected[a])) << a;
    // The exponent stops at 7 even below the cap.
    o.retryBase = 1s;
    FeedbackClient uncapped(Storage::at(home.path()), config, o);
    EXPECT_EQ(uncapped.retryDelay(7), 128s);
    EXPECT_EQ(uncapped.retryDelay(12), 128s);
}

TEST_F(FeedbackClientTest, ServiceDownRetriesWithGrowingDelayAndSuccessResetsIt)
{
    int answered = 0;
    server.setHandler([&](const RecordedRequest &) {
        // Down for five posts, then up for one, then down again.
        ++answered;
        return ScriptedResponse::text("", answered == 6 ? 200 : 503);
    });
    loaded(options());
    std::vector<qint64> delays;
    QObject::connect(client.get(), &FeedbackClient::flushEnded, client.get(), [&] {
        delays.push_back(client->retryScheduled() ? qint64(client->retryInterval().count()) : -1);
    });
    ASSERT_TRUE(submit("survey", Json::object()));
    waitForFlushes(6); // five failed flushes, then the one that empties the queue
    EXPECT_EQ(delays, (std::vector<qint64>{5, 10, 20, 40, 40, -1}));
    ASSERT_TRUE(submit("survey", Json::object()));
    waitForFlushes(1);
    EXPECT_EQ(delays.back(), 5);
    EXPECT_EQ(client->attempt(), 1);
}

TEST_F(FeedbackClientTest, NetworkFailureKeepsTheEvent)
{
    loaded(options());
    server.closeAllConnections();
    ScriptedResponse drop;
    drop.dropConnection = true;
    server.setHandler([drop](const RecordedRequest &) { return drop; });
    ASSERT_TRUE(submit("survey", Json::object()));
    waitForFlushes(1);
    EXPECT_EQ(client->queuedIds().size(), 1);
    EXPECT_TRUE(client->retryScheduled());
}

TEST_F(FeedbackClientTest, OldOrNoLongerValidEventsAreDroppedAtFlushWithoutPosting)
{
    server.setHandler([](const RecordedRequest &) { return ScriptedResponse::text("", 503); });
    loaded(options());
    const QString old = newUlid();
    const QString rated = newUlid();
    ASSERT_TRUE(submit("survey", Json::object(), old));
    ASSERT_TRUE(submit("rating", ratingPayload(1), rated, kEditor));
    runUntilDone(client->pendingWrites());
    server.waitForRequests(1);
    waitForFlushes(1);
    const int posted = server.requestCount();
    // Thirty days on (to the microsecond), and the editor was excluded meanwhile.
    clock = kStart + 30 * kDay;
    config->excludedApps.append(kEditor);
    runUntilDone(client->flush());
    runUntilDone(client->pendingWrites());
    EXPECT_TRUE(client->queuedIds().isEmpty());
    EXPECT_EQ(server.requestCount(), posted);
    EXPECT_FALSE(QFile::exists(queueFile("rating-sources/" + rated)));
    EXPECT_FALSE(client->ratingSource(rated));
}

TEST_F(FeedbackClientTest, LoadCleansTheQueueFolder)
{
    const QString dir = QDir(home.path()).filePath("feedback-queue");
    ASSERT_TRUE(QDir().mkpath(dir + "/rating-sources"));
    const QString ts = formatIsoUtc(kStart - kDay);
    const QString keep = newUlidAt(1, {}), withMachine = newUlidAt(2, {}), rating = newUlidAt(3, {});
    const QString excludedRating = newUlidAt(4, {}), misnamed = newUlidAt(5, {}), old = newUlidAt(6, {});
    const QString almostOld = newUlidAt(7, {}), extraKey = newUlidAt(8, {});
    test::writePlain(queueFile(keep + ".json"), dumpCompact(envelope(keep, ts)));
    test::writePlain(queueFile(keep + ".json.tmp"), dumpCompact(envelope(keep, ts)).left(30)); // a write cut short
    Json machine = envelope(withMachine, ts);
    machine["machine_id"] = "host-x";
    machine["machine_hash"] = "abc";
    test::writePlain(queueFile(withMachine + ".json"), dumpCompact(machine));
    test::writePlain(queueFile(rating + ".json"), dumpCompact(envelope(rating, ts, ratingPayload(1), "rating")));
    test::writePlain(queueFile("rating-sources/" + rating), kEditor.toUtf8());
    test::writePlain(queueFile(excludedRating + ".json"), dumpCompact(envelope(excludedRating, ts, ratingPayload(1), "rating")));
    test::writePlain(queueFile("rating-sources/" + excludedRating), kExcluded.toUtf8());
    test::writePlain(queueFile(newUlid() + ".json"), dumpCompact(envelope(misnamed, ts)));
    test::writePlain(queueFile(old + ".json"), dumpCompact(envelope(old, formatIsoUtc(kStart - 30 * kDay))));
    test::writePlain(queueFile(almostOld + ".json"), dumpCompact(envelope(almostOld, formatIsoUtc(kStart - 30 * kDay + 1))));
    Json extra = envelope(extraKey, ts);
    extra["debug"] = true;
    test::writePlain(queueFile(extraKey + ".json"), dumpCompact(extra));
    test::writePlain(queueFile("garbage.json"), "{\"id\":");
    test::writePlain(queueFile("feedback-salt"), "salt");
    test::writePlain(queueFile("lowercase.json"), dumpCompact(envelope("lowercase", ts)));
    // Damaged files that once took the program down: times beyond 64 bits of microseconds
    // or near their edge, and a payload nested 10,000 levels deep.
    const QString farFuture = newUlidAt(9, {}), ancient = newUlidAt(10, {}), deep = newUlidAt(11, {});
    test::writePlain(queueFile(farFuture + ".json"), dumpCompact(envelope(farFuture, "999999-01-01T00:00:00Z")));
    test::writePlain(queueFile(ancient + ".json"), dumpCompact(envelope(ancient, "-290300-01-01T00:00:00Z")));
    QByteArray nested = dumpCompact(envelope(deep, ts));
    nested.replace("\"payload\":{}", "\"payload\":{\"reason\":" + QByteArray(10000, '[') + QByteArray(10000, ']') + "}");
    ASSERT_TRUE(nested.contains("[[[["));
    test::writePlain(queueFile(deep + ".json"), nested);

    loaded(options(false));
    QStringList expected = {keep, withMachine, rating, almostOld};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(client->queuedIds(), expected);
    QStringList files;
    for (const QString &id : expected)
        files.append(id + ".json");
    EXPECT_EQ(queueFiles(), files);
    EXPECT_EQ(test::readAll(queueFile(withMachine + ".json")), dumpCompact(envelope(withMachine, ts)));
    EXPECT_EQ(client->ratingSource(rating), kEditor);
    EXPECT_FALSE(client->ratingSource(excludedRating));
    EXPECT_FALSE(QFile::exists(queueFile("rating-sources/" + excludedRating)));
    EXPECT_TRUE(QFile::exists(queueFile("rating-sources/" + rating)));
}

// Only regular files of at most the event cap are read: a larger file is refused by its size
// (even one that would shrink below the cap once cleaned), and a FIFO is never opened, in the
// queue folder or among the rating sources (reading one would wait for a writer for good).
TEST_F(FeedbackClientTest, LoadReadsOnlyRegularFilesWithinTheEventCap)
{
    const QString dir = QDir(home.path()).filePath("feedback-queue");
    ASSERT_TRUE(QDir().mkpath(dir + "/rating-sources"));
    const QString ts = formatIsoUtc(kStart - kDay);
    const QString atCap = newUlidAt(1, {}), overCap = newUlidAt(2, {}), fifoEvent = newUlidAt(3, {});
    const QString fifoSource = newUlidAt(4, {}), nulJunk = newUlidAt(5, {});
    const auto padded = [&](const QString &id, qsizetype size) {
        const QByteArray text = dumpCompact(envelope(id, ts));
        return text + QByteArray(size - text.size(), ' ');
    };
    const qsizetype cap = FeedbackClient::kMaxEnvelopeBytes;
    test::writePlain(queueFile(atCap + ".json"), padded(atCap, cap));
    test::writePlain(queueFile(overCap + ".json"), padded(overCap, cap + 1));
    test::writePlain(queueFile(nulJunk + ".json"), dumpCompact(envelope(nulJunk, ts)) + QByteArray("\0junk", 5));
    test::writePlain(queueFile(fifoSource + ".json"), dumpCompact(envelope(fifoSource, ts, ratingPayload(1), "rating")));
    test::WatchedFifo queued(queueFile(fifoEvent + ".json"));
    test::WatchedFifo source(queueFile("rating-sources/" + fifoSource));

    loaded(options(false));
    EXPECT_FALSE(queued.blockedAReader());
    EXPECT_FALSE(source.blockedAReader());
    EXPECT_EQ(client->queuedIds(), QStringList{atCap});
    EXPECT_EQ(test::readAll(queueFile(atCap + ".json")), dumpCompact(envelope(atCap, ts))); // cleaned
    EXPECT_EQ(queueFiles(), QStringList{atCap + ".json"});
    // The FIFO is left where it is, and the rating without a readable source went with its files.
    EXPECT_TRUE(QFileInfo(queueFile(fifoEvent + ".json")).exists());
    EXPECT_FALSE(QFileInfo::exists(queueFile("rating-sources/" + fifoSource)));
    EXPECT_FALSE(client->ratingSource(fifoSource));
}

// A rating whose event file cannot be stored leaves no source file (nor source) behind.
TEST_F(FeedbackClientTest, ARatingThatCannotBeStoredLeavesNoSource)
{
    loaded(options(false));
    const QString blocked = newUlid(), stored = newUlid();
    // A non-empty folder where the event file goes: its write fails at the rename.
    ASSERT_TRUE(QDir().mkpath(queueFile(blocked + ".json/inside")));
    EXPECT_FALSE(submit("rating", ratingPayload(1), blocked, kEditor));
    EXPECT_FALSE(QFileInfo::exists(queueFile("rating-sources/" + blocked)));
    EXPECT_FALSE(client->ratingSource(blocked));
    EXPECT_FALSE(client->queuedIds().contains(blocked));

    EXPECT_TRUE(submit("rating", ratingPayload(1), stored, kEditor));
    EXPECT_EQ(test::readAll(queueFile("rating-sources/" + stored)), kEditor.toUtf8());
    EXPECT_EQ(client->ratingSource(stored), kEditor);
    EXPECT_EQ(test::tempFilesOf(queueFile(blocked + ".json")), QStringList());
    EXPECT_EQ(test::tempFilesOf(queueFile("rating-sources/" + blocked)), QStringList());
}

TEST_F(FeedbackClientTest, ConsentOffDuringAFlushEmptiesTheQueueAndPostsNothingMore)
{
    ScriptedResponse silent;
    silent.stallBeforeHeaders = true;
    server.setHandler([silent](const RecordedRequest &) { return silent; });
    loaded(options());
    const QString rated = newUlid();
    ASSERT_TRUE(submit("rating", ratingPayload(1), rated, kEditor));
    ASSERT_TRUE(submit("survey", Json::object()));
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(client->flushing());

    config->sendFeedback = false;
    client->consentChanged();
    runUntilDone(client->pendingWrites());
    waitForFlushes(1);
    EXPECT_TRUE(client->queuedIds().isEmpty());
    EXPECT_TRUE(queueFiles().isEmpty());
    EXPECT_TRUE(QDir(queueFile("rating-sources")).exists());
    EXPECT_TRUE(server.waitForNoConnections()); // the post in flight was closed
    runUntilDone(QCoro::sleepFor(100ms));
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_FALSE(client->retryScheduled());

    // Turning it on again posts what is queued.
    server.setHandler([](const RecordedRequest &) { return ScriptedResponse::text("", 200); });
    ASSERT_TRUE(submit("survey", Json::object()));
    config->sendFeedback = true;
    client->consentChanged();
    runUntilDone(client->pendingWrites());
    ASSERT_TRUE(server.waitForRequests(2));
    waitForFlushes(1);
    runUntilDone(client->pendingWrites());
    EXPECT_TRUE(client->queuedIds().isEmpty());
}

TEST_F(FeedbackClientTest, TheTokenIsNeverLogged)
{
    QStringList logged;
    static QStringList *sink = nullptr;
    sink = &logged;
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        sink->append(text);
    });
    server.setHandler([](const RecordedRequest &) { return ScriptedResponse::text("", 500); });
    loaded(options());
    ASSERT_TRUE(submit("survey", Json::object()));
    waitForFlushes(1);
    server.closeAllConnections();
    qInstallMessageHandler(previous);
    for (const QString &line : logged)
        EXPECT_FALSE(line.contains("tok_abcdef")) << line.toStdString();
}

// A writer killed at any point loses no event it had reported stored: every such event
// is found at the next load, and nothing torn is queued.
TEST(FeedbackClientKill, KilledWriterLosesNoEarlierEvent)
{
    if (QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() != 1)
        GTEST_SKIP() << "fork() needs a process of one thread: run this test alone (ctest does)";
    auto config = std::make_shared<AppConfig>();
    FeedbackClientOptions options;
    options.ingestUrl.clear();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir home;
        int ids[2];
        ASSERT_EQ(::pipe(ids), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ids[0]);
            FeedbackClient writer(Storage::at(home.path()), config, options);
            runUntilDone(writer.load());
            for (int i = 0; i < 100; ++i) {
                const QString id = newUlid();
                const Json payload{{"text", std::string(2000 + i, 'x')}};
                if (runUntilDone(writer.submit(QStringLiteral("feedback"), payload, id))) {
                    if (::write(ids[1], id.toLatin1().constData(), 26) != 26)
                        break;
                }
            }
            ::_exit(0);
        }
        ::close(ids[1]);
        char first[26];
        QStringList reported;
        ASSERT_EQ(::read(ids[0], first, 26), 26);
        reported.append(QString::fromLatin1(first, 26));
        std::this_thread::sleep_for(std::chrono::microseconds(QRandomGenerator::global()->bounded(500, 8000)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the writer ended before the kill";
        char id[26];
        while (::read(ids[0], id, 26) == 26)
            reported.append(QString::fromLatin1(id, 26));
        ::close(ids[0]);

        FeedbackClient reader(Storage::at(home.path()), config, options);
        runUntilDone(reader.load());
        const QStringList queued = reader.queuedIds();
        for (const QString &stored : reported)
            EXPECT_TRUE(queued.contains(stored)) << stored.toStdString();
        // Nothing but whole events is left in the folder.
        const QStringList files = QDir(home.filePath("feedback-queue")).entryList(QDir::Files);
        EXPECT_EQ(files.size(), queued.size());
    }
}
