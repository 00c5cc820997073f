/*
 * Turns the raw bytes of the XSettings property into an XSettings value. parse reads the byte
 * order from the first byte. It then walks the header and each setting through one Reader, whose
 * reads return nullopt instead of running past the end. Any failed read or unknown type makes the
 * whole result nullopt, so a partial list is never returned.
 */
#include "native/platform/x11/XSettings.h"

namespace inkfold::host {

namespace {

// Reads the blob in its own byte order; every read checks that the bytes are there.
class Reader
{
public:
    Reader(const QByteArray &bytes, bool bigEndian) : _bytes(bytes), _big(bigEndian) {}

    // Fails on a negative count or on one beyond the remaining bytes, and moves the position only
    // on success.
    bool skip(qsizetype count)
    {
        if (count < 0 || _bytes.size() - _at < count)
            return false;
        _at += count;
        return true;
    }
    std::optional<quint8> u8()
    {
        if (_bytes.size() - _at < 1)
            return std::nullopt;
        return quint8(_bytes.at(_at++));
    }
    std::optional<quint16> u16()
    {
        if (_bytes.size() - _at < 2)
            return std::nullopt;
        const auto b0 = quint8(_bytes.at(_at)), b1 = quint8(_bytes.at(_at + 1));
        _at += 2;
        return _big ? quint16(b0 << 8 | b1) : quint16(b1 << 8 | b0);
    }
    std::optional<quint32> u32()
    {
        if (_bytes.size() - _at < 4)
            return std::nullopt;
        quint32 v = 0;
        for (int i = 0; i < 4; ++i) {
            // Big-endian takes the bytes in order and little-endian from the last down, so
            // big-endian 01 02 03 04 gives 0x01020304.
            const quint32 b = quint8(_bytes.at(_at + (_big ? i : 3 - i)));
            v = v << 8 | b;
        }
        _at += 4;
        return v;
    }
    // `length` bytes, then the padding to a multiple of four.
    std::optional<QByteArray> padded(quint32 length)
    {
        if (quint64(_bytes.size() - _at) < length)
            return std::nullopt;
        QByteArray text = _bytes.mid(_at, qsizetype(length));
        _at += qsizetype(length);
        // Length 5 needs 3 padding bytes and length 8 needs none; missing padding fails the whole
        // read.
        if (!skip((4 - qsizetype(length % 4)) % 4))
            return std::nullopt;
        return text;
    }

private:
    const QByteArray &_bytes;
    bool _big;
    qsizetype _at = 0;
};

enum : quint8 { kInteger = 0, kString = 1, kColor = 2 };

} // namespace

std::optional<XSettings> XSettings::parse(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    // Only 0 and 1 are accepted, and 1 selects big-endian reads.
    const char order = bytes.at(0);
    if (order != 0 && order != 1)
        return std::nullopt;
    Reader in(bytes, order == 1);
    XSettings settings;
    // Skips the order byte and the three bytes after it, so the serial starts at offset 4.
    if (!in.skip(4))
        return std::nullopt;
    const auto serial = in.u32();
    const auto count = in.u32();
    if (!serial || !count)
        return std::nullopt;
    settings.serial = *serial;
    // The count is never used to allocate. Each setting is read in turn, so a count larger than
    // the data fails at the first missing read.
    for (quint32 i = 0; i < *count; ++i) {
        const auto type = in.u8();
        if (!type || !in.skip(1))
            return std::nullopt;
        const auto nameLength = in.u16();
        if (!nameLength)
            return std::nullopt;
        const auto name = in.padded(*nameLength);
        if (!name || !in.u32()) // the serial of the setting's last change
            return std::nullopt;
        Value value;
        switch (*type) {
        case kInteger: {
            const auto v = in.u32();
            if (!v)
                return std::nullopt;
            // The four bytes are reinterpreted as signed, so 0xFFFFFFFF becomes -1.
            value = qint32(*v);
            break;
        }
        case kString: {
            const auto length = in.u32();
            const auto text = length ? in.padded(*length) : std::nullopt;
            if (!text)
                return std::nullopt;
            value = QString::fromUtf8(*text);
            break;
        }
        case kColor: {
            // Read in the order red, blue, green, alpha, then handed to QColor in red, green, blue
            // order.
            const auto red = in.u16(), blue = in.u16(), green = in.u16(), alpha = in.u16();
            if (!red || !blue || !green || !alpha)
                return std::nullopt;
            value = QColor::fromRgba64(*red, *green, *blue, *alpha);
            break;
        }
        default:
            return std::nullopt;
        }
        // A name that appears twice keeps the value read last. Bytes after the last counted
        // setting are ignored.
        settings.values[QString::fromUtf8(*name)] = std::move(value);
    }
    return settings;
}

std::optional<qint32> XSettings::integer(const QString &name) const
{
    // Gives none both for a missing name and for a name that holds a string or a colour.
    const auto it = values.find(name);
    if (it == values.end())
        return std::nullopt;
    if (const auto *v = std::get_if<qint32>(&it->second))
        return *v;
    return std::nullopt;
}

} // namespace inkfold::host
