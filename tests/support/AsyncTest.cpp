/*
 * Exercises the coroutine helpers. runUntilDone drives a task on the event loop and returns its
 * value, rethrows its failure, or throws RunTimedOut once a limit passes. launch starts a task
 * nobody awaits and sends any failure, with a context string, to the launch failure handler.
 * Completion hands one value or error to every waiter, early or late, and TaskChain runs enqueued
 * steps one at a time in order. race pits a task against a Cancellation and a time limit, and
 * ReportedFailures swaps in a collecting handler for the length of a test.
 */
#include "app/support/Cancellation.h"
#include "app/support/Failure.h"
#include "app/support/Async.h"
#include "app/support/Completion.h"
#include "app/support/Launch.h"
#include "app/support/Race.h"
#include "app/support/TaskChain.h"
#include "tests/testkit/ExpectedLeak.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace inkfold;
using namespace std::chrono_literals;

namespace {

// Suspends on a timer for the delay, so the value only arrives once something runs the event loop,
// as runUntilDone does.
QCoro::Task<int> valueAfter(int value, std::chrono::milliseconds delay)
{
    co_await QCoro::sleepFor(delay);
    co_return value;
}

// Throws only after the delay, so the failure surfaces when the task is resumed, not when it is
// created; the expectations below show StateError's text prefixing the message with "Bad state: ".
QCoro::Task<int> failAfter(QString message, std::chrono::milliseconds delay)
{
    co_await QCoro::sleepFor(delay);
    throw StateError(message);
}

// Awaits a Completion that nothing ever completes, giving a task that stays suspended for good;
// used to reach runUntilDone's time limit.
QCoro::Task<void> neverEnds()
{
    Completion<void> never;
    co_await never;
}

// Collects what launched tasks report, and restores the previous handler afterwards.
struct ReportedFailures
{
    // Each (context, text) pair passed to the handler, in the order the reports arrive.
    std::vector<std::pair<QString, QString>> entries;
    LaunchFailureHandler previous;
    // The installed handler captures this, so the object must outlive every report; the destructor
    // puts back the handler saved in previous.
    ReportedFailures()
    {
        previous = setLaunchFailureHandler(
            [this](const QString &context, const QString &text) { entries.emplace_back(context, text); });
    }
    ~ReportedFailures() { setLaunchFailureHandler(previous); }
};

} // namespace

TEST(RunUntilDone, ReturnsValueAndRethrowsAndGivesUpLoudly)
{
    // A 5 ms task ends well inside the default limit, so its value 7 comes straight back.
    EXPECT_EQ(runUntilDone(valueAfter(7, 5ms)), 7);

    // The task's exception leaves runUntilDone with its type intact, so it can be caught as
    // StateError.
    try {
        runUntilDone(failAfter("boom", 5ms));
        FAIL() << "expected the task's failure";
    } catch (const StateError &e) {
        EXPECT_EQ(e.text(), "Bad state: boom");
    }

    // Timing the call shows that the 50 ms limit ends the wait rather than the loop running on;
    // 1000 ms leaves room for slow machines.
    QElapsedTimer clock;
    clock.start();
    {
        test::ExpectedLeak givenUp; // the task never ends
        EXPECT_THROW(runUntilDone(neverEnds(), 50ms), RunTimedOut);
    }
    EXPECT_LT(clock.elapsed(), 1000);
}

TEST(RunUntilDone, AlreadyFinishedTaskNeedsNoLoop)
{
    auto ready = []() -> QCoro::Task<QString> { co_return QStringLiteral("now"); };
    // A task that finishes on creation is ready before any loop turn, so even a 0 ms limit returns
    // its value.
    EXPECT_EQ(runUntilDone(ready(), 0ms), "now");
}

TEST(Launch, ReportsWhatTheTaskThrowsWithItsContext)
{
    ReportedFailures reported;
    // Launched tasks run unawaited; the 30 ms sleep below runs the loop long enough for both 1 ms
    // tasks to end, and only the failing one is reported, under its own context.
    launch(QStringLiteral("saving history"), failAfter("disk full", 1ms));
    launch(QStringLiteral("fine"), valueAfter(1, 1ms));
    runUntilDone(QCoro::sleepFor(30ms));
    ASSERT_EQ(reported.entries.size(), 1u);
    EXPECT_EQ(reported.entries[0].first, "saving history");
    EXPECT_EQ(reported.entries[0].second, "Bad state: disk full");
}

TEST(Launch, SynchronousThrowIsReportedToo)
{
    ReportedFailures reported;
    // Throws before its first suspension, so the failure happens inside the call that starts the
    // task.
    auto throwsAtOnce = []() -> QCoro::Task<void> {
        throw std::runtime_error("at once");
        co_return;
    };
    launch(QStringLiteral("eager"), throwsAtOnce());
    // No loop turn is needed: the report is made by the time launch returns, and a
    // std::runtime_error's text comes through without the StateError prefix.
    ASSERT_EQ(reported.entries.size(), 1u);
    EXPECT_EQ(reported.entries[0].second, "at once");
}

TEST(Completion, SeveralWaitersEarlyAndLateGetTheValue)
{
    Completion<QString> done;
    std::vector<QString> seen;
    // Takes the Completion by value; the copies share one outcome, since every waiter sees what
    // was completed through done.
    auto waiter = [](Completion<QString> c, std::vector<QString> *out) -> QCoro::Task<void> {
        out->push_back(co_await c);
    };
    auto a = waiter(done, &seen);
    auto b = waiter(done, &seen);
    EXPECT_TRUE(seen.empty());
    // complete returns true only for the first result; the second call is refused and "v" stays.
    EXPECT_TRUE(done.complete(QStringLiteral("v")));
    EXPECT_FALSE(done.complete(QStringLiteral("second")));
    // Suspended waiters resume on a later turn, not inside complete().
    EXPECT_TRUE(seen.empty());
    // Running each waiter lets its deferred resumption happen and push the value.
    runUntilDone(std::move(a));
    runUntilDone(std::move(b));
    // A late waiter gets the result at once.
    auto c = waiter(done, &seen);
    // A waiter created after completion runs to its end without suspending, so it is ready at once
    // and has already pushed the third "v".
    EXPECT_TRUE(c.isReady());
    EXPECT_EQ(seen, (std::vector<QString>{"v", "v", "v"}));
}

TEST(Completion, ErrorReachesEveryWaiter)
{
    Completion<int> done;
    auto waiter = [](Completion<int> c) -> QCoro::Task<int> { co_return co_await c; };
    auto a = waiter(done);
    auto b = waiter(done);
    // After fail, complete is refused just as a second complete is: the first outcome, value or
    // error, is final.
    EXPECT_TRUE(done.fail(HttpFailure("HTTP 500")));
    EXPECT_FALSE(done.complete(3));
    EXPECT_THROW(runUntilDone(std::move(a)), HttpFailure);
    EXPECT_THROW(runUntilDone(std::move(b)), HttpFailure);
    // A waiter started after the failure still gets the same exception type.
    EXPECT_THROW(runUntilDone(waiter(done)), HttpFailure);
}

TEST(TaskChain, MiddleFailureFailsOnlyItsCallerAndOrderIsKept)
{
    TaskChain chain;
    std::vector<QString> log;
    // Builds steps that log their start and end, so any overlap between steps would show in the
    // log.
    auto step = [&log](QString name, std::chrono::milliseconds delay, bool fail) {
        return [&log, name, delay, fail]() -> QCoro::Task<QString> {
            log.push_back(name + " start");
            co_await QCoro::sleepFor(delay);
            log.push_back(name + " end");
            if (fail)
                throw StateError(name);
            co_return name;
        };
    };
    // The first is the slowest: the others must still wait for it.
    auto first = chain.enqueue(step("a", 30ms, false));
    // The failing middle step does not stop the chain: c still runs after b.
    auto second = chain.enqueue(step("b", 1ms, true));
    auto third = chain.enqueue(step("c", 1ms, false));
    EXPECT_FALSE(chain.idle());
    // drain finishes once every step queued so far has ended.
    runUntilDone(chain.drain());
    EXPECT_TRUE(chain.idle());
    // Strictly serial: each step starts only after the previous one ends, although a takes 30 ms
    // and b and c 1 ms each.
    EXPECT_EQ(log, (std::vector<QString>{"a start", "a end", "b start", "b end", "c start", "c end"}));
    // Each enqueue returns a task carrying that step's own outcome, so only second rethrows.
    EXPECT_EQ(runUntilDone(std::move(first)), "a");
    EXPECT_THROW(runUntilDone(std::move(second)), StateError);
    EXPECT_EQ(runUntilDone(std::move(third)), "c");
}

TEST(TaskChain, DrainCoversOnlyWhatWasQueuedBefore)
{
    TaskChain chain;
    bool lateEnded = false;
    auto early = chain.enqueue([]() -> QCoro::Task<void> { co_await QCoro::sleepFor(5ms); });
    // This drain covers early only; late is enqueued after it and lies outside it.
    auto drained = chain.drain();
    auto late = chain.enqueue([&lateEnded]() -> QCoro::Task<void> {
        co_await QCoro::sleepFor(200ms);
        lateEnded = true;
    });
    runUntilDone(std::move(drained));
    // The 200 ms step is still running when the drain ends.
    EXPECT_FALSE(lateEnded);
    runUntilDone(std::move(late));
    EXPECT_TRUE(lateEnded);
}

TEST(Race, Outcomes)
{
    // No outcome in this test should reach the launch failure handler; checked at the end.
    ReportedFailures reported;
    {
        auto c = std::make_shared<Cancellation>();
        // race's second argument holds a Cancellation, a time limit and a timeout message; a task
        // that wins leaves no listener behind on the cancellation.
        EXPECT_EQ(runUntilDone(race(valueAfter(5, 1ms), {c, 500ms, "slow"})), 5);
        EXPECT_EQ(c->listenerCount(), 0u);
    }
    {
        auto c = std::make_shared<Cancellation>();
        // The task's own failure passes through the race, and its listener is removed as well.
        EXPECT_THROW(runUntilDone(race(failAfter("inner", 1ms), {c, 500ms, "slow"})), StateError);
        EXPECT_EQ(c->listenerCount(), 0u);
    }
    {
        auto c = std::make_shared<Cancellation>();
        // Cancelled before the race starts, so Cancelled is thrown even though the task would end
        // in 1 ms.
        c->cancel();
        EXPECT_THROW(runUntilDone(race(valueAfter(1, 1ms), {c, 500ms, "slow"})), Cancelled);
    }
    {
        test::ExpectedLeak lost; // the losing task still runs when the test ends
        auto c = std::make_shared<Cancellation>();
        auto raced = race(valueAfter(1, 300ms), {c, 500ms, "slow"});
        // Cancelling 5 ms in ends the race long before the 300 ms task or the 500 ms limit; the
        // 250 ms bound shows the race did not wait for the task.
        QTimer::singleShot(5ms, [c] { c->cancel(); });
        QElapsedTimer clock;
        clock.start();
        EXPECT_THROW(runUntilDone(std::move(raced)), Cancelled);
        EXPECT_LT(clock.elapsed(), 250);
    }
    {
        test::ExpectedLeak lost; // the losing task still runs when the test ends
        auto c = std::make_shared<Cancellation>();
        try {
            // The 10 ms limit beats the 300 ms task; the timeout's text is the given message after
            // a "TimeoutException: " prefix.
            runUntilDone(race(valueAfter(1, 300ms), {c, 10ms, "response timed out"}));
            FAIL() << "expected a timeout";
        } catch (const TimeoutFailure &e) {
            EXPECT_EQ(e.text(), "TimeoutException: response timed out");
        }
        EXPECT_EQ(c->listenerCount(), 0u);
        // A cancel after the race ended reaches no leftover listener.
        c->cancel();
    }
    {
        // No cancellation and no limit: just the task.
        EXPECT_EQ(runUntilDone(race(valueAfter(9, 1ms), {})), 9);
    }
    // None of the outcomes above sent anything to the launch handler by this point.
    EXPECT_TRUE(reported.entries.empty());
}

TEST(Race, LosingTaskFailureIsReportedNotLost)
{
    ReportedFailures reported;
    // A null cancellation with a 5 ms limit, plus a fourth field giving the context for reports;
    // the failAfter task loses the race but keeps running.
    EXPECT_THROW(runUntilDone(race(failAfter("late", 30ms), {nullptr, 5ms, "fast limit", "fetching feed"})),
                 TimeoutFailure);
    // Running the loop past the loser's 30 ms lets its failure happen; it is reported under the
    // race's context rather than dropped.
    runUntilDone(QCoro::sleepFor(60ms));
    ASSERT_EQ(reported.entries.size(), 1u);
    EXPECT_EQ(reported.entries[0].first, "fetching feed");
    EXPECT_EQ(reported.entries[0].second, "Bad state: late");
}
