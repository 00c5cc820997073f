/*
 * Converts between ISO-8601 text and signed microseconds since the Unix epoch: parsing checks the
 * shape with one regular expression and the field ranges with QDate and QDateTime, and formatting
 * splits microseconds into milliseconds for Qt or whole seconds for localtime_r, plus a
 * non-negative remainder.
 */
#include "app/support/IsoTime.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace inkfold {

namespace {

constexpr qint64 kMicrosPerDay = 86'400'000'000LL;

} // namespace

qint64 nowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::optional<qint64> parseIsoTime(const QString &text)
{
    // Groups 1-7 are date, time and fraction; group 8 is the whole zone part, 9 the offset sign,
    // 10 and 11 its hours and minutes.
    static const QRegularExpression pattern(QStringLiteral(
        R"(\A([+-]?[0-9]{4,6})-?([0-9]{2})-?([0-9]{2}))"
        R"((?:[ T]([0-9]{2})(?::?([0-9]{2})(?::?([0-9]{2})(?:[.,]([0-9]+))?)?)?)"
        R"(( ?[zZ]| ?([-+])([0-9]{2})(?::?([0-9]{2}))?)?)?\z)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int year = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    // Pads or cuts the fraction to six digits: ".5" becomes 500000 µs and ".1234567" becomes
    // 123456.
    const QString fraction = (m.captured(7) + QStringLiteral("000000")).left(6);
    const qint64 micros = fraction.toLongLong();
    // Rejects, for example, February 30 or hour 24 before any date is built.
    if (!QDate::isValid(year, month, day) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    QDateTime moment;
    // No zone part means local time; a zone part without a sign is Z, so UTC.
    if (m.captured(8).isEmpty()) {
        moment = QDateTime(date, time, Qt::LocalTime);
    } else if (m.captured(9).isEmpty()) {
        moment = QDateTime(date, time, Qt::UTC);
    } else {
        const int offsetHours = m.captured(10).toInt();
        const int offsetMinutes = m.captured(11).isEmpty() ? 0 : m.captured(11).toInt();
        if (offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        const int sign = m.captured(9) == QLatin1String("-") ? -1 : 1;
        moment = QDateTime(date, time, Qt::OffsetFromUTC, sign * (offsetHours * 3600 + offsetMinutes * 60));
    }
    if (!moment.isValid())
        return std::nullopt;
    // Years far from ours do not fit 64 bits of microseconds: out of range as well.
    qint64 result = 0;
    if (__builtin_mul_overflow(moment.toMSecsSinceEpoch(), qint64(1000), &result)
        || __builtin_add_overflow(result, micros, &result))
        return std::nullopt;
    return result;
}

QString formatIsoUtc(qint64 micros)
{
    // Floors instead of truncating, so the remainder stays within 0-999: -1 µs gives millis -1,
    // rest 999, and the text 1969-12-31T23:59:59.999999Z.
    qint64 millis = micros / 1000;
    qint64 rest = micros % 1000;
    if (rest < 0) {
        rest += 1000;
        millis -= 1;
    }
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC);
    QString text = moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // 1500 µs gives ".001" and then "500"; whole milliseconds keep three digits.
    if (rest != 0)
        text += QStringLiteral("%1").arg(rest, 3, 10, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

QString formatIsoLocal(qint64 micros)
{
    // localtime_r rather than QDateTime: it is what the error log has always used, and it
    // follows TZ changes made while the process runs.
    std::time_t seconds = std::time_t(micros / 1'000'000);
    // Same flooring in whole seconds, so a negative time names the preceding second with a
    // positive fraction.
    qint64 fraction = micros % 1'000'000;
    if (fraction < 0) {
        fraction += 1'000'000;
        --seconds;
    }
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, int(fraction / 1000));
    QString text = QString::fromLatin1(stamp);
    if (fraction % 1000 != 0)
        text += QStringLiteral("%1").arg(int(fraction % 1000), 3, 10, QLatin1Char('0'));
    return text;
}

// For example, times -1.5 days apart give -1, not -2.
qint64 wholeDaysBetween(qint64 earlierMicros, qint64 laterMicros)
{
    // The difference of two far-apart times does not fit 64 bits; its days always do.
    return qint64((__int128(laterMicros) - __int128(earlierMicros)) / kMicrosPerDay);
}

} // namespace inkfold
