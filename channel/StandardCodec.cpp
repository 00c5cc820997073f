/*
 * Converts EncodableValue trees to a tagged binary format and back, and frames method calls and
 * reply envelopes on top of it. Writer appends a type tag and its payload: little-endian
 * fixed-width numbers, and size-prefixed strings, bytes and containers. Reader walks the same
 * layout with bounds checks and throws DecodeError with the offset of the offending item. Both
 * limit container nesting to kMaxDepth. A method call is two values back to back. A reply is an
 * envelope byte followed by one value (success) or code, message and details (error), and an empty
 * reply means not implemented.
 */
#include "channel/StandardCodec.h"

#include <QSet>
#include <QStringDecoder>
#include <bit>
#include <cstring>

namespace inkfold::StandardCodec {

namespace {

// These values are the bytes on the wire; any other tag byte is rejected by Reader as unknown.
enum Tag : quint8 {
    TagNull = 0,
    TagTrue = 1,
    TagFalse = 2,
    TagInt32 = 3,
    TagInt64 = 4,
    TagDouble = 6,
    TagString = 7,
    TagBytes = 8,
    TagList = 12,
    TagMap = 13,
};

enum EnvelopeTag : quint8 { EnvelopeSuccess = 0, EnvelopeError = 1 };

class Writer
{
public:
    QByteArray out;

    void byte(quint8 b) { out.append(char(b)); }

    // Writes the lowest width bytes of v, least significant first; 0x0102 at width 2 gives 02 01.
    void littleEndian(quint64 v, int width)
    {
        for (int i = 0; i < width; ++i)
            byte(quint8(v >> (8 * i)));
    }

    // Below 254 the size is one byte; 254 is followed by 2 bytes up to 0xFFFF; 255 by 4 bytes.
    // Example: 300 is 0x12C and is written FE 2C 01.
    void size(std::size_t n)
    {
        if (n < 254) {
            byte(quint8(n));
        } else if (n <= 0xFFFF) {
            byte(254);
            littleEndian(n, 2);
        } else if (n <= 0xFFFFFFFFu) {
            byte(255);
            littleEndian(n, 4);
        } else {
            throw EncodeError(QStringLiteral("container or string larger than 4 GiB"));
        }
    }

    void string(const QString &s)
    {
        // The prefix counts UTF-8 bytes, not QString's UTF-16 length: "é" has size 2.
        const QByteArray utf8 = s.toUtf8();
        size(std::size_t(utf8.size()));
        out.append(utf8);
    }

    void value(const EncodableValue &v, int depth)
    {
        using T = EncodableValue::Type;
        switch (v.type()) {
        case T::Null:
            byte(TagNull);
            return;
        case T::Bool:
            byte(v.toBool() ? TagTrue : TagFalse);
            return;
        case T::Int: {
            const std::int64_t i = v.toInt();
            // Values that fit in 32 bits take the short form: 5 becomes 03 05 00 00 00, while 2^31
            // needs TagInt64. Reader returns both as int64.
            if (i >= INT32_MIN && i <= INT32_MAX) {
                byte(TagInt32);
                littleEndian(quint64(i), 4);
            } else {
                byte(TagInt64);
                littleEndian(quint64(i), 8);
            }
            return;
        }
        case T::Double:
            byte(TagDouble);
            // The double's raw IEEE 754 bits, little-endian.
            littleEndian(std::bit_cast<quint64>(v.toDouble()), 8);
            return;
        case T::String:
            byte(TagString);
            string(v.toString());
            return;
        case T::Bytes: {
            const QByteArray b = v.toBytes();
            byte(TagBytes);
            size(std::size_t(b.size()));
            out.append(b);
            return;
        }
        case T::List:
            // depth counts enclosing containers from 0, so kMaxDepth levels of containers are
            // allowed; scalars inside the deepest level are still written.
            if (depth >= kMaxDepth)
                throw EncodeError(QStringLiteral("nested deeper than %1").arg(kMaxDepth));
            byte(TagList);
            size(v.toList().size());
            for (const auto &item : v.toList())
                value(item, depth + 1);
            return;
        case T::Map:
            if (depth >= kMaxDepth)
                throw EncodeError(QStringLiteral("nested deeper than %1").arg(kMaxDepth));
            byte(TagMap);
            size(v.toMap().size());
            // Each key gets a string tag so Reader can check it; entries follow the map's
            // iteration order.
            for (const auto &[key, item] : v.toMap()) {
                byte(TagString);
                string(key);
                value(item, depth + 1);
            }
            return;
        }
    }
};

class Reader
{
public:
    explicit Reader(const QByteArray &bytes) : _data(bytes) {}

    bool atEnd() const { return _pos >= _data.size(); }
    qsizetype position() const { return _pos; }
    qsizetype remaining() const { return _data.size() - _pos; }

    // Reports the current position, so callers rewind to an item's start first to point at it.
    [[noreturn]] void fail(const QString &reason) const { throw DecodeError(reason, _pos); }

    quint8 byte()
    {
        if (atEnd())
            fail(QStringLiteral("message ends too early"));
        return quint8(_data[_pos++]);
    }

    quint64 littleEndian(int width)
    {
        // Fails before reading anything when fewer than width bytes remain.
        if (remaining() < width)
            fail(QStringLiteral("message ends too early"));
        quint64 v = 0;
        for (int i = 0; i < width; ++i)
            v |= quint64(quint8(_data[_pos + i])) << (8 * i);
        _pos += width;
        return v;
    }

    // A size prefix, checked against what is left: each unit needs at least minUnitBytes.
    qsizetype size(qsizetype minUnitBytes)
    {
        const qsizetype start = _pos;
        const quint8 b = byte();
        quint64 n = b;
        if (b == 254)
            n = littleEndian(2);
        else if (b == 255)
            n = littleEndian(4);
        // Each counted unit needs at least minUnitBytes, so a huge count in a short message fails
        // before any allocation; dividing avoids overflowing n times minUnitBytes. Example: 10
        // bytes left with 3 per map entry allows at most 3 entries. The position is rewound to the
        // prefix.
        if (n > quint64(remaining()) / quint64(minUnitBytes)) {
            _pos = start;
            fail(QStringLiteral("length %1 runs past the end of the message").arg(n));
        }
        return qsizetype(n);
    }

    QString string()
    {
        const qsizetype n = size(1);
        const qsizetype start = _pos;
        // Decodes exactly n bytes without state carried over and keeps a leading byte-order mark
        // as a character instead of dropping it.
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless
                                                           | QStringConverter::Flag::ConvertInitialBom);
        QString s = decoder.decode(QByteArrayView(_data.constData() + _pos, n));
        if (decoder.hasError()) {
            _pos = start;
            fail(QStringLiteral("string is not valid UTF-8"));
        }
        _pos += n;
        return s;
    }

    EncodableValue value(int depth)
    {
        const qsizetype start = _pos;
        const quint8 tag = byte();
        switch (tag) {
        case TagNull:
            return {};
        case TagTrue:
            return true;
        case TagFalse:
            return false;
        case TagInt32:
            // Sign-extends the 32-bit value: FF FF FF FF gives -1.
            return std::int64_t(std::int32_t(quint32(littleEndian(4))));
        case TagInt64:
            return std::int64_t(littleEndian(8));
        case TagDouble:
            return std::bit_cast<double>(littleEndian(8));
        case TagString:
            return string();
        case TagBytes: {
            const qsizetype n = size(1);
            // size(1) guaranteed n bytes remain, so this copy stays in bounds.
            QByteArray b(_data.constData() + _pos, n);
            _pos += n;
            return b;
        }
        case TagList: {
            if (depth >= kMaxDepth)
                fail(QStringLiteral("nested deeper than %1").arg(kMaxDepth));
            const qsizetype n = size(1);
            EncodableList list;
            // The reserve is bounded by the bytes left, since each element needs at least its tag
            // byte.
            list.reserve(std::size_t(n));
            for (qsizetype i = 0; i < n; ++i)
                list.push_back(value(depth + 1));
            return list;
        }
        case TagMap: {
            if (depth >= kMaxDepth)
                fail(QStringLiteral("nested deeper than %1").arg(kMaxDepth));
            // Each entry takes at least 3 bytes: the key's tag, its size byte and the value's tag.
            const qsizetype n = size(3);
            EncodableMap map;
            QSet<QString> seen;
            for (qsizetype i = 0; i < n; ++i) {
                const qsizetype keyAt = _pos;
                if (byte() != TagString) {
                    _pos = keyAt;
                    fail(QStringLiteral("map key is not a string"));
                }
                QString key = string();
                // Duplicate keys are rejected rather than overwritten, with the position set to
                // the key's tag.
                if (seen.contains(key)) {
                    _pos = keyAt;
                    fail(QStringLiteral("duplicate map key"));
                }
                seen.insert(key);
                EncodableValue item = value(depth + 1);
                map.insert(key, std::move(item));
            }
            return map;
        }
        default:
            _pos = start;
            fail(QStringLiteral("unknown type tag %1").arg(tag));
        }
    }

    void expectEnd() const
    {
        // Trailing bytes after a complete value are an error.
        if (!atEnd())
            fail(QStringLiteral("%1 unexpected bytes after the message").arg(remaining()));
    }

private:
    const QByteArray &_data;
    qsizetype _pos = 0;
};

} // namespace

QByteArray encode(const EncodableValue &value)
{
    Writer w;
    w.value(value, 0);
    return w.out;
}

EncodableValue decode(const QByteArray &bytes)
{
    Reader r(bytes);
    EncodableValue v = r.value(0);
    r.expectEnd();
    return v;
}

QByteArray encodeMethodCall(const MethodCall &call)
{
    Writer w;
    w.value(call.method, 0);
    w.value(call.arguments, 0);
    return w.out;
}

MethodCall decodeMethodCall(const QByteArray &bytes)
{
    Reader r(bytes);
    EncodableValue method = r.value(0);
    // A method name that is not a string is reported at offset 0.
    if (!method.isString())
        throw DecodeError(QStringLiteral("method name is not a string"), 0);
    EncodableValue arguments = r.value(0);
    r.expectEnd();
    return MethodCall{method.toString(), std::move(arguments)};
}

QByteArray encodeSuccess(const EncodableValue &value)
{
    Writer w;
    w.byte(EnvelopeSuccess);
    w.value(value, 0);
    return w.out;
}

QByteArray encodeError(const QString &code, const std::optional<QString> &message, const EncodableValue &details)
{
    Writer w;
    w.byte(EnvelopeError);
    w.value(code, 0);
    // An absent message is written as null, which decodeResult turns back into nullopt.
    w.value(message ? EncodableValue(*message) : EncodableValue(), 0);
    w.value(details, 0);
    return w.out;
}

QByteArray encodeResult(const MethodResult &result)
{
    switch (result.kind()) {
    case MethodResult::Kind::Success:
        return encodeSuccess(result.value());
    case MethodResult::Kind::Error:
        return encodeError(result.errorCode(), result.errorMessage(), result.errorDetails());
    case MethodResult::Kind::NotImplemented:
        break;
    }
    // Not implemented is the empty byte array, which decodeResult maps back.
    return QByteArray();
}

MethodResult decodeResult(const QByteArray &bytes)
{
    // Only an empty reply means not implemented; anything else must start with an envelope byte.
    if (bytes.isEmpty())
        return MethodResult::notImplemented();
    Reader r(bytes);
    const quint8 kind = r.byte();
    if (kind == EnvelopeSuccess) {
        EncodableValue v = r.value(0);
        r.expectEnd();
        return MethodResult::success(std::move(v));
    }
    if (kind != EnvelopeError)
        throw DecodeError(QStringLiteral("unknown reply kind %1").arg(kind), 0);
    const qsizetype codeAt = r.position();
    EncodableValue code = r.value(0);
    if (!code.isString())
        throw DecodeError(QStringLiteral("error code is not a string"), codeAt);
    const qsizetype messageAt = r.position();
    EncodableValue message = r.value(0);
    // The message may be a string or null; the details may be any value.
    if (!message.isString() && !message.isNull())
        throw DecodeError(QStringLiteral("error message is not a string"), messageAt);
    EncodableValue details = r.value(0);
    r.expectEnd();
    return MethodResult::error(code.toString(),
                               message.isNull() ? std::nullopt : std::optional<QString>(message.toString()),
                               std::move(details));
}

} // namespace inkfold::StandardCodec
