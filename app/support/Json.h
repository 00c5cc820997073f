#pragma once
// JSON that keeps key order and tells integers from doubles ("8091.0" stays a double),
// with bridges to QString. Qt's own JSON sorts keys and loses that distinction.

#include "app/support/Failure.h"

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace inkfold {

using Json = nlohmann::ordered_json;

inline std::string toStd(const QString &s) { return s.toStdString(); }
// QString::fromUtf8 drops a leading U+FEFF; a stored text must come back as it was written.
QString toQ(const std::string &s);

// A document that is not JSON; what() says where and why.
class JsonError : public Failure
{
public:
    using Failure::Failure;
};

// Arrays and objects nested deeper than this make a document malformed: no file or answer
// here comes near it, and reading, checking and writing a value recurse once per level.
inline constexpr int kMaxJsonDepth = 256;

// Parses a whole document (objects, arrays and top-level scalars alike).
// Throws JsonError on malformed JSON, invalid UTF-8, a NUL byte anywhere or nesting beyond
// kMaxJsonDepth.
Json parseJson(const QByteArray &bytes);
Json parseJson(const QString &text);
// Same, but empty when the input is not JSON (or holds a NUL byte, or is nested too deeply).
std::optional<Json> tryParseJson(const QByteArray &bytes);

// Compact form: no spaces; escapes only '"', '\\' and U+0000-U+001F; everything else raw.
QByteArray dumpCompact(const Json &value);
// Two-space indented form used for config.json and preferences.json.
QByteArray dumpIndented(const Json &value);

// Typed look-ups that treat null and absence alike.
bool hasValue(const Json &object, const char *key);
std::optional<QString> stringAt(const Json &object, const char *key);

} // namespace inkfold
