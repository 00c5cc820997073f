#pragma once
// Reading a stored file without trusting what its path names: only a regular file is read
// (a FIFO would block the reader for good, a device may never end), and a size limit is
// checked against the file's size before a byte is read.

#include <QByteArray>
#include <QString>

namespace inkfold {

struct RegularFileRead
{
    enum class Outcome
    {
        content,    // bytes holds the whole file
        missing,    // nothing at the path (a dangling link included)
        notRegular, // a FIFO, socket or device: not opened for reading, or not read
        tooLarge,   // larger than the limit: not read
        failed,     // the system refused (error holds errno); a folder is EISDIR
    };

    Outcome outcome = Outcome::missing;
    QByteArray bytes;
    int error = 0;
};

// The whole file at path (symbolic links followed) when it is a regular file of at most
// maxBytes bytes (no limit when negative). Never blocks and never reads past the limit.
RegularFileRead readRegularFile(const QString &path, qint64 maxBytes = -1);

} // namespace inkfold
