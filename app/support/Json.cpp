#include "app/support/Json.h"

#include <QStringDecoder>

namespace inkfold {

QString toQ(const std::string &s)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(s.data(), qsizetype(s.size())));
}

Json parseJson(const QByteArray &bytes)
{
    try {
        return Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const Json::exception &e) {
        throw JsonError(e.what());
    }
}

Json parseJson(const QString &text) { return parseJson(text.toUtf8()); }

std::optional<Json> tryParseJson(const QByteArray &bytes)
{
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
