#include "app/support/Json.h"

#include <QStringDecoder>

namespace inkfold {

QString toQ(const std::string &s)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(s.data(), qsizetype(s.size())));
}

namespace {

// The offset of the bracket that opens a level beyond kMaxJsonDepth, if any. Brackets
// inside strings do not count; whether the rest is well formed is the parser's matter.
std::optional<qsizetype> tooDeepAt(const QByteArray &bytes)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth)
                return i;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return std::nullopt;
}

// The offset of the first NUL byte, if any. A NUL is never part of a JSON text (inside a
// string it must be escaped), but the parser takes it for the end of the input and would
// accept a document followed by a NUL and anything at all.
std::optional<qsizetype> nulAt(const QByteArray &bytes)
{
    const qsizetype at = bytes.indexOf('\0');
    return at < 0 ? std::nullopt : std::optional<qsizetype>(at);
}

JsonError parseError(qsizetype at, const std::string &what)
{
    return JsonError(nlohmann::detail::parse_error::create(101, std::size_t(at + 1), "syntax error - " + what, nullptr)
                         .what());
}

} // namespace

Json parseJson(const QByteArray &bytes)
{
    if (const auto at = nulAt(bytes))
        throw parseError(*at, "NUL byte");
    if (const auto at = tooDeepAt(bytes))
        throw parseError(*at, "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    try {
        return Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const Json::exception &e) {
        throw JsonError(e.what());
    }
}

Json parseJson(const QString &text) { return parseJson(text.toUtf8()); }

std::optional<Json> tryParseJson(const QByteArray &bytes)
{
    if (nulAt(bytes) || tooDeepAt(bytes))
        return std::nullopt;
    Json value = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

QByteArray dumpCompact(const Json &value)
{
    const std::string s = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), qsizetype(s.size()));
}

QByteArray dumpIndented(const Json &value)
{
    const std::string s = value.dump(2, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), qsizetype(s.size()));
}

bool hasValue(const Json &object, const char *key)
{
    if (!object.is_object())
        return false;
    auto it = object.find(key);
    return it != object.end() && !it->is_null();
}

std::optional<QString> stringAt(const Json &object, const char *key)
{
    if (!hasValue(object, key) || !object.at(key).is_string())
        return std::nullopt;
    return toQ(object.at(key).get<std::string>());
}

} // namespace inkfold
