#include "app/support/RegularFile.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <cstdio>
#include <cstring>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace inkfold {

namespace {

using Outcome = RegularFileRead::Outcome;

RegularFileRead outcome(Outcome kind, int error = 0) { return {kind, QByteArray(), error}; }

// A kind of file that is neither read nor reported as an error of the system.
bool special(mode_t mode) { return !S_ISREG(mode) && !S_ISDIR(mode); }

struct Descriptor
{
    int fd;
    ~Descriptor() { ::close(fd); }
};

} // namespace

RegularFileRead readRegularFile(const QString &path, qint64 maxBytes)
{
    const QByteArray native = QFile::encodeName(path);
    // Checked before the open too: opening some devices has effects of its own.
    struct stat before;
    if (::stat(native.constData(), &before) != 0)
        return errno == ENOENT ? outcome(Outcome::missing) : outcome(Outcome::failed, errno);
    if (special(before.st_mode))
        return outcome(Outcome::notRegular);

    // O_NONBLOCK: should the path become a FIFO after the check, the open does not wait for a writer.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? outcome(Outcome::missing) : outcome(Outcome::failed, errno);
    const Descriptor descriptor{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return outcome(Outcome::failed, errno);
    if (S_ISDIR(st.st_mode))
        return outcome(Outcome::failed, EISDIR);
    if (!S_ISREG(st.st_mode))
        return outcome(Outcome::notRegular);
    if (maxBytes >= 0 && st.st_size > maxBytes)
        return outcome(Outcome::tooLarge);

    // The file may grow while it is read: never past the limit.
    RegularFileRead read{Outcome::content, QByteArray(), 0};
    read.bytes.reserve(qsizetype(st.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return outcome(Outcome::failed, errno);
        }
        if (n == 0)
            break;
        read.bytes.append(chunk, qsizetype(n));
        if (maxBytes >= 0 && read.bytes.size() > maxBytes)
            return outcome(Outcome::tooLarge);
    }
    return read;
}

QString RegularFileOpen::problem() const
{
    switch (error) {
    case 0:
        return QString();
    case ELOOP:
        return QStringLiteral("a symbolic link");
    case EISDIR:
        return QStringLiteral("a folder");
    case ENXIO:
    case EINVAL:
        return QStringLiteral("not a regular file");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

RegularFileOpen openRegularFileForWriting(const QString &path, int flags, unsigned mode)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: a FIFO without a reader fails with ENXIO instead of waiting for one, and
    // one with a reader is refused below before anything is written.
    int fd;
    do {
        fd = ::open(native.constData(), flags | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode_t(mode));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return {-1, errno};
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return {-1, error};
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return {-1, S_ISDIR(st.st_mode) ? EISDIR : EINVAL};
    }
    // Writes to a regular file never wait anyway; a plain descriptor is what callers expect.
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return {fd, 0};
}

void reportSkippedFileOnce(const QString &what, const QString &path, const QString &problem)
{
    static QMutex mutex;
    static QSet<QString> said;
    {
        QMutexLocker lock(&mutex);
        if (said.contains(path))
            return;
        said.insert(path);
    }
    // Straight to the standard error: a message handler may be the log that failed.
    const QByteArray line = "inkfold: " + what.toLocal8Bit() + ' ' + QFile::encodeName(path) + ": "
                            + problem.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace inkfold
