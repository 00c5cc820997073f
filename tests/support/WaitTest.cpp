/*
 * Tests the coroutine wait helpers: sleepFor, waitFor on a Completion, waitUntil on a condition
 * re-checked at a signal, and Lifeline guards on member coroutines. Each test drives a task to its
 * end with runUntilDone while QTimer single-shots cancel, complete, fail or change objects during
 * the wait. Cancellation tokens are checked to have no listeners left once a wait is over. The
 * Lifeline tests destroy the owning object before the awaited thing settles and expect ObjectGone
 * in place of the value or the thing's own failure.
 */
#include "app/support/Async.h"
#include "app/support/Launch.h"
#include "app/support/Lifeline.h"
#include "app/support/Wait.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace inkfold;
using namespace std::chrono_literals;

namespace {

// The timer's lambda holds its own shared_ptr, so the Cancellation lives until the cancel fires
// even if the caller drops its copy first.
CancellationPtr cancelledAfter(std::chrono::milliseconds delay)
{
    auto cancellation = std::make_shared<Cancellation>();
    QTimer::singleShot(delay, [cancellation] { cancellation->cancel(); });
    return cancellation;
}

} // namespace

TEST(Wait, SleepEndsAfterItsTimeOrAtTheCancel)
{
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(runUntilDone(sleepFor(20ms)));
    // A millisecond of slack for timer and clock granularity.
    EXPECT_GE(clock.elapsed(), 19);

    clock.restart();
    // False means the sleep ended by the cancel, not its time; the 2 s bound is loose for slow
    // machines yet far below 60 s.
    EXPECT_FALSE(runUntilDone(sleepFor(60s, cancelledAfter(10ms))));
    EXPECT_LT(clock.elapsed(), 2000);

    auto cancelled = std::make_shared<Cancellation>();
    cancelled->cancel();
    EXPECT_FALSE(runUntilDone(sleepFor(60s, cancelled)));
    // A token cancelled before the wait ends it at once and leaves no listener registered.
    EXPECT_EQ(cancelled->listenerCount(), 0u);
}

TEST(Wait, ForACompletion)
{
    struct Case {
        const char *name;
        std::function<void(Completion<int> &)> settle; // run 10 ms into the wait
        // Built only when its case runs, so a cancelledAfter timer starts then, not while the
        // table is built before an earlier case's wait.
        std::function<WaitLimits()> limits; // made when the case starts
        bool done;
    };
    const std::vector<Case> cases = {
        {"completed in time", [](Completion<int> &c) { c.complete(4); }, [] { return WaitLimits{2s, nullptr}; }, true},
        {"never completed", [](Completion<int> &) {}, [] { return WaitLimits{30ms, nullptr}; }, false},
        {"cancelled first", [](Completion<int> &) {}, [] { return WaitLimits{std::nullopt, cancelledAfter(5ms)}; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Completion<int> done;
        QTimer::singleShot(10ms, [&] { c.settle(done); });
        const WaitLimits limits = c.limits();
        // "completed in time" settles at 10 ms, within 2 s; "never completed" runs out its 30 ms;
        // "cancelled first" is cancelled at 5 ms, before the settle at 10 ms.
        EXPECT_EQ(runUntilDone(waitFor(done, limits)), c.done);
        if (c.done)
            EXPECT_EQ(runUntilDone([](Completion<int> d) -> QCoro::Task<int> { co_return co_await d; }(done)), 4);
        if (limits.cancellation)
            EXPECT_EQ(limits.cancellation->listenerCount(), 0u);
    }
    // Already complete: at once; a failure is rethrown.
    Completion<void> ready;
    ready.complete();
    // Already complete, the wait returns true within even a 1 ms limit.
    EXPECT_TRUE(runUntilDone(waitFor(ready, {1ms, nullptr})));
    Completion<void> failing;
    // The lambda's copy is mutable because fail() changes it; the copy shares state with the
    // awaited original.
    QTimer::singleShot(5ms, [failing]() mutable { failing.fail(StateError("gone wrong")); });
    // A failure is rethrown by the wait, not reported as false.
    EXPECT_THROW(runUntilDone(waitFor(failing, {2s, nullptr})), StateError);
}

TEST(Wait, UntilAConditionHoldsOnASignal)
{
    QObject sender;
    int checks = 0;
    auto named = [&] {
        ++checks;
        return sender.objectName() == QLatin1String("ready");
    };
    QTimer::singleShot(5ms, [&] { sender.setObjectName("not yet"); });
    QTimer::singleShot(15ms, [&] { sender.setObjectName("ready"); });
    // The name goes "not yet" at 5 ms (check fails), then "ready" at 15 ms (check holds).
    EXPECT_TRUE(runUntilDone(waitUntil(&sender, &QObject::objectNameChanged, named, {2s, nullptr})));
    EXPECT_EQ(checks, 3); // at once, then on each of the two emissions

    // True at once: no wait at all.
    EXPECT_TRUE(runUntilDone(waitUntil(&sender, &QObject::objectNameChanged, named, {0ms, nullptr})));
    // Never true: the limit ends it; so does a cancel.
    sender.setObjectName("other");
    // Nothing emits and the condition stays false, so only the 30 ms limit ends the wait.
    EXPECT_FALSE(runUntilDone(waitUntil(&sender, &QObject::objectNameChanged, named, {30ms, nullptr})));
    EXPECT_FALSE(runUntilDone(waitUntil(&sender, &QObject::objectNameChanged, named, {std::nullopt, cancelledAfter(5ms)})));

    // A sender destroyed during the wait leaves the limit to end it.
    auto doomed = std::make_unique<QObject>();
    QTimer::singleShot(5ms, [&] { doomed.reset(); });
    // After the reset no signal can come and the condition is always false, so the 50 ms limit
    // gives false.
    EXPECT_FALSE(runUntilDone(waitUntil(doomed.get(), &QObject::objectNameChanged, [] { return false; }, {50ms, nullptr})));
}

namespace {

// Counts in a member coroutine, across waits that outlive the counter.
class Counter
{
public:
    // If the Counter is destroyed before step settles, the guard throws ObjectGone and the lines
    // after it never run.
    QCoro::Task<int> countAfter(Completion<int> step)
    {
        const int n = co_await _life.guard(step);
        _count += n; // would touch a dead object without the guard
        co_return _count;
    }
    QCoro::Task<void> failAfter(Completion<void> step)
    {
        co_await _life.guard(step);
        throw StateError("after the wait");
    }

private:
    int _count = 0;
    // A member, so it ends with the Counter it guards.
    Lifeline _life;
};

} // namespace

TEST(Lifeline, AWaitThatOutlivesItsObjectEndsWithObjectGone)
{
    {
        Counter counter;
        Completion<int> step;
        QTimer::singleShot(5ms, [step]() mutable { step.complete(2); });
        // Alive: 0 + 2 gives 2.
        EXPECT_EQ(runUntilDone(counter.countAfter(step)), 2);
    }
    {
        auto counter = std::make_unique<Counter>();
        Completion<int> step;
        auto task = counter->countAfter(step);
        // The task already exists and is suspended on step; destroying its object before step
        // completes is what the guard must catch.
        counter.reset();
        step.complete(3);
        EXPECT_THROW(runUntilDone(std::move(task)), ObjectGone);
    }
    {
        // The object's end wins over what the awaited thing threw.
        auto counter = std::make_unique<Counter>();
        Completion<int> step;
        auto task = counter->countAfter(step);
        counter.reset();
        step.fail(StateError("late"));
        // The late StateError from step loses to ObjectGone.
        EXPECT_THROW(runUntilDone(std::move(task)), ObjectGone);
    }
    {
        // Alive, the task's own failure comes through.
        Counter counter;
        Completion<void> step;
        step.complete();
        // Step is already complete, so the guard passes and the body's own StateError comes out.
        EXPECT_THROW(runUntilDone(counter.failAfter(step)), StateError);
    }
}

TEST(Lifeline, ALaunchedTaskThatLostItsObjectIsNotReported)
{
    std::vector<QString> reported;
    // Records the text of each launch failure; the previous handler is put back at the end.
    const auto previous = setLaunchFailureHandler([&](const QString &, const QString &text) { reported.push_back(text); });
    auto counter = std::make_unique<Counter>();
    Completion<int> gone;
    // launch runs the task without an awaiter; a failure goes to the handler with the given name.
    launch(QStringLiteral("counter"), counter->countAfter(gone));
    counter.reset();
    gone.complete(1);
    Completion<void> failing;
    Counter alive;
    launch(QStringLiteral("alive"), alive.failAfter(failing));
    failing.complete();
    // Lets both launched tasks run to their end before the handler is restored.
    runUntilDone(sleepFor(10ms));
    setLaunchFailureHandler(previous);
    // Only the alive task's failure is reported, with the "Bad state: " text for a StateError; the
    // task whose object went away reports nothing.
    EXPECT_EQ(reported, std::vector<QString>{QStringLiteral("Bad state: after the wait")});
}
