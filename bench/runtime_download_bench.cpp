// Download of a 1 GiB file from the scriptable test server (on its own thread, serving the
// file from the page cache): RuntimeDownloader against curl on the same server, best of
// three rounds each. The downloader's figure is the transfer up to its final check; the
// SHA-256 check that follows is reported on its own. The file is made in a temporary folder
// and removed afterwards.

#include "app/services/RuntimeDownloader.h"
#include "app/support/FileDigest.h"
#include "bench/BenchSupport.h"
#include "app/support/Async.h"
#include "tests/fakes/TestHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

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

// 2^30 bytes; the rates printed later divide by 1e9, so they are decimal GB/s, with 1 GiB counted
// as about 1.074 GB.
constexpr qint64 kFileSize = 1LL << 30;
constexpr int kRounds = 3;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // An empty path means the file could not be made, and the bench stops with status 1.
    const QString source = bench::makeRandomFile(dir, QStringLiteral("source.bin"), kFileSize, 0x2545F4914F6CDD1DULL);
    if (source.isEmpty())
        return 1;
    // One descriptor serves every generated block. pread takes its own offset and leaves the file
    // position alone, so blocks can be read at any offset without seeking. O_CLOEXEC keeps the
    // descriptor out of the curl child.
    const int sourceFd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    // Hashed before any timing; the digest becomes the asset's expected checksum for the
    // downloader's final check.
    const QString digest = sha256OfFile(source);

    // The server lives on its own thread so that its writes do not wait for the client.
    QThread serverThread;
    serverThread.start();
    QObject inThread;
    // With this object's affinity on the server thread, the lambda posted to it runs there, so the
    // server is created on that thread.
    inThread.moveToThread(&serverThread);
    TestHttpServer *server = nullptr;
    // BlockingQueuedConnection makes the main thread wait until the lambda has run, so server is
    // set before url() reads it.
    QMetaObject::invokeMethod(&inThread, [&] {
        server = new TestHttpServer;
        server->setHandler([sourceFd](const RecordedRequest &) {
            ScriptedResponse response = ScriptedResponse::generated(kFileSize, [sourceFd](qint64 offset, qint64 size) {
                QByteArray block(size, Qt::Uninitialized);
                const ssize_t n = ::pread(sourceFd, block.data(), size_t(size), offset);
                // A failed read returns -1; the clamp turns that into an empty block rather than a
                // negative size.
                block.resize(std::max<ssize_t>(n, 0));
                return block;
            });
            // 1 MiB blocks, so a full download calls the generator 1024 times.
            response.generatorBlock = 1024 * 1024;
            response.withHeader("Content-Type", "application/octet-stream");
            return response;
        });
    }, Qt::BlockingQueuedConnection);
    const QString url = server->url(QStringLiteral("/model.gguf")).toString();

    // Starting at 1e9 lets the first round's time always win std::min.
    double bestCurl = 1e9, bestTransfer = 1e9, bestVerify = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const QString curlOut = dir.path() + QStringLiteral("/curl.out");
        QProcess curl;
        auto start = Clock::now();
        // --noproxy "*" makes curl connect straight to the local server even when proxy variables
        // are set.
        curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--noproxy"), QStringLiteral("*"),
                                            QStringLiteral("-o"), curlOut, url});
        // The size check fails a truncated transfer as well as a nonzero exit or a timeout after
        // 300 s.
        if (!curl.waitForFinished(300000) || curl.exitCode() != 0 || QFileInfo(curlOut).size() != kFileSize) {
            std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
            return 1;
        }
        bestCurl = std::min(bestCurl, seconds(Clock::now() - start));
        QFile::remove(curlOut);

        const QString target = dir.path() + QStringLiteral("/store/model.gguf");
        // The store folder is removed so each download starts with no partial or finished file.
        QDir(dir.path() + QStringLiteral("/store")).removeRecursively();
        RuntimeDownloader downloader;
        const RuntimeAsset asset{QStringLiteral("model.gguf"), url, digest, kFileSize};
        Clock::time_point transferEnd{};
        start = Clock::now();
        try {
            runUntilDone(downloader.download(asset, target,
                                             [&](const QString &phase, qint64 received, qint64 total) {
                                                 // Each call in a "Verifying" phase with received
                                                 // equal to total overwrites transferEnd, so the last
                                                 // such call marks the end of the transfer.
                                                 if (phase.startsWith(QLatin1String("Verifying")) && received == total)
                                                     transferEnd = Clock::now();
                                             }),
                         std::chrono::minutes(5));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "download failed: %s\n", e.what());
            return 1;
        }
        const auto end = Clock::now();
        bestTransfer = std::min(bestTransfer, seconds(transferEnd - start));
        // The check's time is what remains between the end of the transfer and the end of the
        // download.
        bestVerify = std::min(bestVerify, seconds(end - transferEnd));
        QDir(dir.path() + QStringLiteral("/store")).removeRecursively();
    }

    // The server is deleted on its own thread, and the call waits for that, before the thread is
    // stopped.
    QMetaObject::invokeMethod(&inThread, [&] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    // The thread is joined before the descriptor is closed, since the handler reads through it.
    serverThread.wait();
    ::close(sourceFd);

    const double gb = double(kFileSize) / 1e9;
    std::printf("download of 1 GiB from the local test server, best of %d\n", kRounds);
    std::printf("  curl                        %.3f s  %.2f GB/s\n", bestCurl, gb / bestCurl);
    std::printf("  RuntimeDownloader transfer  %.3f s  %.2f GB/s\n", bestTransfer, gb / bestTransfer);
    std::printf("  then its SHA-256 check      %.3f s\n", bestVerify);
    // A ratio above 1 means the downloader moved the file faster than curl.
    std::printf("  transfer ratio (goal >= 0.80)  %.2f\n", bestCurl / bestTransfer);
    std::printf("  with the check                 %.2f\n", bestCurl / (bestTransfer + bestVerify));
    return 0;
}
