#include "app/support/RegularFile.h"

#include <QFile>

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

} // namespace inkfold
