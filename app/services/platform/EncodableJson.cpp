/*
 * Recursive conversions between the JSON type and channel values that switch on each value's kind.
 * Arrays convert element by element and objects entry by entry, each nested value through the same
 * function. Numbers keep their integer or floating kind where the target can hold it.
 */
#include "app/services/platform/EncodableJson.h"

#include <limits>

namespace inkfold {

EncodableValue toEncodable(const Json &json)
{
    switch (json.type()) {
    case Json::value_t::null:
    // A discarded value is handled like null and becomes the null channel value.
    case Json::value_t::discarded:
        return {};
    case Json::value_t::boolean:
        return json.get<bool>();
    case Json::value_t::number_integer:
        return json.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
        const auto u = json.get<std::uint64_t>();
        // Unsigned values up to the int64 maximum stay integers; larger ones, such as 2^63, become
        // doubles and may lose precision.
        if (u <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::int64_t(u);
        return double(u);
    }
    case Json::value_t::number_float:
        return json.get<double>();
    case Json::value_t::string:
        return toQ(json.get<std::string>());
    case Json::value_t::binary: {
        const auto &b = json.get_binary();
        // Binary JSON becomes a byte-array value, but toJson turns bytes into an integer list, so
        // a round trip does not restore binary.
        return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
    }
    case Json::value_t::array: {
        EncodableList list;
        list.reserve(json.size());
        for (const auto &item : json)
            list.push_back(toEncodable(item));
        return list;
    }
    case Json::value_t::object: {
        EncodableMap map;
        for (auto it = json.begin(); it != json.end(); ++it)
            map.insert(toQ(it.key()), toEncodable(it.value()));
        return map;
    }
    }
    // A type outside the listed cases falls back to null.
    return {};
}

Json toJson(const EncodableValue &value)
{
    using T = EncodableValue::Type;
    switch (value.type()) {
    case T::Null:
        return nullptr;
    case T::Bool:
        return value.toBool();
    case T::Int:
        return value.toInt();
    case T::Double:
        return value.toDouble();
    case T::String:
        return toStd(value.toString());
    case T::Bytes: {
        Json list = Json::array();
        // The quint8 cast yields 0 to 255 instead of a signed char's -128 to 127, so byte 0xFF
        // becomes 255.
        for (char c : value.toBytes())
            list.push_back(int(quint8(c)));
        return list;
    }
    case T::List: {
        Json list = Json::array();
        for (const auto &item : value.toList())
            list.push_back(toJson(item));
        return list;
    }
    case T::Map: {
        Json object = Json::object();
        for (const auto &[k, v] : value.toMap())
            object[toStd(k)] = toJson(v);
        return object;
    }
    }
    return nullptr;
}

const char *kindName(const EncodableValue &value)
{
    static const char *const names[] = {"null", "bool", "int", "double", "string", "bytes", "list", "map"};
    // The table is indexed by the numeric value of the Type enum, so the names must stay in the
    // order of that enum's values.
    return names[int(value.type())];
}

} // namespace inkfold
