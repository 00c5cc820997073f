#pragma once
// ISO-8601 date-times as microseconds since the Unix epoch (UTC).

#include <QString>

#include <optional>

namespace inkfold {

// Microseconds since the Unix epoch, now.
qint64 nowMicros();

// Reads "2024-05-01T12:30:00.123456Z" and the other ISO-8601 forms a date-time may
// take: basic or extended, "T" or a space, optional seconds and fraction (at most six
// digits count), and "Z", an offset, or nothing (local time). Out-of-range fields and
// anything else give none.
std::optional<qint64> parseIsoTime(const QString &text);

// "2024-05-01T12:30:00.123Z", with three more digits when the microseconds are not zero.
QString formatIsoUtc(qint64 micros);

// The same moment in the process's local time zone and without a zone designator:
// "2024-05-01T21:30:00.123", with three more digits when the microseconds are not zero.
QString formatIsoLocal(qint64 micros);

// Whole days from `earlier` to `later`, rounded toward zero.
qint64 wholeDaysBetween(qint64 earlierMicros, qint64 laterMicros);

} // namespace inkfold
