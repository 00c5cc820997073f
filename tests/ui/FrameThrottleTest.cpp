/*
 * Checks that FrameThrottle folds calls to request() into at most one run of its action per
 * interval. The action never runs inside request(); it runs on a later event-loop turn. A first
 * request waits for no interval, so remainingMs() is 0. A request that comes within the interval
 * stays pending, and remainingMs() is positive until the interval has passed. ran() drops a
 * pending run and starts a new interval, and stop() drops a pending run. The last test feeds a
 * request every millisecond and checks both the spacing between runs and that the final request is
 * served.
 */
#include "app/ui/FrameThrottle.h"
#include "tests/testkit/EventLoop.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <vector>

using namespace inkfold;
using namespace inkfold::test;
using namespace std::chrono_literals;

TEST(FrameThrottle, ABurstWithinOneTurnRunsOnceOnALaterTurn)
{
    int runs = 0;
    // The hour-long interval leaves the action no chance to run a second time during the test, so
    // any extra run would have to come from request() itself.
    FrameThrottle throttle(1h, [&] { ++runs; });
    for (int i = 0; i < 100; ++i)
        throttle.request();
    EXPECT_EQ(runs, 0) << "never inside request()";
    EXPECT_TRUE(throttle.pending());
    EXPECT_EQ(throttle.remainingMs(), 0) << "a first request waits for no interval";
    ASSERT_TRUE(drainEvents());
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(throttle.pending());
    // A remainingMs() of -1 marks that nothing is pending.
    EXPECT_EQ(throttle.remainingMs(), -1);
}

TEST(FrameThrottle, ARequestWithinTheIntervalWaitsForItAndRanDropsIt)
{
    int runs = 0;
    FrameThrottle throttle(1h, [&] { ++runs; });
    throttle.request();
    ASSERT_TRUE(drainEvents());
    ASSERT_EQ(runs, 1);

    // These requests fall within the hour that began at the first run, so draining must leave them
    // pending rather than run them.
    throttle.request();
    throttle.request();
    ASSERT_TRUE(drainEvents());
    EXPECT_EQ(runs, 1) << "the hour since the last run has not passed";
    ASSERT_TRUE(throttle.pending());
    EXPECT_GT(throttle.remainingMs(), 0);
    EXPECT_LE(throttle.remainingMs(), 3'600'000);

    throttle.ran(); // the owner did the work itself
    EXPECT_FALSE(throttle.pending());
    ASSERT_TRUE(drainEvents());
    EXPECT_EQ(runs, 1);
    throttle.request();
    EXPECT_GT(throttle.remainingMs(), 0) << "ran() started a new interval";
    // stop() discards the pending request, and the drain after it shows that no run was left
    // queued.
    throttle.stop();
    EXPECT_FALSE(throttle.pending());
    ASSERT_TRUE(drainEvents());
    EXPECT_EQ(runs, 1);
}

TEST(FrameThrottle, AStreamFasterThanTheIntervalRunsAtMostOncePerIntervalAndTheLastRequestRuns)
{
    constexpr auto interval = 20ms;
    constexpr int kRequests = 150;
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> runsAtNs;
    int requests = 0;
    int seenByLastRun = 0;
    FrameThrottle throttle(interval, [&] {
        runsAtNs.push_back(clock.nsecsElapsed());
        // Recording the request count at each run lets the spin below tell that some run came
        // after the final request.
        seenByLastRun = requests;
    });
    // A request every millisecond, each on its own turn.
    QTimer source;
    source.setTimerType(Qt::PreciseTimer);
    source.setInterval(1ms);
    QObject::connect(&source, &QTimer::timeout, [&] {
        throttle.request();
        if (++requests == kRequests)
            source.stop();
    });
    source.start();
    // The bound is far above the stream's nominal kRequests milliseconds, so a slow timer does not
    // fail the test.
    ASSERT_TRUE(spinUntil([&] { return seenByLastRun == kRequests; }, 20s)) << "the last request ran";
    EXPECT_GE(runsAtNs.size(), 2u) << "the action runs while the stream lasts, not only after it";
    for (std::size_t i = 1; i < runsAtNs.size(); ++i)
        EXPECT_GE(runsAtNs[i] - runsAtNs[i - 1], std::chrono::nanoseconds(interval - 1ms).count()) << "run " << i;
    EXPECT_FALSE(throttle.pending());
}
