/*
 * Tests ISO 8601 parsing and formatting of times held as qint64 microseconds since the epoch, and
 * the whole-day count between two such times. parseIsoTime gives nullopt for anything it refuses,
 * and formatIsoLocal is checked under several TZ settings, each applied with tzset.
 */
#include "app/support/IsoTime.h"
#include "tests/testkit/TestFiles.h"

#include <ctime>

#include <QDate>

#include <gtest/gtest.h>

#include <limits>

using namespace inkfold;

TEST(IsoTime, ParsesTheUsualFormsAndRefusesTheRest)
{
    const qint64 base = 1'714'566'600'000'000LL; // 2024-05-01T12:30:00Z
    // Digits past the sixth are dropped, not rounded, so .1234569 gives 123,456; 14:30 at +02:00
    // is the same instant as 12:30Z; a trailing newline, February 30 and hour 24 are all refused.
    const struct
    {
        const char *text;
        std::optional<qint64> micros;
    } cases[] = {
        {"2024-05-01T12:30:00Z", base},
        {"2024-05-01T12:30:00.123Z", base + 123'000},
        {"2024-05-01T12:30:00.123456Z", base + 123'456},
        {"2024-05-01T12:30:00.1234569Z", base + 123'456},
        {"2024-05-01 12:30:00Z", base},
        {"20240501T123000Z", base},
        {"2024-05-01T14:30:00+02:00", base},
        {"2024-05-01T12:30Z", base},
        {"2024-05-01T12:30:00", std::nullopt}, // local time: checked below
        {"2024-02-30T00:00:00Z", std::nullopt},
        {"2024-05-01T24:00:00Z", std::nullopt},
        {"2024-05-01T12:30:00Z\n", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
        // Beyond what 64 bits of microseconds hold (about 292,000 years either side).
        {"999999-01-01T00:00:00Z", std::nullopt},
        {"+999999-12-31T23:59:59.999999Z", std::nullopt},
        {"-999999-01-01T00:00:00Z", std::nullopt},
        {"-292300-01-01T00:00:00Z", std::nullopt},
    };
    for (const auto &c : cases) {
        // A time with no zone is read as local, so its value depends on the process zone; only
        // that it parses is checked here.
        if (QString::fromUtf8(c.text) == QStringLiteral("2024-05-01T12:30:00")) {
            EXPECT_TRUE(parseIsoTime(QString::fromUtf8(c.text)).has_value());
            continue;
        }
        EXPECT_EQ(parseIsoTime(QString::fromUtf8(c.text)), c.micros) << c.text;
    }
}

TEST(IsoTime, FormatsMillisecondsAndMicrosecondsOnlyWhenPresent)
{
    const qint64 base = 1'714'566'600'000'000LL;
    // Three fraction digits when the microseconds are whole milliseconds, six as soon as a
    // sub-millisecond part is left, as with 123,045.
    EXPECT_EQ(formatIsoUtc(base), "2024-05-01T12:30:00.000Z");
    EXPECT_EQ(formatIsoUtc(base + 123'000), "2024-05-01T12:30:00.123Z");
    EXPECT_EQ(formatIsoUtc(base + 123'045), "2024-05-01T12:30:00.123045Z");
    EXPECT_EQ(parseIsoTime(formatIsoUtc(base + 7)), base + 7);
}

TEST(IsoTime, WholeDaysRoundTowardZero)
{
    const qint64 day = 86'400'000'000LL;
    EXPECT_EQ(wholeDaysBetween(0, 30 * day - 1), 29);
    EXPECT_EQ(wholeDaysBetween(0, 30 * day), 30);
    // From day - 1 down to 0 is just short of minus one day, which truncates to 0, not -1.
    EXPECT_EQ(wholeDaysBetween(day - 1, 0), 0);
    EXPECT_EQ(wholeDaysBetween(2 * day, 0), -2);
}

TEST(IsoTime, FarApartTimesStillGiveTheirDays)
{
    const qint64 min = std::numeric_limits<qint64>::min();
    const qint64 max = std::numeric_limits<qint64>::max();
    // max - min is 2^64 - 1 microseconds, too big for qint64; divided by 86,400,000,000 it is
    // about 213,503,982.3, truncated to whole days, so the count only comes out right if the
    // difference is taken without overflow.
    EXPECT_EQ(wholeDaysBetween(min, max), 213'503'982);
    EXPECT_EQ(wholeDaysBetween(max, min), -213'503'982);
    // A time near the earliest that fits, as a damaged file may carry it.
    const std::optional<qint64> ancient = parseIsoTime(QStringLiteral("-290300-01-01T00:00:00Z"));
    ASSERT_TRUE(ancient.has_value());
    const std::optional<qint64> recent = parseIsoTime(QStringLiteral("2024-05-01T00:00:00Z"));
    EXPECT_EQ(wholeDaysBetween(*ancient, *recent), QDate(-290300, 1, 1).daysTo(QDate(2024, 5, 1)));
}

TEST(IsoTime, LocalTimeHasNoZoneAndFollowsTheZoneOfTheProcess)
{
    const qint64 base = 1'714'566'600'000'000LL; // 2024-05-01T12:30:00Z
    // In POSIX TZ strings the sign is reversed: KST-9 is nine hours east, so 12:30Z shows as
    // 21:30, and HST10 is ten hours west, so base minus 13 hours (23:30Z on April 30) shows as
    // 13:30 that day, plus 5 µs.
    const struct
    {
        const char *zone;
        qint64 micros;
        const char *expected;
    } cases[] = {
        {"UTC0", base, "2024-05-01T12:30:00.000"},
        {"KST-9", base + 123'000, "2024-05-01T21:30:00.123"},
        {"KST-9", base + 123'045, "2024-05-01T21:30:00.123045"},
        // West of Greenwich the date goes back a day.
        {"HST10", base - 13 * 3'600'000'000LL + 5, "2024-04-30T13:30:00.000005"},
        // Before the epoch the fraction still counts forward from the second.
        {"UTC0", -1, "1969-12-31T23:59:59.999999"},
    };
    for (const auto &c : cases) {
        test::EnvGuard zone("TZ", QString::fromLatin1(c.zone));
        // tzset makes the C library read TZ again after the guard has set it; without it the zone
        // read earlier would stay in force.
        tzset();
        EXPECT_EQ(formatIsoLocal(c.micros), QString::fromLatin1(c.expected)) << c.zone;
    }
    tzset();
}
