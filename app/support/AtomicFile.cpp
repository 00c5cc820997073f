#include "app/support/AtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace inkfold {

namespace {

QString describe(const char *step, const QString &path, int code)
{
    return QStringLiteral("%1 %2: %3 (errno %4)")
        .arg(QString::fromLatin1(step), path, QString::fromLocal8Bit(std::strerror(code)))
        .arg(code);
}

[[noreturn]] void fail(const char *step, const QString &path, int code)
{
    throw FileWriteError(describe(step, path, code), code);
}

// Closes the descriptor and removes the half-written file unless released.
struct TempFile
{
    int fd = -1;
    QByteArray path;
    bool keep = false;

    ~TempFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!keep)
            ::unlink(path.constData());
    }
};

// close() is not retried on EINTR: on Linux the descriptor is gone either way.
int closeOnce(int fd) { return ::close(fd) == 0 || errno == EINTR ? 0 : errno; }

} // namespace

FileWriteError::FileWriteError(const QString &message, int code)
    : Failure(message), _code(code)
{
}

QString atomicTempPath(const QString &target) { return target + QStringLiteral(".tmp"); }

void writeFileAtomically(const QString &target, const QByteArray &bytes)
{
    const QString tmpPath = atomicTempPath(target);
    const QByteArray tmpNative = QFile::encodeName(tmpPath);
    const QByteArray targetNative = QFile::encodeName(target);

    const int fd = ::open(tmpNative.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        fail("Cannot create", tmpPath, errno);
    TempFile tmp{fd, tmpNative};

    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(tmp.fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("Cannot write", tmpPath, errno);
        }
        data += n;
        left -= n;
    }
    if (::fsync(tmp.fd) != 0)
        fail("Cannot flush", tmpPath, errno);
    const int closeError = closeOnce(tmp.fd);
    tmp.fd = -1;
    if (closeError != 0)
        fail("Cannot close", tmpPath, closeError);

    if (::rename(tmpNative.constData(), targetNative.constData()) != 0)
        fail("Cannot replace", target, errno);
    tmp.keep = true;

    // Make the rename itself durable; file systems that cannot sync a folder say EINVAL.
    const QString folder = QFileInfo(target).absolutePath();
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        fail("Cannot open folder", folder, errno);
    const int syncError = ::fsync(dirFd) == 0 ? 0 : errno;
    ::close(dirFd);
    if (syncError != 0 && syncError != EINVAL)
        fail("Cannot flush folder", folder, syncError);
}

} // namespace inkfold
