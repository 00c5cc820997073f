/*
 * Tests MessengerLink, which joins a library side and a host side so that channels of the same
 * name on the two sides reach each other. Messages never arrive within the sending call; they are
 * delivered on later turns of the Qt event loop. So each test sends, then spins the loop with
 * spinUntil until a condition holds, and calls drain before checking that something did not
 * happen. Handlers and callbacks write into locals captured by reference, so every test keeps the
 * loop running inside its own scope.
 */
#include "channel/EventChannel.h"
#include "channel/MessengerLink.h"
#include "channel/MethodChannel.h"
#include "channel/StandardCodec.h"
#include "tests/testkit/EventLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QCoroTask>
#include <gtest/gtest.h>

using namespace inkfold;
using test::spinUntil;

namespace {

// Lets every already queued turn run.
void drain()
{
    // Twenty passes of processEvents, so that messages posted while earlier ones were being
    // handled also get their turn.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

struct Link : ::testing::Test
{
    // Each channel name exists once per side: libA reaches hostA, and libB reaches hostB.
    MessengerLink link;
    MethodChannel libA{link.library(), "a"};
    MethodChannel libB{link.library(), "b"};
    MethodChannel hostA{link.host(), "a"};
    MethodChannel hostB{link.host(), "b"};
};

} // namespace

// Awaits a reply and writes what it gave, or the failure's text, into a shared slot.
QCoro::Task<> awaitText(PendingReply reply, std::shared_ptr<QString> out)
{
    try {
        // An error result, a missing implementation or an undecodable reply is thrown here, and
        // its what() text is stored instead. The "ok: " prefix keeps an empty successful value
        // from looking like no answer yet.
        const EncodableValue v = co_await reply;
        *out = QStringLiteral("ok: ") + v.displayText();
    } catch (const std::exception &e) {
        *out = QString::fromUtf8(e.what());
    }
}

std::shared_ptr<QString> outcome(PendingReply reply)
{
    auto out = std::make_shared<QString>();
    // The task is not kept. The shared slot outlives this frame, so the test polls the slot until
    // the coroutine writes to it.
    awaitText(std::move(reply), out);
    return out;
}

TEST_F(Link, DeliversOnALaterTurnFirstInFirstOutAcrossChannels)
{
    QStringList seen;
    auto record = [&](const MethodCall &call, MethodReply reply) {
        seen << call.method;
        reply.success(call.method);
    };
    hostA.setMethodCallHandler(record);
    hostB.setMethodCallHandler(record);
    QStringList answers;
    auto collect = [&](const MethodResult &r) { answers << r.value().toString(); };
    libA.invokeMethod("a1", {}, collect);
    libB.invokeMethod("b1", {}, collect);
    libA.invokeMethod("a2", {}, collect);
    // Checked right after sending, because nothing may be delivered within invokeMethod itself.
    EXPECT_TRUE(seen.isEmpty()) << "delivered synchronously";
    ASSERT_TRUE(spinUntil([&] { return answers.size() == 3; }));
    // Calls on channels a and b keep their send order, which shows that one queue carries both
    // channels.
    EXPECT_EQ(seen, (QStringList{"a1", "b1", "a2"}));
    EXPECT_EQ(answers, (QStringList{"a1", "b1", "a2"}));
}

TEST_F(Link, RepliesAndCallsShareOneQueuePerDirection)
{
    // The host answers a call and then calls the library on another channel:
    // the library must see the answer first.
    QStringList order;
    hostA.setMethodCallHandler([&](const MethodCall &, MethodReply reply) {
        // The reply is queued before the host's own call on channel b, so the library must take it
        // first.
        reply.success("answer");
        hostB.invokeMethod("event");
    });
    libB.setMethodCallHandler([&](const MethodCall &call, MethodReply reply) {
        order << call.method;
        reply.success();
    });
    libA.invokeMethod("ask", {}, [&](const MethodResult &r) { order << r.value().toString(); });
    ASSERT_TRUE(spinUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (QStringList{"answer", "event"}));
}

TEST_F(Link, NeverHandsOverWhileAHandlerOfThatSideRuns)
{
    bool inside = false;
    bool overlapped = false;
    QStringList seen;
    hostA.setMethodCallHandler([&](const MethodCall &call, MethodReply reply) {
        // Turns true if another call enters while the first handler is still running.
        overlapped = overlapped || inside;
        inside = true;
        seen << call.method;
        if (call.method == "first") {
            // A nested loop in a handler must not deliver the next message.
            QEventLoop loop;
            QElapsedTimer t;
            t.start();
            // About 30 ms of nested loop, with posted events handled as well, gives a queued
            // second message every chance to slip in.
            while (t.elapsed() < 30) {
                // Posted events too, as a nested loop started from a timer or socket would.
                QCoreApplication::sendPostedEvents();
                loop.processEvents(QEventLoop::AllEvents, 5);
            }
        }
        inside = false;
        reply.success();
    });
    libA.invokeMethod("first");
    libA.invokeMethod("second");
    libA.invokeMethod("third");
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 3; }));
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(seen, (QStringList{"first", "second", "third"}));
}

TEST_F(Link, MissingHandlerAndNotImplementedAreOneFailure)
{
    hostB.setMethodCallHandler([](const MethodCall &, MethodReply reply) { reply.notImplemented(); });
    std::vector<MethodResult> results;
    // hostA has no handler at all, while hostB answers notImplemented; both must reach the caller
    // as the same result.
    libA.invokeMethod("x", {}, [&](const MethodResult &r) { results.push_back(r); });
    libB.invokeMethod("y", {}, [&](const MethodResult &r) { results.push_back(r); });
    ASSERT_TRUE(spinUntil([&] { return results.size() == 2; }));
    EXPECT_TRUE(results[0].isNotImplemented());
    EXPECT_TRUE(results[1].isNotImplemented());

    // Through call(), both failures throw the same MissingPluginException text, which names the
    // method and the channel.
    auto noHandler = outcome(libA.call("x"));
    auto notImplemented = outcome(libB.call("y"));
    ASSERT_TRUE(spinUntil([&] { return !notImplemented->isEmpty() && !noHandler->isEmpty(); }));
    EXPECT_EQ(*noHandler, "MissingPluginException(No implementation found for method x on channel a)");
    EXPECT_EQ(*notImplemented, "MissingPluginException(No implementation found for method y on channel b)");
}

TEST_F(Link, AnswersAtMostOnceAndMayStayUnanswered)
{
    std::optional<MethodReply> dropped;
    hostA.setMethodCallHandler([&](const MethodCall &call, MethodReply reply) {
        if (call.method == "twice") {
            // Only the first answer counts. The second success and the error are ignored, so the
            // callback runs once, with 1.
            reply.success(1);
            reply.success(2);
            reply.error("late");
        } else {
            dropped = reply; // never answered
        }
    });
    int answers = 0;
    EncodableValue value;
    libA.invokeMethod("twice", {}, [&](const MethodResult &r) {
        ++answers;
        value = r.value();
    });
    bool silentAnswered = false;
    libA.invokeMethod("silent", {}, [&](const MethodResult &) { silentAnswered = true; });
    // Waits until both handlers have run, then drains so that any late extra answer would already
    // have arrived before the counts are checked.
    ASSERT_TRUE(spinUntil([&] { return answers > 0 && dropped.has_value(); }));
    drain();
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(value, EncodableValue(1));
    EXPECT_FALSE(silentAnswered);
    // The unanswered call leaves no message queued toward the library.
    EXPECT_EQ(link.pendingToLibrary(), 0u);
}

TEST_F(Link, ErrorRepliesThrowingHandlersAndGarbledBytes)
{
    hostA.setMethodCallHandler([](const MethodCall &call, MethodReply reply) {
        if (call.method == "busy")
            reply.error("busy", QStringLiteral("A paste is already pending"));
        else
            throw std::runtime_error("boom");
    });
    // An error reply keeps its code and message. A handler that throws is answered with code
    // "error" and the exception's text.
    auto busy = outcome(libA.call("busy"));
    auto thrown = outcome(libA.call("throw"));
    // Raw garbage sent to a method channel handler.
    MethodResult garbled;
    bool gotGarbled = false;
    // The byte ff is not a decodable call, and the reply that comes back decodes to a bad_call
    // error.
    link.library().send("a", QByteArray::fromHex("ff"), [&](const QByteArray &reply) {
        garbled = StandardCodec::decodeResult(reply);
        gotGarbled = true;
    });
    // A garbled reply reaching a caller.
    link.host().setMessageHandler("b", [](const QByteArray &, BinaryReply reply) { reply(QByteArray::fromHex("07")); });
    // The host answers channel b with the single byte 07, which the caller's decoder rejects as an
    // unknown reply kind.
    auto badReply = outcome(libB.call("m"));
    ASSERT_TRUE(spinUntil([&] { return !busy->isEmpty() && !thrown->isEmpty() && gotGarbled && !badReply->isEmpty(); }));
    EXPECT_EQ(*busy, "PlatformException(busy, A paste is already pending, null)");
    EXPECT_EQ(*thrown, "PlatformException(error, boom, null)");
    EXPECT_EQ(garbled.errorCode(), "bad_call");
    EXPECT_TRUE(badReply->startsWith("FormatException: unknown reply kind 7"));
}

TEST(MessengerLinkLifetime, DestroyedWithMessagesInFlight)
{
    auto link = std::make_unique<MessengerLink>();
    MethodChannel lib(link->library(), "a");
    bool called = false;
    MethodChannel(link->host(), "a").setMethodCallHandler([&](const MethodCall &, MethodReply r) {
        called = true;
        r.success();
    });
    lib.invokeMethod("x", {}, [&](const MethodResult &) { called = true; });
    // The link is destroyed while the call is still queued. After draining, neither the host
    // handler nor the reply callback may have run.
    link.reset();
    drain();
    EXPECT_FALSE(called);
}

TEST_F(Link, EventChannelStreamsInOrderAndStopsOnCancel)
{
    EventChannel hostEvents(link.host(), "ev");
    EventChannel libEvents(link.library(), "ev");
    EventSink sink;
    QStringList log;
    hostEvents.setStreamHandler(StreamHandler{
        [&](const EncodableValue &args, const EventSink &s) {
            log << "listen " + args.displayText();
            // The host keeps the sink so that the test can push events from outside any handler.
            sink = s;
            return std::optional<MethodResult>();
        },
        [&](const EncodableValue &) {
            log << "cancel";
            return std::optional<MethodResult>();
        },
    });
    QStringList events;
    libEvents.listen(EventListener{
                         [&](const EncodableValue &e) { events << e.displayText(); },
                         [&](const ChannelError &e) { events << e.text(); },
                         [&] { events << "done"; },
                     },
                     "args");
    // The sink becomes active only once the listen call has reached the host.
    ASSERT_TRUE(spinUntil([&] { return sink.active(); }));
    sink.success(1);
    // An error event reaches the listener's error callback in its place in the order, and the
    // stream keeps going.
    sink.error("oops", QStringLiteral("bad"));
    sink.success("two");
    ASSERT_TRUE(spinUntil([&] { return events.size() == 3; }));
    EXPECT_EQ(events, (QStringList{"1", "PlatformException(oops, bad, null)", "two"}));

    // After cancel, events are dropped even when they are sent before the host learns of the
    // cancel. Once the host knows, the sink turns inactive and later events are dropped too.
    libEvents.cancel();
    sink.success("after cancel, from before the host knows");
    ASSERT_TRUE(spinUntil([&] { return !sink.active(); }));
    sink.success("after cancel");
    drain();
    EXPECT_EQ(events.size(), 3);
    // The host's cancel handler ran exactly once.
    EXPECT_EQ(log, (QStringList{"listen args", "cancel"}));

    // A new listen gets a new sink; the end of the stream reaches the listener.
    libEvents.listen(EventListener{{}, {}, [&] { events << "done"; }});
    // The host's listen handler replaces sink with a new one, so waiting for it to be active waits
    // for the new stream.
    ASSERT_TRUE(spinUntil([&] { return sink.active(); }));
    sink.endOfStream();
    ASSERT_TRUE(spinUntil([&] { return events.size() == 4; }));
    EXPECT_EQ(events.last(), "done");
}

TEST_F(Link, ListeningWithoutAStreamIsNotImplemented)
{
    EventChannel libEvents(link.library(), "nothing");
    std::optional<MethodResult> answer;
    // No stream handler is set on this channel, so the listen call itself is answered as not
    // implemented.
    libEvents.listen(EventListener{}, {}, [&](const MethodResult &r) { answer = r; });
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(answer->isNotImplemented());
}
