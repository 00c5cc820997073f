#pragma once
// A remembered window frame as the program's frame file holds it: its first line, the
// SHA-256 of Qt's saved geometry, then that geometry (Qt's format version 3) for a window
// of the given size and place, saved on a screen `screenWidth` wide (Qt ignores a frame
// saved on a screen much wider or narrower than the one it is restored on). Hand-made, so
// a test can ask for frames no window saved.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>
#include <QRect>

namespace inkfold::test {

inline QByteArray sealedWindowFrame(const QRect &geometry, int screenWidth)
{
    QByteArray frame;
    QDataStream stream(&frame, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_0);
    stream << quint32(0x1D9D0CB) << quint16(3) << quint16(0) << geometry << geometry << qint32(0) << quint8(0)
           << quint8(0) << qint32(screenWidth) << geometry;
    return QByteArrayLiteral("inkfold window frame 1\n") + QCryptographicHash::hash(frame, QCryptographicHash::Sha256)
           + frame;
}

} // namespace inkfold::test
