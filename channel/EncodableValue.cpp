/*
 * Keeps the map as a vector of pairs searched front to back, so lookups take linear time and order
 * is preserved; the value wraps a variant whose index doubles as its Type, and display text
 * recurses with a flag that marks nested values.
 */
#include "channel/EncodableValue.h"

#include <QStringList>

#include <bit>
#include <ostream>

namespace inkfold {

EncodableMap::EncodableMap(std::initializer_list<Entry> entries)
{
    // A key repeated in the list replaces the earlier value but keeps its position, e.g. {a:1,
    // b:2, a:3} gives a:3, b:2.
    for (const auto &e : entries)
        insert(e.first, e.second);
}

void EncodableMap::insert(const QString &key, EncodableValue value)
{
    for (auto &e : _entries) {
        if (e.first == key) {
            e.second = std::move(value);
            return;
        }
    }
    _entries.emplace_back(key, std::move(value));
}

const EncodableValue *EncodableMap::find(const QString &key) const
{
    for (const auto &e : _entries) {
        if (e.first == key)
            return &e.second;
    }
    return nullptr;
}

EncodableValue EncodableMap::value(const QString &key) const
{
    const EncodableValue *v = find(key);
    // A missing key gives a null value, which looks the same here as a key stored with null; find
    // tells the two apart.
    return v ? *v : EncodableValue();
}

bool EncodableMap::remove(const QString &key)
{
    for (auto it = _entries.begin(); it != _entries.end(); ++it) {
        if (it->first == key) {
            _entries.erase(it);
            return true;
        }
    }
    return false;
}

bool EncodableMap::operator==(const EncodableMap &other) const
{
    return _entries == other._entries;
}

bool EncodableValue::toBool() const
{
    return isBool() && std::get<bool>(_v);
}

std::int64_t EncodableValue::toInt() const
{
    return isInt() ? std::get<std::int64_t>(_v) : 0;
}

double EncodableValue::toDouble() const
{
    return isDouble() ? std::get<double>(_v) : 0.0;
}

QString EncodableValue::toString() const
{
    return isString() ? std::get<QString>(_v) : QString();
}

QByteArray EncodableValue::toBytes() const
{
    return isBytes() ? std::get<QByteArray>(_v) : QByteArray();
}

const EncodableList &EncodableValue::toList() const
{
    // A static empty list lets a reference be returned for values of another kind; it lives for
    // the whole program.
    static const EncodableList empty;
    return isList() ? std::get<EncodableList>(_v) : empty;
}

const EncodableMap &EncodableValue::toMap() const
{
    static const EncodableMap empty;
    return isMap() ? std::get<EncodableMap>(_v) : empty;
}

bool EncodableValue::operator==(const EncodableValue &other) const
{
    // Values of different kinds never compare equal, so Int 3 and Double 3.0 differ.
    if (_v.index() != other._v.index())
        return false;
    if (isDouble())
        return std::bit_cast<std::uint64_t>(toDouble()) == std::bit_cast<std::uint64_t>(other.toDouble());
    return _v == other._v;
}

QString EncodableValue::displayText() const
{
    return displayText(false);
}

QString EncodableValue::displayText(bool nested) const
{
    switch (type()) {
    case Type::Null:
        return QStringLiteral("null");
    case Type::Bool:
        return toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Int:
        return QString::number(toInt());
    case Type::Double:
        // Seventeen significant digits print each double so that it reads back to the same value,
        // e.g. 0.1 shows as 0.10000000000000001.
        return QString::number(toDouble(), 'g', 17);
    case Type::String:
        // Only nested strings are quoted: a top-level "hi" prints hi, but a list holding it prints
        // ["hi"].
        return nested ? QLatin1Char('"') + toString() + QLatin1Char('"') : toString();
    case Type::Bytes:
        // Bytes show only their length, e.g. bytes(3).
        return QStringLiteral("bytes(%1)").arg(toBytes().size());
    case Type::List: {
        QStringList parts;
        for (const auto &v : toList())
            parts << v.displayText(true);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case Type::Map: {
        QStringList parts;
        // Map entries print in insertion order, e.g. {k: 1, s: "x"}.
        for (const auto &[k, v] : toMap())
            parts << k + QStringLiteral(": ") + v.displayText(true);
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    }
    return QString();
}

void PrintTo(const EncodableValue &value, std::ostream *os)
{
    *os << value.displayText().toStdString();
}

} // namespace inkfold
