/*
 * Tests SystemModelEngine, which streams a generation from a host-side system model over a method
 * channel. It sends "respond" with a fresh request id, then reads events tagged with that id from
 * a shared event stream until a done, error or refused event, a timeout or a cancellation. A
 * MessengerLink joins the library end, used by MethodChannelSystemModel, to the host end served by
 * FakeSystemModelHost, whose script decides which events follow each respond. Tables cover how
 * text events become pieces, how finish reasons, truncation, refusals and errors are reported, and
 * how availability answers become text. Other tests cover request ids, two engines sharing one
 * stream, cancels, timeouts and a missing bridge.
 */
#include "app/core/engine/SystemModelEngine.h"
#include "app/support/Async.h"
#include "app/support/Launch.h"
#include "channel/MessengerLink.h"
#include "channel/StandardCodec.h"
#include "tests/fakes/FakeSystemModelHost.h"
#include "tests/testkit/EventLoop.h"
#include "tests/testkit/ExpectedLeak.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

using namespace inkfold;
using test::spinUntil;
using namespace std::chrono_literals;

namespace {

// The result of one run: the final Generation and every piece passed to the callback, in order.
struct Outcome
{
    Generation generation;
    QStringList pieces;
};

// The fake host is bound to the link's host end and the channel to its library end; tests set
// host.script before running to choose the events that follow a respond.
struct SystemModel : ::testing::Test
{
    MessengerLink link;
    FakeSystemModelHost host{link.host()};
    std::shared_ptr<MethodChannelSystemModel> channel = std::make_shared<MethodChannelSystemModel>(link.library());

    // A cancel sent on the way out is a launched task waiting for the host's answer; let it
    // arrive so that task ends before the link goes.
    void TearDown() override
    {
        spinUntil([this] { return link.pendingToHost() == 0 && link.pendingToLibrary() == 0; });
    }

    // The pieces list sits behind a shared pointer that the callback captures, so it stays valid
    // for as long as the engine holds the callback.
    Outcome run(const SystemModelEngine &engine, CancellationPtr cancellation = std::make_shared<Cancellation>())
    {
        auto pieces = std::make_shared<QStringList>();
        Generation g = runUntilDone(engine.stream(Messages{"system text", "user text"}, cancellation,
                                                  [pieces](const QString &p) { *pieces << p; }),
                                    2s);
        return Outcome{g, *pieces};
    }

    // A fresh engine with 256 max tokens and the given event timeout for every call.
    Outcome run(std::chrono::milliseconds timeout = 1s)
    {
        SystemModelEngine engine(256, channel, timeout);
        return run(engine);
    }
};

// Starts a stream without waiting; the result lands in the returned slot.
std::shared_ptr<std::optional<Outcome>> start(const SystemModelEngine &engine, CancellationPtr cancellation)
{
    // The slot and the pieces are shared so that the launched coroutine can fill them after start
    // returns; callers poll the slot with spinUntil.
    auto out = std::make_shared<std::optional<Outcome>>();
    auto pieces = std::make_shared<QStringList>();
    // The coroutine takes the task and pointers as parameters rather than captures, so they live
    // in its own frame; captures would live in the lambda object, which is destroyed when this
    // statement ends while the coroutine is still suspended.
    launch("test stream", [](QCoro::Task<Generation> task, std::shared_ptr<std::optional<Outcome>> out,
                             std::shared_ptr<QStringList> pieces) -> QCoro::Task<> {
        Generation g = co_await task;
        *out = Outcome{g, *pieces};
    }(engine.stream(Messages{"s", "u"}, cancellation, [pieces](const QString &p) { *pieces << p; }), out, pieces));
    return out;
}

// Shorthand for an event map built from key-value pairs.
EncodableMap ev(std::initializer_list<EncodableMap::Entry> entries)
{
    return EncodableMap(entries);
}

} // namespace

TEST_F(SystemModel, EventTable)
{
    struct Case
    {
        const char *name;
        std::vector<EncodableMap> events;
        QString text;
        std::optional<QString> error;
        std::optional<QString> finishReason;
        bool truncated;
        QStringList pieces;
    };
    // In "cumulative", "Hello" extends the text seen so far ("He"), so only "llo" is emitted and
    // the text becomes "Hello". In "deltas", "lo" does not extend "Hel", so it is appended whole,
    // and an exact repeat leaves nothing to emit. A done without finish_reason reports "stop";
    // "length", or truncated given as the boolean true, marks truncation. A final text that is
    // empty or only whitespace is an error, but the text itself is kept.
    const Case cases[] = {
        {"cumulative",
         {ev({{"kind", "text"}, {"text", "He"}}), ev({{"kind", "text"}, {"text", "Hello"}}),
          ev({{"kind", "text"}, {"text", "Hello!"}}), ev({{"kind", "done"}, {"finish_reason", "stop"}})},
         "Hello!", std::nullopt, "stop", false, {"He", "llo", "!"}},
        {"deltas are appended whole",
         {ev({{"kind", "text"}, {"text", "Hel"}}), ev({{"kind", "text"}, {"text", "lo"}}), ev({{"kind", "done"}})},
         "Hello", std::nullopt, "stop", false, {"Hel", "lo"}},
        {"a repeat gives no piece",
         {ev({{"kind", "text"}, {"text", "안녕"}}), ev({{"kind", "text"}, {"text", "안녕"}}), ev({{"kind", "done"}})},
         "안녕", std::nullopt, "stop", false, {"안녕"}},
        {"text missing or mistyped is empty",
         {ev({{"kind", "text"}}), ev({{"kind", "text"}, {"text", 5}}), ev({{"kind", "text"}, {"text", "x"}}), ev({{"kind", "done"}})},
         "x", std::nullopt, "stop", false, {"x"}},
        {"length is truncated but usable",
         {ev({{"kind", "text"}, {"text", "Long"}}), ev({{"kind", "done"}, {"finish_reason", "length"}})},
         "Long", std::nullopt, "length", true, {"Long"}},
        {"truncated true",
         {ev({{"kind", "text"}, {"text", "a"}}), ev({{"kind", "done"}, {"finish_reason", "stop"}, {"truncated", true}})},
         "a", std::nullopt, "stop", true, {"a"}},
        {"truncated only as the boolean",
         {ev({{"kind", "text"}, {"text", "a"}}), ev({{"kind", "done"}, {"truncated", "true"}})},
         "a", std::nullopt, "stop", false, {"a"}},
        {"done without text", {ev({{"kind", "done"}})}, "", "Bad state: empty response", "stop", false, {}},
        {"blank text with length",
         {ev({{"kind", "text"}, {"text", " \u00a0\n"}}), ev({{"kind", "done"}, {"finish_reason", "length"}})},
         " \u00a0\n", "Bad state: empty response", "length", true, {" \u00a0\n"}},
        {"error event", {ev({{"kind", "text"}, {"text", "par"}}), ev({{"kind", "error"}, {"error", "boom"}})},
         "par", "Bad state: boom", std::nullopt, false, {"par"}},
        {"error without text", {ev({{"kind", "error"}})}, "", "Bad state: system model error", std::nullopt, false, {}},
        {"old macOS", {ev({{"kind", "error"}, {"error", "system model unavailable on this macOS"}})}, "",
         "Bad state: system model unavailable on this macOS", std::nullopt, false, {}},
        {"unknown kinds ignored", {ev({{"kind", "progress"}}), ev({{"text", "no kind"}}), ev({{"kind", "text"}, {"text", "ok"}}), ev({{"kind", "done"}})},
         "ok", std::nullopt, "stop", false, {"ok"}},
    };
    for (const auto &c : cases) {
        // Each case swaps the script and runs a new request with its own id.
        host.script = FakeSystemModelHost::events(c.events);
        const Outcome o = run();
        EXPECT_EQ(o.generation.text, c.text) << c.name;
        EXPECT_EQ(o.generation.error, c.error) << c.name;
        EXPECT_EQ(o.generation.finishReason, c.finishReason) << c.name;
        EXPECT_EQ(o.generation.truncated, c.truncated) << c.name;
        EXPECT_FALSE(o.generation.refused) << c.name;
        EXPECT_EQ(o.pieces, c.pieces) << c.name;
        // firstTokenMs is set exactly when at least one piece was emitted.
        EXPECT_EQ(o.generation.firstTokenMs.has_value(), !c.pieces.isEmpty()) << c.name;
    }
}

TEST_F(SystemModel, RefusalIsNotAnError)
{
    struct Case
    {
        std::optional<QString> reason;
        QString expected;
    };
    // A given refusal reason is passed through; without one the reason is "refused".
    for (const Case &c : {Case{QStringLiteral("guardrailViolation"), "guardrailViolation"}, Case{std::nullopt, "refused"}}) {
        host.script = [c](FakeSystemModelHost &h, const QString &id) {
            h.text(id, "partial");
            h.refused(id, c.reason);
        };
        const Generation g = run().generation;
        EXPECT_TRUE(g.refused);
        EXPECT_EQ(g.refusalReason, c.expected);
        EXPECT_EQ(g.finishReason, "refused");
        // The partial text sent before the refusal is dropped, and no error is set: the refusal
        // shows only in refused, refusalReason and finishReason.
        EXPECT_EQ(g.text, "");
        EXPECT_FALSE(g.error.has_value());
    }
}

TEST_F(SystemModel, RespondCarriesAllFiveKeysAndAFreshRequestId)
{
    host.script = FakeSystemModelHost::cumulative({"ok"});
    // One engine runs twice so that both request ids come from the same engine.
    SystemModelEngine engine(300, channel);
    run(engine);
    run(engine);
    ASSERT_EQ(host.respondArguments.size(), 2u);
    const EncodableMap args = host.respondArguments[0].toMap();
    std::vector<QString> keys;
    for (const auto &[k, v] : args)
        keys.push_back(k);
    // The expected order is not alphabetical, so this pins the order in which the five keys are
    // put into the map, not only that they are present.
    EXPECT_EQ(keys, (std::vector<QString>{"request_id", "instructions", "prompt", "greedy", "max_tokens"}));
    EXPECT_EQ(args.value("instructions"), EncodableValue("system text"));
    EXPECT_EQ(args.value("prompt"), EncodableValue("user text"));
    EXPECT_EQ(args.value("greedy"), EncodableValue(true));
    // max_tokens carries the value given to the engine's constructor.
    EXPECT_EQ(args.value("max_tokens"), EncodableValue(300));
    // Ids are 16 lower-case hex digits and differ between calls.
    const QRegularExpression idForm(QStringLiteral("^[0-9a-f]{16}$"));
    EXPECT_TRUE(idForm.match(host.requestIds[0]).hasMatch()) << host.requestIds[0].toStdString();
    EXPECT_NE(host.requestIds[0], host.requestIds[1]);
}

TEST_F(SystemModel, TwoEnginesNeverDrawTheSameIds)
{
    SystemModelEngine a(10, channel);
    SystemModelEngine b(10, channel);
    QSet<QString> ids;
    // 400 draws from two engines sharing a channel must all differ, since events on the shared
    // stream are told apart only by id.
    for (int i = 0; i < 200; ++i) {
        ids.insert(a.nextRequestId());
        ids.insert(b.nextRequestId());
    }
    EXPECT_EQ(ids.size(), 400);
}

TEST_F(SystemModel, TwoEnginesAtOnceSeeOnlyTheirOwnEventsOnOneStream)
{
    SystemModelEngine a(10, channel);
    SystemModelEngine b(10, channel);
    auto first = start(a, std::make_shared<Cancellation>());
    auto second = start(b, std::make_shared<Cancellation>());
    // Both responds must reach the host before their ids, in start order, are known.
    ASSERT_TRUE(spinUntil([&] { return host.requestIds.size() == 2; }));
    const QString idA = host.requestIds[0], idB = host.requestIds[1];
    // Events interleave on the one stream. "A1 A2" extends "A1" and gives the piece " A2". The
    // unknown id is ignored, B's text after its done is ignored, and A's done with "length" marks
    // A as truncated.
    host.text(idA, "A1");
    host.text(idB, "B1");
    host.text(idA, "A1 A2");
    host.text("ffffffffffffffff", "stranger");
    host.done(idB);
    host.text(idB, "B1 late");
    host.done(idA, "length");
    ASSERT_TRUE(spinUntil([&] { return first->has_value() && second->has_value(); }));
    EXPECT_EQ((*first)->generation.text, "A1 A2");
    EXPECT_EQ((*first)->pieces, (QStringList{"A1", " A2"}));
    EXPECT_TRUE((*first)->generation.truncated);
    EXPECT_EQ((*second)->generation.text, "B1");
    EXPECT_EQ((*second)->generation.finishReason, "stop");
    // One listen serves both subscribers.
    EXPECT_EQ(host.listens, 1) << "one listen for both subscribers";
    // The event stream is cancelled once, after the last subscriber has gone, and the subscriber
    // count is back to zero.
    ASSERT_TRUE(spinUntil([&] { return host.cancels == 1; })) << "cancel after the last subscriber left";
    EXPECT_EQ(channel->events().subscriberCount(), 0u);
}

TEST_F(SystemModel, CancelMidStreamSendsCancelAndIgnoresLaterEvents)
{
    SystemModelEngine engine(10, channel);
    auto cancellation = std::make_shared<Cancellation>();
    // The script sends one text and no final event, so only the cancel can end this stream.
    host.script = [](FakeSystemModelHost &h, const QString &id) { h.text(id, "Hel"); };
    auto out = start(engine, cancellation);
    ASSERT_TRUE(spinUntil([&] { return host.requestIds.size() == 1; }));
    const QString id = host.requestIds[0];
    // The host then does not end the request when it is cancelled, so the text and done sent
    // afterwards still arrive and must be ignored.
    host.endCancelledRequests = false;
    // The cancel fires from the event loop that spinUntil runs, 20 ms in, after the first piece
    // has had time to arrive.
    QTimer::singleShot(20, [&] { cancellation->cancel(); });
    ASSERT_TRUE(spinUntil([&] { return out->has_value(); }));
    host.text(id, "Hello");
    host.done(id);
    ASSERT_TRUE(spinUntil([&] { return host.cancelled.size() == 1; }));
    EXPECT_EQ(host.cancelled[0], id);
    EXPECT_EQ((*out)->generation.error, "cancelled");
    EXPECT_EQ((*out)->pieces, QStringList{"Hel"});
    // Finishing removes the engine's listener from the cancellation.
    EXPECT_EQ(cancellation->listenerCount(), 0u);
}

TEST_F(SystemModel, CancelledBeforeTheStartSendsNoRespond)
{
    auto cancellation = std::make_shared<Cancellation>();
    // The cancellation fires before stream is called.
    cancellation->cancel();
    SystemModelEngine engine(10, channel);
    const Outcome o = run(engine, cancellation);
    EXPECT_EQ(o.generation.error, "cancelled");
    // The request's cancel reaches the host and its answer comes back.
    ASSERT_TRUE(spinUntil([&] { return host.cancelled.size() == 1 && link.pendingToLibrary() == 0; }));
    // The request's cancel was sent, but no respond was.
    EXPECT_TRUE(host.respondArguments.empty());
}

TEST_F(SystemModel, NoFinalEventTimesOutAndSendsCancel)
{
    // One text and no final event, with a 60 ms timeout.
    host.script = [](FakeSystemModelHost &h, const QString &id) { h.text(id, "stuck"); };
    QElapsedTimer t;
    t.start();
    const Outcome o = run(60ms);
    // Well under a second shows that the 60 ms timeout ended the run, not the two-second wait.
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_EQ(o.generation.error, "TimeoutException: system model timed out");
    // The partial text stays on the timed-out generation.
    EXPECT_EQ(o.generation.text, "stuck");
    ASSERT_TRUE(spinUntil([&] { return host.cancelled.size() == 1; }));
    // The timeout cancels the very request it sent.
    EXPECT_EQ(host.cancelled[0], host.requestIds[0]);
}

TEST_F(SystemModel, AHostThatNeverAnswersRespondCannotHangTheLane)
{
    // With respond never answered, the engine's own timeout is the only way out of the first run.
    host.answerRespond = false;
    // The calls the host never answers wait for ever: the test leaves them behind.
    test::ExpectedLeak unanswered;
    const Outcome timedOut = run(60ms);
    EXPECT_EQ(timedOut.generation.error, "TimeoutException: system model timed out");
    ASSERT_TRUE(spinUntil([&] { return host.cancelled.size() == 1; }));

    // A second engine on the same channel gets its respond out after the first call was left
    // unanswered, and its cancel ends it long before its 10 s timeout.
    SystemModelEngine engine(10, channel, 10s);
    auto cancellation = std::make_shared<Cancellation>();
    auto out = start(engine, cancellation);
    ASSERT_TRUE(spinUntil([&] { return host.respondArguments.size() == 2; }));
    cancellation->cancel();
    ASSERT_TRUE(spinUntil([&] { return out->has_value(); }));
    EXPECT_EQ((*out)->generation.error, "cancelled");
}

TEST_F(SystemModel, AFailedRespondGivesThePlatformExceptionText)
{
    // A host that answers "respond" with the error it gives a missing request id.
    MethodChannel(link.host(), "inkFold.inkFold/system_model").setMethodCallHandler([](const MethodCall &, MethodReply reply) {
        // An error reply to respond becomes the generation's error in the form
        // PlatformException(code, message, details), with null details.
        reply.error("args", QStringLiteral("request_id required"));
    });
    EXPECT_EQ(run().generation.error, "PlatformException(args, request_id required, null)");
}

TEST_F(SystemModel, AvailabilityTable)
{
    struct Case
    {
        const char *name;
        EncodableValue answer;
        QString text;
        bool available;
    };
    // Available gives "available". Otherwise the text is the reason followed by the detail in
    // parentheses; a missing reason or a null answer gives "not_supported", and an answer that is
    // not a map gives not_supported with a Bad state detail.
    const Case cases[] = {
        {"available", EncodableMap{{"state", "available"}, {"os_build", "26.0"}, {"sdk", "FoundationModels"}}, "available", true},
        {"old macOS",
         EncodableMap{{"state", "unavailable"}, {"reason", "not_supported"}, {"detail", "macOS 26 with Apple Intelligence required"}, {"os_build", "15.5"}},
         "not_supported (macOS 26 with Apple Intelligence required)", false},
        {"not enabled", EncodableMap{{"state", "unavailable"}, {"reason", "not_enabled"}, {"detail", "appleIntelligenceNotEnabled"}},
         "not_enabled (appleIntelligenceNotEnabled)", false},
        {"no reason", EncodableMap{{"state", "unavailable"}}, "not_supported", false},
        {"null answer", EncodableValue(), "not_supported", false},
        {"not a map", EncodableValue("weird"), "not_supported (Bad state: system model availability is not a map)", false},
    };
    // One engine is queried once per case, and the results follow the changing answer, so no
    // answer is kept between calls.
    SystemModelEngine engine(10, channel);
    for (const auto &c : cases) {
        host.availabilityAnswer = c.answer;
        const Availability a = runUntilDone(engine.availability(), 2s);
        EXPECT_EQ(availabilityText(a), c.text) << c.name;
        EXPECT_EQ(isAvailable(a), c.available) << c.name;
    }
}

TEST(SystemModelWithoutBridge, IsUnavailableAndFailsRequests)
{
    MessengerLink link; // nobody on the host end
    auto channel = std::make_shared<MethodChannelSystemModel>(link.library());
    SystemModelEngine engine(10, channel);
    EXPECT_EQ(availabilityText(runUntilDone(engine.availability(), 2s)),
              "not_supported (no system model bridge on this platform)");
    const Generation g
        = runUntilDone(engine.stream(Messages{"s", "u"}, std::make_shared<Cancellation>(), [](const QString &) {}), 2s);
    // With no handler on the host end, respond fails with the MissingPluginException text naming
    // the method and the channel.
    EXPECT_EQ(g.error, "MissingPluginException(No implementation found for method respond on channel "
                       "inkFold.inkFold/system_model)");
    // cancel() ignores the missing bridge.
    runUntilDone(channel->cancel("0123456789abcdef"), 2s);

    // The process's instance before the host installs its messenger.
    EXPECT_EQ(runUntilDone(MethodChannelSystemModel::shared()->availability(), 2s),
              (EncodableMap{{"state", "unavailable"}, {"reason", "not_supported"}, {"detail", "no system model bridge on this platform"}}));
}

TEST_F(SystemModel, ANonMapEventFailsTheRunningRequests)
{
    host.script = [](FakeSystemModelHost &h, const QString &id) { h.text(id, "x"); };
    SystemModelEngine engine(10, channel);
    auto out = start(engine, std::make_shared<Cancellation>());
    ASSERT_TRUE(spinUntil([&] { return host.requestIds.size() == 1; }));
    // Sent straight through the messenger as a success envelope holding a list.
    link.host().send("inkFold.inkFold/system_model/events", StandardCodec::encodeSuccess(EncodableList{1}));
    ASSERT_TRUE(spinUntil([&] { return out->has_value(); }));
    // An event that is not a map fails the running request with a Bad state error, unlike unknown
    // kinds, which are skipped.
    EXPECT_EQ((*out)->generation.error, "Bad state: system model event is not a map");
}
