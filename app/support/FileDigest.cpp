/*
 * Hashes a file with SHA-256 by reading it through a raw descriptor in 1 MiB blocks into an
 * OpenSSL digest context, checking a shared stop flag before each block, and counts every call in
 * a process-wide atomic.
 */
#include "app/support/FileDigest.h"

#include "app/support/Failure.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <system_error>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

namespace inkfold {

namespace {

constexpr std::size_t kHashBlock = 1024 * 1024;
std::atomic<int> hashCalls{0};

[[noreturn]] void throwReadError(int code, const QString &path)
{
    throw std::system_error(code, std::generic_category(), (QStringLiteral("Cannot read ") + path).toStdString());
}

} // namespace

QString sha256OfFile(const QString &path, std::shared_ptr<const std::atomic<bool>> stop)
{
    // Counted before the open, so a call that throws or stops still counts.
    ++hashCalls;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throwReadError(errno, path);
    // Closes the descriptor on every exit, whether return, stop or throw.
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        throw Failure("SHA-256 is not available");
    std::unique_ptr<unsigned char[]> block(new unsigned char[kHashBlock]);
    for (;;) {
        if (stop && stop->load(std::memory_order_relaxed))
            return QString();
        const ssize_t n = ::read(fd, block.get(), kHashBlock);
        if (n < 0) {
            // A read interrupted by a signal is retried, not reported.
            if (errno == EINTR)
                continue;
            throwReadError(errno, path);
        }
        if (n == 0)
            break;
        EVP_DigestUpdate(ctx.get(), block.get(), std::size_t(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    // SHA-256 gives 32 bytes, so the result is 64 hex characters.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

int sha256OfFileCalls()
{
    return hashCalls.load();
}

} // namespace inkfold
