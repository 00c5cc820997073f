#pragma once
// What a file host in a test serves: reproducible bytes of any length (any piece of them
// can be made on its own, so a resumed download can be served from its offset), their
// SHA-256, the offset a ranged request asks for, the range a partial answer names, and a
// disk that fills up.

#include "tests/fakes/TestHttpServer.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <unistd.h>

namespace inkfold {

// `size` bytes of a fixed pattern starting at offset `from`; another seed gives other bytes.
inline QByteArray patternBytes(qint64 from, qint64 size, int seed = 7)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) {
        const qint64 at = from + i;
        bytes[i] = char((at * 31 + seed + at / 251) & 0xff);
    }
    return bytes;
}

// Lower-case hexadecimal, as the model catalogue writes digests.
inline QString sha256HexOf(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The K of a "bytes=K-" range header, or -1 for a request without one.
inline qint64 requestedRangeStart(const RecordedRequest &request)
{
    const QByteArray range = request.header("Range");
    if (!range.startsWith("bytes=") || !range.endsWith('-'))
        return -1;
    return range.mid(6).chopped(1).toLongLong();
}

// The Content-Range value of a 206 answer that serves bytes `from` to the end of `size`.
inline QByteArray contentRangeFrom(qint64 from, qint64 size)
{
    return "bytes " + QByteArray::number(from) + "-" + QByteArray::number(size - 1) + "/" + QByteArray::number(size);
}

// A write(2) for the downloader's partial file on a disk with room for `room` more bytes:
// it writes what fits, then fails with ENOSPC.
inline std::function<ssize_t(int, const char *, size_t)> diskWithRoomFor(qint64 room)
{
    return [room](int fd, const char *data, size_t size) mutable -> ssize_t {
        if (room == 0) {
            errno = ENOSPC;
            return -1;
        }
        const qint64 n = std::min<qint64>(room, qint64(size));
        room -= n;
        return ::write(fd, data, size_t(n));
    };
}

} // namespace inkfold
