/*
 * Tests the host-side bridge that answers the library's "availability", "respond", "cancel" and
 * "prewarm" calls and streams each request's model snapshots back as events keyed by request_id.
 * The fixture connects a ScriptedSystemModel, a PumpedExecutor and a MemoryClock main queue to the
 * bridge over an in-process link, so nothing runs until pump() drains all of them. call() writes
 * each reply into the same received list as the events, so tests can check where replies fall
 * among events. Scripts list snapshots, gate positions that hold a stream, an optional stream
 * failure, and the final properties or failure.
 */
#include "native/SystemModelBridge.h"
#include "native/platform/memory/MemoryClock.h"
#include "native/platform/memory/PumpedExecutor.h"
#include "native/platform/memory/ScriptedSystemModel.h"

#include "app/core/engine/MethodChannelSystemModel.h"
#include "channel/EventChannel.h"
#include "channel/MessengerLink.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::host;
using Kind = SystemModelFailure::Kind;

namespace {

// Each event carries request_id and kind, plus one field that depends on the kind: text,
// finish_reason, error or reason.
EncodableMap textEvent(const QString &id, const QString &text)
{
    return {{"request_id", id}, {"kind", "text"}, {"text", text}};
}
EncodableMap doneEvent(const QString &id, const QString &reason)
{
    return {{"request_id", id}, {"kind", "done"}, {"finish_reason", reason}};
}
EncodableMap errorEvent(const QString &id, const QString &error)
{
    return {{"request_id", id}, {"kind", "error"}, {"error", error}};
}
EncodableMap refusedEvent(const QString &id, const QString &reason)
{
    return {{"request_id", id}, {"kind", "refused"}, {"reason", reason}};
}

// The count can be an integer or digits as text, and both are compared with max_tokens. In the
// request table, 512 against the default 512 gives "length" and 511 gives "stop".
ResponseProperties tokens(std::variant<qint64, QString> count)
{
    return {{QStringLiteral("content"), QStringLiteral("text")}, {QStringLiteral("responseTokenCount"), count}};
}

// The library's end of both channels over an in-process link, with the bridge on the
// host's end running in virtual time: its main queue and executor run only when pumped.
struct Bridge : ::testing::Test
{
    MessengerLink link;
    ScriptedSystemModel model;
    PumpedExecutor executor;
    MemoryClock mainQueue;
    // Held in a shared_ptr because one test swaps in another bridge and another destroys it and
    // checks through a weak_ptr that nothing else owns it.
    std::shared_ptr<SystemModelBridge> bridge = SystemModelBridge::create(link.host(), model, executor, mainQueue);
    // The library-side channels take their names from MethodChannelSystemModel, so they reach the
    // channels the bridge handles.
    MethodChannel method{link.library(), MethodChannelSystemModel::methodChannelName()};
    EventChannel events{link.library(), MethodChannelSystemModel::eventChannelName()};
    // What the library received, in order: replies as "reply <method>", events as maps.
    std::vector<EncodableValue> received;

    // Every test starts with a listener; tests about lost events cancel it first.
    void SetUp() override { listen(); }

    void listen()
    {
        // Only the event handler is given; the error and end handlers are empty. The pump lets the
        // listen message reach the host before any request, because events emitted with no
        // listener are dropped.
        events.listen(EventListener{[this](const EncodableValue &e) { received.push_back(e); }, {}, {}});
        pump();
    }

    // Runs everything that can run: link deliveries, executor jobs, main-queue tasks.
    void pump()
    {
        // Three idle rounds in a row are needed because one step can feed another queue: a link
        // delivery starts an executor job, the job posts main-queue tasks, and those tasks send
        // over the link again.
        for (int idle = 0; idle < 3;) {
            QCoreApplication::processEvents();
            const int jobs = executor.runPending();
            // Counted before running, since runUntilIdle empties the queue and a count taken
            // afterwards would always read zero.
            const std::size_t tasks = mainQueue.queuedTasks();
            mainQueue.runUntilIdle();
            // Messages still pending on the link in either direction also keep the loop going,
            // because processEvents may not deliver all of them in one pass.
            const bool busy = jobs > 0 || tasks > 0 || link.pendingToHost() > 0 || link.pendingToLibrary() > 0;
            idle = busy ? 0 : idle + 1;
        }
    }

    // Returns nullopt when no reply arrived by the end of pumping, as happens once the bridge is
    // gone. The result lives in a shared_ptr because the callback may run after this function
    // returns.
    std::optional<MethodResult> call(const QString &name, const EncodableValue &arguments = {})
    {
        auto result = std::make_shared<std::optional<MethodResult>>();
        method.invokeMethod(name, arguments, [this, result, name](const MethodResult &r) {
            *result = r;
            // Logging the reply into received lets tests assert that "reply respond" comes before
            // the request's first event.
            received.push_back(QStringLiteral("reply ") + name);
        });
        pump();
        return *result;
    }

    void respond(const QString &id, EncodableMap more = {})
    {
        EncodableMap args{{"request_id", id}};
        for (const auto &[k, v] : more)
            args.insert(k, v);
        const auto result = call(QStringLiteral("respond"), args);
        // As an ASSERT inside a void helper, a failure ends only this helper and not the calling
        // test.
        ASSERT_TRUE(result && result->isSuccess());
    }

    // Drops the "reply ..." strings and keeps only the event maps, in arrival order.
    std::vector<EncodableValue> eventsOnly() const
    {
        std::vector<EncodableValue> out;
        for (const auto &r : received)
            if (r.isMap())
                out.push_back(r);
        return out;
    }
};

// newEnough is checked before the model's answer, so an older system reports not_supported with a
// fixed detail and no sdk key even when the model would say available. On newer systems each known
// reason maps to its own code, and any other reason becomes not_supported with the model's text as
// detail.
TEST_F(Bridge, AvailabilityTable)
{
    using R = SystemModelAvailability::Reason;
    struct Case
    {
        const char *name;
        bool newEnough;
        SystemModelAvailability availability;
        EncodableMap expected;
    };
    // Passed into os_build unchanged in every case.
    const QString v = QStringLiteral("Version 26.1 (Build 25B78)");
    const Case cases[] = {
        {"an older system", false, {true, R::Other, {}},
         {{"state", "unavailable"}, {"reason", "not_supported"}, {"detail", "macOS 26 with Apple Intelligence required"},
          {"os_build", v}}},
        {"available", true, {true, R::Other, {}},
         {{"state", "available"}, {"os_build", v}, {"sdk", "FoundationModels"}}},
        {"device not eligible", true, {false, R::DeviceNotEligible, "deviceNotEligible"},
         {{"state", "unavailable"}, {"reason", "no_device"}, {"detail", "deviceNotEligible"}, {"os_build", v},
          {"sdk", "FoundationModels"}}},
        {"not enabled", true, {false, R::AppleIntelligenceNotEnabled, "appleIntelligenceNotEnabled"},
         {{"state", "unavailable"}, {"reason", "not_enabled"}, {"detail", "appleIntelligenceNotEnabled"},
          {"os_build", v}, {"sdk", "FoundationModels"}}},
        {"not ready", true, {false, R::ModelNotReady, "modelNotReady"},
         {{"state", "unavailable"}, {"reason", "model_not_ready"}, {"detail", "modelNotReady"}, {"os_build", v},
          {"sdk", "FoundationModels"}}},
        {"another reason", true, {false, R::Other, "somethingNew"},
         {{"state", "unavailable"}, {"reason", "not_supported"}, {"detail", "somethingNew"}, {"os_build", v},
          {"sdk", "FoundationModels"}}},
    };
    for (const Case &c : cases) {
        model.newEnough = c.newEnough;
        model.version = v;
        model.availabilityAnswer = c.availability;
        const auto result = call(QStringLiteral("availability"));
        ASSERT_TRUE(result && result->isSuccess()) << c.name;
        // Order-sensitive comparison: the entries come in this order.
        EXPECT_EQ(result->value(), EncodableValue(c.expected)) << c.name;
    }
}

// Each argument lacks a string request_id: an empty map, an integer, a null, no argument at all, a
// bare string and a list. Each one gets the "args" error, and no stream, registration or event
// follows.
TEST_F(Bridge, RespondWithoutAStringIdIsRefusedAndStartsNothing)
{
    const EncodableValue arguments[] = {
        EncodableMap{}, EncodableMap{{"request_id", 7}}, EncodableMap{{"request_id", nullptr}},
        EncodableValue(), EncodableValue("id-as-the-argument"), EncodableList{"a"},
    };
    for (const EncodableValue &a : arguments) {
        const auto result = call(QStringLiteral("respond"), a);
        ASSERT_TRUE(result) << a.displayText().toStdString();
        EXPECT_TRUE(result->isError());
        EXPECT_EQ(result->errorCode(), QStringLiteral("args"));
        EXPECT_EQ(result->errorMessage(), QStringLiteral("request_id required"));
    }
    EXPECT_EQ(model.streams(), 0);
    EXPECT_EQ(bridge->registeredRequests(), 0u);
    EXPECT_TRUE(eventsOnly().empty());
}

// Each argument falls back to its default on its own when it is missing or has the wrong type:
// empty instructions and prompt, greedy true, max_tokens 512. No value is converted, so "false",
// 0, "77" and 77.0 are all ignored.
TEST_F(Bridge, RespondArgumentDefaultsTable)
{
    struct Case
    {
        const char *name;
        EncodableMap more;
        QString instructions;
        QString prompt;
        GenerationOptions options;
    };
    const Case cases[] = {
        {"all given", {{"instructions", "be brief"}, {"prompt", "hi"}, {"greedy", false}, {"max_tokens", 77}},
         "be brief", "hi", {false, 77}},
        {"nothing given", {}, "", "", {true, 512}},
        {"wrong types", {{"instructions", 3}, {"prompt", true}, {"greedy", "false"}, {"max_tokens", "77"}},
         "", "", {true, 512}},
        {"greedy as a number", {{"greedy", 0}}, "", "", {true, 512}},
        {"max_tokens as a double", {{"max_tokens", 77.0}}, "", "", {true, 512}},
        {"greedy true", {{"greedy", true}, {"max_tokens", 1}}, "", "", {true, 1}},
    };
    // Gives every request something to stream, so each respond produces exactly one model request.
    model.defaultScript.snapshots = {QStringLiteral("x")};
    for (const Case &c : cases) {
        const std::size_t before = model.requests().size();
        respond(QStringLiteral("r"), c.more);
        ASSERT_EQ(model.requests().size(), before + 1) << c.name;
        const auto request = model.requests().back();
        EXPECT_EQ(request.instructions, c.instructions) << c.name;
        // The instructions reach the session as well as the request, and the two must agree.
        EXPECT_EQ(model.sessionInstructions().back(), c.instructions) << c.name;
        EXPECT_EQ(request.prompt, c.prompt) << c.name;
        EXPECT_EQ(request.options, c.options) << c.name;
    }
}

// Snapshots go out whole, as text events, not as deltas. A collect failure still ends with "stop".
// Only a Generation failure whose message contains lowercase "guardrailViolation" or "refusal"
// becomes "refused": "Refusal" with a capital letter and the same word in a failure of another
// kind stay errors. A Cancelled stream failure reports "cancelled" after the text already sent.
TEST_F(Bridge, RequestTable)
{
    struct Case
    {
        const char *name;
        ScriptedSystemModel::Script script;
        EncodableMap more;
        std::vector<EncodableValue> events; // after "reply respond"
    };
    // Every case reuses one id, which works because each request's entry is removed once it ends.
    const QString id = QStringLiteral("0123456789abcdef");
    const QStringList hello{"He", "Hello", "Hello!"};
    const Case cases[] = {
        {"whole texts, then stop", {hello, {}, std::nullopt, tokens(qint64(3))}, {},
         {textEvent(id, "He"), textEvent(id, "Hello"), textEvent(id, "Hello!"), doneEvent(id, "stop")}},
        {"512 tokens without max_tokens: length", {{"a"}, {}, std::nullopt, tokens(qint64(512))}, {},
         {textEvent(id, "a"), doneEvent(id, "length")}},
        {"511 tokens: stop", {{"a"}, {}, std::nullopt, tokens(qint64(511))}, {},
         {textEvent(id, "a"), doneEvent(id, "stop")}},
        {"the count as text", {{"a"}, {}, std::nullopt, tokens(QStringLiteral("512"))}, {},
         {textEvent(id, "a"), doneEvent(id, "length")}},
        {"equal to a given max_tokens", {{"a"}, {}, std::nullopt, tokens(qint64(20))}, {{"max_tokens", 20}},
         {textEvent(id, "a"), doneEvent(id, "length")}},
        {"no count", {{"a"}, {}, std::nullopt, ResponseProperties{{"content", QStringLiteral("a")}}}, {},
         {textEvent(id, "a"), doneEvent(id, "stop")}},
        {"collect fails: stop", {{"a"}, {}, std::nullopt, SystemModelFailure{Kind::Other, "collect failed"}}, {},
         {textEvent(id, "a"), doneEvent(id, "stop")}},
        {"no snapshot at all", {{}, {}, std::nullopt, tokens(qint64(0))}, {}, {doneEvent(id, "stop")}},
        {"task cancellation", {{"a"}, {}, SystemModelFailure{Kind::Cancelled, "CancellationError()"}}, {},
         {textEvent(id, "a"), errorEvent(id, "cancelled")}},
        {"guardrail", {{}, {}, SystemModelFailure{Kind::Generation, "guardrailViolation(context)"}}, {},
         {refusedEvent(id, "guardrailViolation(context)")}},
        {"refusal", {{"par"}, {}, SystemModelFailure{Kind::Generation, "refusal(Refusal, context)"}}, {},
         {textEvent(id, "par"), refusedEvent(id, "refusal(Refusal, context)")}},
        {"Refusal with a capital is no refusal", {{}, {}, SystemModelFailure{Kind::Generation, "Refusal"}}, {},
         {errorEvent(id, "Refusal")}},
        {"another generation error", {{}, {}, SystemModelFailure{Kind::Generation, "exceededContextWindowSize"}}, {},
         {errorEvent(id, "exceededContextWindowSize")}},
        {"a failure of another kind mentioning refusal",
         {{}, {}, SystemModelFailure{Kind::Other, "refusal of service"}}, {}, {errorEvent(id, "refusal of service")}},
    };
    for (const Case &c : cases) {
        received.clear();
        model.enqueue(c.script);
        respond(id, c.more);
        pump();
        // The reply comes first in every case, followed by the case's events.
        std::vector<EncodableValue> expected{QStringLiteral("reply respond")};
        expected.insert(expected.end(), c.events.begin(), c.events.end());
        EXPECT_EQ(received, expected) << c.name;
        // The registration is removed whatever the outcome: done, error or refused.
        EXPECT_EQ(bridge->registeredRequests(), 0u) << c.name;
    }
}

// A worker so fast that a job is done before run() returns.
struct ImmediateExecutor final : BackgroundExecutor
{
    // The job finishes inside run(), while the bridge is still handling the method call.
    void run(Job job) override { job(); }
};

// The reply still comes first because events are not sent from the job itself; they are posted to
// the main queue and go out only when that queue runs.
TEST_F(Bridge, TheReplyPrecedesEveryEventHoweverFastTheRequestRuns)
{
    ImmediateExecutor immediate;
    // Releases the fixture's bridge and builds one with the synchronous executor. The listen that
    // follows gives the new bridge's event channel a listener.
    bridge = SystemModelBridge::create(link.host(), model, immediate, mainQueue);
    listen();
    model.enqueue({{"a", "ab"}, {}, std::nullopt, tokens(qint64(2))});

    respond(QStringLiteral("r1"));
    pump();

    EXPECT_EQ(received, (std::vector<EncodableValue>{QStringLiteral("reply respond"), textEvent("r1", "a"),
                                                     textEvent("r1", "ab"), doneEvent("r1", "stop")}));
}

TEST_F(Bridge, CancelWhileHeldAtAGate)
{
    // A gate at 1 holds the stream after its first snapshot. held(0) refers to the first request
    // the model received.
    model.enqueue({{"He", "Hello", "Hello!"}, {1}, std::nullopt, tokens(qint64(3))});
    respond(QStringLiteral("r"));
    EXPECT_TRUE(model.held(0));
    EXPECT_EQ(eventsOnly(), std::vector<EncodableValue>{textEvent("r", "He")});

    EXPECT_TRUE(call(QStringLiteral("cancel"), EncodableMap{{"request_id", "r"}})->isSuccess());
    EXPECT_EQ(bridge->registeredRequests(), 1u); // until the request's own clean-up
    // Once released, the stream sees the cancel and ends with the "cancelled" error instead of its
    // remaining snapshots.
    model.release(0);
    pump();

    EXPECT_EQ(eventsOnly(), (std::vector<EncodableValue>{textEvent("r", "He"), errorEvent("r", "cancelled")}));
    EXPECT_EQ(bridge->registeredRequests(), 0u);
}

// With the gate after the last of two snapshots, the cancel finds nothing left to stop. The
// request ends normally, with "length" from its count of 512.
TEST_F(Bridge, CancelAfterTheLastSnapshotEndsWithDone)
{
    model.enqueue({{"He", "Hello"}, {2}, std::nullopt, tokens(qint64(512))});
    respond(QStringLiteral("r"));
    ASSERT_TRUE(model.held(0));
    call(QStringLiteral("cancel"), EncodableMap{{"request_id", "r"}});
    model.release(0);
    pump();
    EXPECT_EQ(eventsOnly(), (std::vector<EncodableValue>{textEvent("r", "He"), textEvent("r", "Hello"),
                                                         doneEvent("r", "length")}));
}

TEST_F(Bridge, TwoRequestsUnderOneId)
{
    model.enqueue({{"a1", "a1a2"}, {1}, std::nullopt, tokens(qint64(1))});
    model.enqueue({{"b1", "b1b2"}, {1}, std::nullopt, tokens(qint64(1))});
    respond(QStringLiteral("x"));
    respond(QStringLiteral("x"));
    // Both requests share one entry, so the second registration replaced the first under the same
    // id.
    EXPECT_EQ(bridge->registeredRequests(), 1u);
    EXPECT_TRUE(model.held(0));
    EXPECT_TRUE(model.held(1));

    // Cancel reaches only the second; the first runs on and, finishing first, removes the entry.
    call(QStringLiteral("cancel"), EncodableMap{{"request_id", "x"}});
    model.release(0);
    pump();
    EXPECT_EQ(bridge->registeredRequests(), 0u);
    // The second request is still cancelled in the end, because the first cancel had already
    // reached it.
    call(QStringLiteral("cancel"), EncodableMap{{"request_id", "x"}}); // nothing is registered now
    model.release(1);
    pump();

    // a1 and b1 come before either gate, then the first request finishes, and the second's
    // cancellation comes last.
    EXPECT_EQ(eventsOnly(), (std::vector<EncodableValue>{textEvent("x", "a1"), textEvent("x", "b1"),
                                                         textEvent("x", "a1a2"), doneEvent("x", "stop"),
                                                         errorEvent("x", "cancelled")}));
}

// Cancelling an unknown, missing or non-string id answers success and does nothing. "prewarm"
// succeeds whatever its arguments, and an unhandled method answers not-implemented.
TEST_F(Bridge, CancelForNobodyAndOtherMethods)
{
    const EncodableValue cancels[] = {EncodableMap{{"request_id", "unknown"}}, EncodableMap{}, EncodableValue(),
                                      EncodableMap{{"request_id", 5}}};
    for (const auto &a : cancels) {
        const auto result = call(QStringLiteral("cancel"), a);
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, MethodResult::success()) << a.displayText().toStdString();
    }
    EXPECT_EQ(*call(QStringLiteral("prewarm"), EncodableMap{{"x", 1}}), MethodResult::success());
    EXPECT_TRUE(call(QStringLiteral("generate"))->isNotImplemented());
    EXPECT_EQ(model.streams(), 0);
    EXPECT_TRUE(eventsOnly().empty());
}

TEST_F(Bridge, EventsWithoutAListenerAreLost)
{
    events.cancel();
    // Pumping delivers the cancel to the host before any request starts.
    pump();
    model.defaultScript = {{"lost"}, {}, std::nullopt, tokens(qint64(1))};
    respond(QStringLiteral("before"));
    pump();
    EXPECT_TRUE(eventsOnly().empty());

    // A later listener gets only what is emitted after it listens.
    model.defaultScript = {{"a"}, {1}, std::nullopt, tokens(qint64(1))};
    // The gate holds this request after its "a" has already been dropped, so the new listener sees
    // only the done event.
    respond(QStringLiteral("during"));
    listen();
    // Index 1 is the second request the model received; the first ran through already.
    model.release(1);
    pump();
    EXPECT_EQ(eventsOnly(), std::vector<EncodableValue>{doneEvent("during", "stop")});
}

// The bridge checks for a listener when each posted event task runs, not when the request emits. A
// listener that arrives while the events are still queued therefore receives them all.
TEST_F(Bridge, TheSinkIsReadWhenThePostedEventRuns)
{
    events.cancel();
    pump();
    model.enqueue({{"early"}, {}, std::nullopt, tokens(qint64(1))});
    method.invokeMethod(QStringLiteral("respond"), EncodableMap{{"request_id", "r"}});
    // Only link deliveries are run here, so the request's job stays queued on the executor.
    while (link.pendingToHost() > 0)
        QCoreApplication::processEvents();
    // The request has emitted while nobody listened: its events wait on the main queue.
    // A listener that arrives before they run receives them.
    executor.runPending();
    ASSERT_EQ(mainQueue.queuedTasks(), 3u); // two events and the clean-up
    events.listen(EventListener{[this](const EncodableValue &e) { received.push_back(e); }, {}, {}});
    while (link.pendingToHost() > 0)
        QCoreApplication::processEvents();
    pump();
    EXPECT_EQ(eventsOnly(), (std::vector<EncodableValue>{textEvent("r", "early"), doneEvent("r", "stop")}));
}

// An older system still answers respond with success. It then sends one error event with a fixed
// message, and no stream starts and no entry is registered.
TEST_F(Bridge, AnOlderSystemAnswersRespondThenOneError)
{
    model.newEnough = false;
    respond(QStringLiteral("r"), {{"prompt", "p"}});
    pump();
    EXPECT_EQ(received, (std::vector<EncodableValue>{QStringLiteral("reply respond"),
                                                     errorEvent("r", "system model unavailable on this macOS")}));
    EXPECT_EQ(model.streams(), 0);
    EXPECT_EQ(bridge->registeredRequests(), 0u);
}

TEST_F(Bridge, OnceTheBridgeIsGoneCallsGetNoAnswerAndStartedTasksEmitNothing)
{
    model.defaultScript = {{"a"}, {}, std::nullopt, tokens(qint64(1))};
    EncodableMap args{{"request_id", "r"}};
    bool answered = false;
    method.invokeMethod(QStringLiteral("respond"), args, [&](const MethodResult &) { answered = true; });
    // The bridge handles the call, then goes before its task's first step.
    while (!answered)
        QCoreApplication::processEvents();
    std::weak_ptr<SystemModelBridge> weak = bridge;
    bridge.reset();
    // Expired right after the reset shows that the queued job holds no strong reference to the
    // bridge.
    EXPECT_TRUE(weak.expired());
    pump();
    EXPECT_EQ(model.streams(), 0);
    EXPECT_TRUE(eventsOnly().empty());

    // With no bridge left on the host end, the call gets no reply at all.
    EXPECT_EQ(call(QStringLiteral("availability")), std::nullopt);
}

// An integer is taken as it is. Text parses only as an optional sign followed by ASCII digits
// within the qint64 range, with no spaces or decimal point. The name must match exactly, including
// case. Among repeated names the first entry decides, so a non-numeric first value gives nothing
// even if a later one is an integer.
TEST(SystemModelBridgeReflectInt, Table)
{
    struct Case
    {
        const char *name;
        ResponseProperties properties;
        std::optional<qint64> expected;
    };
    auto count = [](std::variant<qint64, QString> v) { return ResponseProperties{{"responseTokenCount", v}}; };
    const Case cases[] = {
        {"an integer", count(qint64(512)), 512},
        {"a negative integer", count(qint64(-3)), -3},
        {"digits", count(QStringLiteral("512")), 512},
        {"a plus sign", count(QStringLiteral("+5")), 5},
        {"minus zero", count(QStringLiteral("-0")), 0},
        {"leading zeros", count(QStringLiteral("007")), 7},
        {"a sign alone", count(QStringLiteral("+")), std::nullopt},
        {"a minus alone", count(QStringLiteral("-")), std::nullopt},
        {"empty", count(QString()), std::nullopt},
        {"a leading space", count(QStringLiteral(" 5")), std::nullopt},
        {"a trailing space", count(QStringLiteral("5 ")), std::nullopt},
        {"two signs", count(QStringLiteral("+-5")), std::nullopt},
        {"a decimal point", count(QStringLiteral("5.0")), std::nullopt},
        {"the largest", count(QStringLiteral("9223372036854775807")), std::numeric_limits<qint64>::max()},
        {"one past the largest", count(QStringLiteral("9223372036854775808")), std::nullopt},
        {"the smallest", count(QStringLiteral("-9223372036854775808")), std::numeric_limits<qint64>::min()},
        {"one below the smallest", count(QStringLiteral("-9223372036854775809")), std::nullopt},
        {"far too long", count(QStringLiteral("99999999999999999999999")), std::nullopt},
        {"Arabic-Indic digits", count(QStringLiteral("\u0665\u0661\u0662")), std::nullopt},
        {"full-width digits", count(QStringLiteral("\uFF15")), std::nullopt},
        {"a missing name", ResponseProperties{{"content", QStringLiteral("512")}}, std::nullopt},
        {"the name differs in case", ResponseProperties{{"ResponseTokenCount", qint64(5)}}, std::nullopt},
        {"a repeated name: the first counts",
         ResponseProperties{{"responseTokenCount", QStringLiteral("x")}, {"responseTokenCount", qint64(5)}}, std::nullopt},
        {"a repeated name: the first integer",
         ResponseProperties{{"other", qint64(1)}, {"responseTokenCount", qint64(9)}, {"responseTokenCount", qint64(5)}}, 9},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SystemModelBridge::reflectInt(c.properties, QStringLiteral("responseTokenCount")), c.expected) << c.name;
}

} // namespace
