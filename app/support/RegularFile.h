#pragma once
// Reading and writing a stored file without trusting what its path names: only a regular
// file is read or written (a FIFO would block open() for good, a device may never end),
// and a size limit is checked against the file's size before a byte is read.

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

struct RegularFileOpen
{
    int fd = -1;   // open for writing and close-on-exec; -1 when refused
    int error = 0; // errno when refused; ELOOP for a symbolic link, EISDIR for a folder

    // Why the file was refused, for a diagnostic: "not a regular file", "a symbolic link", ...
    QString problem() const;
};

// Opens the file at path for writing with flags (O_WRONLY or O_RDWR, and O_APPEND, O_CREAT,
// O_TRUNC as wanted; mode for a file created) when it is a regular file or missing. Never
// follows a symbolic link at the path and never waits: a FIFO, a socket or a device is
// refused (ENXIO when nothing could be opened, EINVAL once opened and looked at).
RegularFileOpen openRegularFileForWriting(const QString &path, int flags, unsigned mode = 0666);

// Writes "inkfold: <what> <path>: <problem>" to the standard error the first time it is
// said of this path in this process, and nothing later: a log that cannot be opened is
// named once, not once per entry.
void reportSkippedFileOnce(const QString &what, const QString &path, const QString &problem);

} // namespace inkfold
