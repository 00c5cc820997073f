#pragma once
// Shared pieces of the timed benchmark programs.

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace inkfold::bench {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Writes `size` bytes of xorshift noise (incompressible, reproducible from `seed`).
inline bool writeRandomFile(const QString &path, qint64 size, std::uint64_t seed)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::vector<std::uint64_t> block(1 << 17); // 1 MiB
    std::uint64_t state = seed;
    for (qint64 done = 0; done < size; done += qint64(block.size() * 8)) {
        for (auto &word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        if (::write(fd, block.data(), block.size() * 8) != ssize_t(block.size() * 8)) {
            ::close(fd);
            return false;
        }
    }
    return ::close(fd) == 0;
}

// The benchmark file: `size` bytes of noise named `name` in `dir`. Returns its path, or an
// empty string after saying why on stderr.
inline QString makeRandomFile(const QTemporaryDir &dir, const QString &name, qint64 size, std::uint64_t seed)
{
    const QString path = dir.path() + QLatin1Char('/') + name;
    if (!dir.isValid() || !writeRandomFile(path, size, seed)) {
        std::fprintf(stderr, "cannot write the %lld-byte file in %s\n", static_cast<long long>(size),
                     qPrintable(dir.path()));
        return QString();
    }
    return path;
}

} // namespace inkfold::bench
