#pragma once
// ULIDs for event and request ids: 10 characters of millisecond time, then 16 random
// characters, all in Crockford's base-32 alphabet.

#include <QString>

#include <functional>

namespace inkfold {

inline constexpr const char *kUlidAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// Returns a uniform random number below 32.
using UlidRandom = std::function<quint32()>;

// A ULID for now; random defaults to the system's secure generator.
QString newUlid(const UlidRandom &random = {});
// A ULID for the given time in milliseconds since the Unix epoch (its lowest 50 bits).
QString newUlidAt(qint64 millis, const UlidRandom &random = {});
// Matches ^[0-7][0-9A-HJKMNP-TV-Z]{25}$ (the whole text, no final line feed).
bool isUlid(const QString &text);

} // namespace inkfold
