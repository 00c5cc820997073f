#include "app/support/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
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

// A name clash (a leftover with the same random part) only costs another draw.
constexpr int kCreateAttempts = 8;
// A write takes milliseconds; a temporary file this old whose writer is gone was left by a kill.
constexpr std::time_t kStaleSeconds = 60;

QString newTempPath(const QString &target)
{
    return atomicTempPrefix(target) + QString::number(::getpid()) + QLatin1Char('-')
           + QString::number(QRandomGenerator::global()->generate64(), 16);
}

// Removes the regular file at path when it was last written long enough ago.
void removeWhenStale(const QByteArray &path, std::time_t now)
{
    struct stat st;
    if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime >= kStaleSeconds)
        ::unlink(path.constData());
}

// Temporary files of target whose writer process has ended and that are old enough that
// no writer in another process namespace is still at work on them; also "<target>.tmp",
// the one name that every writer used before, when it is old enough.
void removeStaleTemps(const QString &target)
{
    const QFileInfo info(target);
    const QString prefix = atomicTempPrefix(info.fileName());
    const QString fixedName = info.fileName() + QStringLiteral(".tmp");
    const QDir folder = info.absoluteDir();
    const std::time_t now = std::time(nullptr);
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name == fixedName) {
            removeWhenStale(QFile::encodeName(folder.filePath(name)), now);
            continue;
        }
        if (!name.startsWith(prefix))
            continue;
        bool ok = false;
        const qint64 pid = name.mid(prefix.size()).section(QLatin1Char('-'), 0, 0).toLongLong(&ok);
        if (!ok || pid <= 0 || pid == ::getpid())
            continue;
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue; // alive, or someone else's
        removeWhenStale(QFile::encodeName(folder.filePath(name)), now);
    }
}

} // namespace

FileWriteError::FileWriteError(const QString &message, int code)
    : Failure(message), _code(code)
{
}

QString atomicTempPrefix(const QString &target) { return target + QStringLiteral(".tmp-"); }

void writeFileAtomically(const QString &target, const QByteArray &bytes)
{
    const QByteArray targetNative = QFile::encodeName(target);

    // Created exclusively: this writer's own file, never one that another writer is filling.
    QString tmpPath;
    QByteArray tmpNative;
    int fd = -1;
    int openError = 0;
    for (int attempt = 0; attempt < kCreateAttempts && fd < 0; ++attempt) {
        tmpPath = newTempPath(target);
        tmpNative = QFile::encodeName(tmpPath);
        fd = ::open(tmpNative.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        openError = fd < 0 ? errno : 0;
        if (fd < 0 && openError != EEXIST)
            break;
    }
    if (fd < 0)
        fail("Cannot create", tmpPath, openError);
    TempFile tmp{fd, tmpNative};
    // The replacement keeps the permission bits of the file it replaces (a read-only
    // preferences file stays read-only); a new file gets the defaults under the umask.
    struct stat replaced;
    if (::stat(targetNative.constData(), &replaced) == 0 && S_ISREG(replaced.st_mode)
        && ::fchmod(tmp.fd, replaced.st_mode & 0777) != 0)
        fail("Cannot set the permissions of", tmpPath, errno);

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

    removeStaleTemps(target);
}

} // namespace inkfold
