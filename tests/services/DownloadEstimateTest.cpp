#include "app/services/DownloadEstimate.h"

#include <gtest/gtest.h>

namespace inkfold {
namespace {

using namespace std::chrono;
using Us = microseconds;

const QString kDownloading = QStringLiteral("Downloading gemma-4-E4B_q4_0-it.gguf");

TEST(DownloadEstimateTest, ReportsEvery200msAreSampledAtMostOnceASecondAndGiveNoRateForThreeSeconds)
{
    DownloadEstimate estimate;
    std::vector<qint64> sampleCounts;
    for (int i = 0; i <= 20; ++i) { // 0 .. 4 s, 1 MB per report
        const Us now = milliseconds(200 * i);
        estimate.update(kDownloading, qint64(i) * 1000000, 100000000, now);
        sampleCounts.push_back(qint64(estimate.sampleCount()));
        if (now < seconds(3))
            EXPECT_FALSE(estimate.rate(now)) << "at " << now.count() << " us";
    }
    // A sample at 0 s, then one per report that is at least 1 s newer: 1.0, 2.0, 3.0, 4.0 s.
    EXPECT_EQ(sampleCounts[4], 1);
    EXPECT_EQ(sampleCounts[5], 2);
    EXPECT_EQ(sampleCounts[20], 5);
    // 4 s of samples, 20 MB between them.
    ASSERT_TRUE(estimate.rate(seconds(4)));
    EXPECT_DOUBLE_EQ(*estimate.rate(seconds(4)), 5000000.0);
    EXPECT_EQ(estimate.remainingSeconds(seconds(4)), 16); // 80 MB at 5 MB/s
}

TEST(DownloadEstimateTest, SampleSpacingAndWindowBoundaries)
{
    DownloadEstimate estimate;
    estimate.update(kDownloading, 0, 1000, Us(0));
    estimate.update(kDownloading, 1, 1000, Us(999999)); // not more than 999,999 us newer
    EXPECT_EQ(estimate.sampleCount(), 1u);
    estimate.update(kDownloading, 2, 1000, Us(1000000));
    EXPECT_EQ(estimate.sampleCount(), 2u);
    // The second-oldest sample (1 s) must be at least 15 s older than now before the oldest goes.
    estimate.update(kDownloading, 3, 1000, Us(15999999));
    EXPECT_EQ(estimate.sampleCount(), 3u);
    estimate.update(kDownloading, 4, 1000, Us(17100000));
    EXPECT_EQ(estimate.sampleCount(), 3u); // 0 s dropped, 17.1 s added
    // With two samples the window never shrinks, however old they are.
    DownloadEstimate two;
    two.update(kDownloading, 0, 1000, Us(0));
    two.update(kDownloading, 1, 1000, seconds(100));
    two.update(kDownloading, 2, 1000, seconds(100) + milliseconds(500));
    EXPECT_EQ(two.sampleCount(), 2u);
}

TEST(DownloadEstimateTest, RestartPhaseChangeAndOtherPhasesEmptyTheWindow)
{
    struct Case {
        const char *name;
        QString phase;
        qint64 received;
        std::size_t samplesAfter;
    };
    const Case cases[] = {
        {"smaller count (restart from zero)", kDownloading, 10, 1},
        {"Retrying", QStringLiteral("Retrying gemma-4-E4B_q4_0-it.gguf"), 600, 0},
        {"Verifying", QStringLiteral("Verifying gemma-4-E4B_q4_0-it.gguf"), 600, 0},
        {"another file", QStringLiteral("Downloading other.gguf"), 600, 1},
    };
    for (const Case &c : cases) {
        DownloadEstimate estimate;
        for (int i = 0; i < 5; ++i)
            estimate.update(kDownloading, 100 * i + 100, 1000, seconds(i));
        ASSERT_EQ(estimate.sampleCount(), 5u);
        estimate.update(c.phase, c.received, 1000, seconds(5));
        EXPECT_EQ(estimate.sampleCount(), c.samplesAfter) << c.name;
        EXPECT_FALSE(estimate.rate(seconds(5))) << c.name;
    }
}

TEST(DownloadEstimateTest, NoNewBytesForFiveSecondsIsAStall)
{
    DownloadEstimate estimate;
    for (int i = 0; i <= 4; ++i)
        estimate.update(kDownloading, qint64(i) * 1000, 100000, seconds(i));
    ASSERT_TRUE(estimate.rate(seconds(4)));
    // The same count again later (the screen's 1 s ticker) is not progress.
    estimate.update(kDownloading, 4000, 100000, seconds(6));
    EXPECT_FALSE(estimate.stalled(seconds(4) + Us(4999999)));
    EXPECT_TRUE(estimate.stalled(seconds(4) + Us(5000000)));
    EXPECT_FALSE(estimate.rate(seconds(9)));
    EXPECT_FALSE(estimate.remainingSeconds(seconds(9)));
    // New bytes end the stall.
    estimate.update(kDownloading, 5000, 100000, seconds(10));
    EXPECT_FALSE(estimate.stalled(seconds(10)));
    EXPECT_TRUE(estimate.rate(seconds(10)));
    // A finished download, and a phase without samples, are never stalled.
    DownloadEstimate finished;
    finished.update(kDownloading, 100, 100, Us(0));
    EXPECT_FALSE(finished.stalled(seconds(60)));
    DownloadEstimate verifying;
    verifying.update(QStringLiteral("Verifying x"), 0, 100, Us(0));
    EXPECT_FALSE(verifying.stalled(seconds(60)));
}

TEST(DownloadEstimateTest, RateAndRemainingTimeTable)
{
    struct Case {
        const char *name;
        Us firstAt, lastAt;
        qint64 firstBytes, lastBytes, total;
        std::optional<double> rate;
        std::optional<qint64> remaining;
    };
    const Case cases[] = {
        {"span below 3 s", Us(0), Us(2999999), 0, 3000, 10000, std::nullopt, std::nullopt},
        // The span is taken in whole milliseconds: 2,999.9 ms is 2.999 s.
        {"span of 3 s", Us(0), Us(3000000), 0, 3000, 10000, 1000.0, 7},
        {"no bytes between samples", Us(0), seconds(4), 500, 500, 10000, std::nullopt, std::nullopt},
        {"rounded up", Us(0), seconds(4), 0, 4000, 4001, 1000.0, 1},
        {"whole quotient stays whole", Us(0), milliseconds(3700), 0, 310, 3410, 310 / 3.7, 37},
        {"complete", Us(0), seconds(4), 0, 4000, 4000, 1000.0, std::nullopt},
    };
    for (const Case &c : cases) {
        DownloadEstimate estimate;
        estimate.update(kDownloading, c.firstBytes, c.total, c.firstAt);
        estimate.update(kDownloading, c.lastBytes, c.total, c.lastAt);
        const auto rate = estimate.rate(c.lastAt);
        ASSERT_EQ(rate.has_value(), c.rate.has_value()) << c.name;
        if (rate)
            EXPECT_DOUBLE_EQ(*rate, *c.rate) << c.name;
        EXPECT_EQ(estimate.remainingSeconds(c.lastAt), c.remaining) << c.name;
    }
}

} // namespace
} // namespace inkfold
