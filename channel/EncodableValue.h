#pragma once
// The values that cross a channel: null, booleans, integers, doubles, strings,
// byte lists, lists and maps with string keys that keep insertion order.
// Integers and doubles are distinct kinds, so 3 and 3.0 never turn into each other.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <iosfwd>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace inkfold {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;

// A map with string keys in insertion order. insert() on an existing key replaces
// the value in place.
class EncodableMap
{
public:
    using Entry = std::pair<QString, EncodableValue>;

    EncodableMap() = default;
    EncodableMap(std::initializer_list<Entry> entries);

    void insert(const QString &key, EncodableValue value);
    // The value under key, or nullptr.
    const EncodableValue *find(const QString &key) const;
    bool contains(const QString &key) const { return find(key) != nullptr; }
    // The value under key; null when absent.
    EncodableValue value(const QString &key) const;
    bool remove(const QString &key);

    std::size_t size() const;
    bool empty() const;
    std::vector<Entry>::const_iterator begin() const;
    std::vector<Entry>::const_iterator end() const;
    const std::vector<Entry> &entries() const { return _entries; }

    // Order-sensitive: the same entries in another order are a different map.
    bool operator==(const EncodableMap &other) const;

private:
    std::vector<Entry> _entries;
};

class EncodableValue
{
public:
    enum class Type { Null, Bool, Int, Double, String, Bytes, List, Map };

    EncodableValue() = default;
    EncodableValue(std::nullptr_t) {}
    EncodableValue(bool value) : _v(value) {}
    template <typename T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
    EncodableValue(T value) : _v(std::int64_t(value))
    {
    }
    EncodableValue(double value) : _v(value) {}
    EncodableValue(const char *utf8) : _v(QString::fromUtf8(utf8)) {}
    EncodableValue(QString value) : _v(std::move(value)) {}
    EncodableValue(QByteArray bytes) : _v(std::move(bytes)) {}
    EncodableValue(EncodableList list) : _v(std::move(list)) {}
    EncodableValue(EncodableMap map) : _v(std::move(map)) {}

    Type type() const { return Type(_v.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInt() const { return type() == Type::Int; }
    bool isDouble() const { return type() == Type::Double; }
    bool isString() const { return type() == Type::String; }
    bool isBytes() const { return type() == Type::Bytes; }
    bool isList() const { return type() == Type::List; }
    bool isMap() const { return type() == Type::Map; }

    // Typed reads; a value of another kind gives the empty default.
    bool toBool() const;
    std::int64_t toInt() const;
    double toDouble() const;
    QString toString() const;
    QByteArray toBytes() const;
    const EncodableList &toList() const;
    const EncodableMap &toMap() const;

    // Doubles compare by bit pattern, so NaN equals itself and 0.0 differs from -0.0.
    bool operator==(const EncodableValue &other) const;

    // A readable one-line form for messages and test output: null, true, 42, 1.5,
    // strings as they are at the top level and quoted inside containers, [a, b], {k: v}.
    QString displayText() const;

private:
    QString displayText(bool nested) const;
    std::variant<std::monostate, bool, std::int64_t, double, QString, QByteArray, EncodableList, EncodableMap> _v;
};

inline std::size_t EncodableMap::size() const { return _entries.size(); }
inline bool EncodableMap::empty() const { return _entries.empty(); }
inline std::vector<EncodableMap::Entry>::const_iterator EncodableMap::begin() const { return _entries.begin(); }
inline std::vector<EncodableMap::Entry>::const_iterator EncodableMap::end() const { return _entries.end(); }

// For GoogleTest failure messages.
void PrintTo(const EncodableValue &value, std::ostream *os);

} // namespace inkfold
