// SHA-256 of a 1 GiB file: sha256OfFile against `openssl dgst -sha256` on the same file,
// three rounds each, alternating, from the page cache. The file is made in a temporary
// folder and removed afterwards.

#include "app/support/FileDigest.h"
#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace inkfold;
using bench::Clock;
using bench::seconds;

namespace {

constexpr qint64 kFileSize = 1LL << 30;
constexpr int kRounds = 3;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // A different seed from the download bench; makeRandomFile returns an empty path on failure.
    const QString file = bench::makeRandomFile(dir, QStringLiteral("model.bin"), kFileSize, 0x9E3779B97F4A7C15ULL);
    if (file.isEmpty())
        return 1;
    // Hashing once untimed puts the whole file in the page cache, so every timed round reads from
    // memory.
    sha256OfFile(file); // warm the page cache

    double bestOpenssl = 1e9, bestOurs = 1e9;
    QString opensslDigest, ourDigest;
    for (int round = 0; round < kRounds; ++round) {
        QProcess openssl;
        auto start = Clock::now();
        // The openssl figure includes starting the process as well as hashing.
        openssl.start(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"), file});
        if (!openssl.waitForFinished(120000) || openssl.exitCode() != 0) {
            std::fprintf(stderr, "openssl dgst failed\n");
            return 1;
        }
        bestOpenssl = std::min(bestOpenssl, seconds(Clock::now() - start));
        // The hex digest is the last space-separated field of openssl's output line.
        opensslDigest = QString::fromLatin1(openssl.readAllStandardOutput()).trimmed().section(QLatin1Char(' '), -1);

        start = Clock::now();
        ourDigest = sha256OfFile(file);
        bestOurs = std::min(bestOurs, seconds(Clock::now() - start));
    }
    // Only the digests of the last round are compared.
    if (ourDigest != opensslDigest) {
        std::fprintf(stderr, "digests differ: %s vs %s\n", qPrintable(ourDigest), qPrintable(opensslDigest));
        return 1;
    }
    const double gb = double(kFileSize) / 1e9;
    std::printf("sha256 of 1 GiB, best of %d\n", kRounds);
    std::printf("  openssl dgst -sha256  %.3f s  %.2f GB/s\n", bestOpenssl, gb / bestOpenssl);
    std::printf("  sha256OfFile          %.3f s  %.2f GB/s\n", bestOurs, gb / bestOurs);
    // A ratio above 1 means sha256OfFile was faster than openssl.
    std::printf("  ratio (goal >= 0.90)  %.2f\n", bestOpenssl / bestOurs);
    return 0;
}
