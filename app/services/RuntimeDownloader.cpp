/*
 * Implements the downloader as free functions over a Shared block that each call holds through a
 * shared_ptr, so a running coroutine keeps its options and cancellation after the
 * RuntimeDownloader is destroyed. download() first checks a file already at the target. It then
 * runs DownloadPass after DownloadPass, each adding to a ".partial" file, until that file reaches
 * the asset's size, pausing with backoff between passes. Finally it hashes the partial file on a
 * worker thread and renames it into place. Cancellation is checked around every await, so a cancel
 * surfaces as DownloadCancelled at the next step.
 */
#include "app/services/RuntimeDownloader.h"

#include "app/services/DownloadPass.h"
#include "app/support/FileDigest.h"
#include "app/support/Wait.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

namespace inkfold {

namespace {

using Shared = RuntimeDownloader::Shared;

// Size of a file, 0 when it does not exist.
qint64 fileSize(const QString &path)
{
    struct stat st {};
    // Any stat failure, not only a missing file, reads as 0, so the download loop treats an
    // unreadable partial file as empty.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return qint64(st.st_size);
}

struct HashResult
{
    QString digest;
    std::exception_ptr error;
};

void throwIfCancelled(const Shared &shared)
{
    if (shared.cancellation->cancelled())
        throw DownloadCancelled();
}

QCoro::Task<void> backoffWith(std::shared_ptr<const Shared> shared, int n)
{
    throwIfCancelled(*shared);
    // n is clamped to 0..3, so the pause is 1x, 2x, 4x or 8x retryBaseDelay. With the default 1000
    // ms, the longest wait is 8 s.
    const int exponent = std::clamp(n, 0, 3);
    co_await sleepFor(shared->options.retryBaseDelay * (1 << exponent), shared->cancellation);
    throwIfCancelled(*shared);
}

QCoro::Task<bool> verifyWith(std::shared_ptr<const Shared> shared, QString file, RuntimeAsset asset)
{
    throwIfCancelled(*shared);
    struct stat st {};
    // A missing, non-regular or wrong-length file returns false at once, before any worker thread
    // is started.
    if (::stat(QFile::encodeName(file).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != asset.bytes)
        co_return false;
    std::shared_ptr<const std::atomic<bool>> stop = shared->stopHash;
    QFutureWatcher<HashResult> watcher;
    watcher.setFuture(QtConcurrent::run([file, stop]() -> HashResult {
        try {
            // An exception from hashing is captured in HashResult and rethrown after the wait
            // below.
            return {sha256OfFile(file, stop), nullptr};
        } catch (...) {
            return {QString(), std::current_exception()};
        }
    }));
    // A cancel ends the wait at once; the worker stops at its next block.
    co_await waitUntil(&watcher, &QFutureWatcherBase::finished, [&watcher] { return watcher.isFinished(); },
                       {std::nullopt, shared->cancellation});
    throwIfCancelled(*shared);
    const HashResult result = watcher.result();
    if (result.error)
        std::rethrow_exception(result.error);
    co_return result.digest == asset.sha256.toLower();
}

QCoro::Task<void> downloadWith(std::shared_ptr<const Shared> shared, RuntimeAsset asset, QString target,
                               DownloadProgress progress)
{
    throwIfCancelled(*shared);
    if (!asset.downloadable())
        throw StateError(QStringLiteral("This build has no download address or checksum for ") + asset.fileName
                         + QStringLiteral("."));
    auto report = [progress](const QString &phase, qint64 received, qint64 total) {
        if (progress)
            progress(phase, received, total);
    };
    const QString partial = target + QStringLiteral(".partial");
    const qint64 total = asset.bytes;

    std::filesystem::create_directories(QFile::encodeName(QFileInfo(target).absolutePath()).toStdString());
    report(QStringLiteral("Verifying ") + asset.fileName, 0, total);

    if (QFileInfo::exists(target)) {
        if (co_await verifyWith(shared, target, asset))
            co_return;
        // Never delete what is already at the target: it may be the user's own file.
        throw StateError(QStringLiteral("Checksum mismatch: ") + target
                         + QStringLiteral(". Existing file preserved; move it aside and retry."));
    }

    // Two full attempts. When the finished partial fails verification, it is deleted and the model
    // is fetched once more from zero before giving up.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int withoutGrowth = 0;
        // A partial file already at or past total skips the loop and goes straight to
        // verification. An oversized one fails the size check there and is deleted.
        while (fileSize(partial) < total) {
            throwIfCancelled(*shared);
            const qint64 before = fileSize(partial);
            DownloadPass pass(asset, partial, before, shared->options, shared->cancellation, report);
            co_await pass.run();
            throwIfCancelled(*shared);
            if (pass.osError() == ENOSPC)
                throw NotEnoughSpace(QFileInfo(partial).absolutePath());
            // Growth is measured against the length before the pass, also when a whole-file
            // answer restarted it from zero: a server that ignores the range and breaks off
            // at the same place every time must reach the stall limit, not loop forever.
            // A body longer than the model is wrong whatever it brought.
            const qint64 size = fileSize(partial);
            // withoutGrowth counts passes in a row that brought nothing. After four such passes,
            // the fifth one throws, using the pass's own error when it recorded one.
            if (size > before && !pass.tooLong()) {
                withoutGrowth = 0;
            } else if (withoutGrowth == 4) {
                if (pass.error())
                    std::rethrow_exception(pass.error());
                throw HttpFailure(QStringLiteral("Download stalled. Retry to resume."));
            } else {
                ++withoutGrowth;
            }
            if (size < total) {
                report(QStringLiteral("Retrying ") + asset.fileName, size, total);
                // The exponent is withoutGrowth - 1, floored at 0. After a growing pass and after
                // the first stall, the wait is the base delay; later stalls wait 2x, 4x and then
                // 8x. No pause follows once the partial file has reached total.
                co_await backoffWith(shared, std::max(withoutGrowth - 1, 0));
            }
        }
        report(QStringLiteral("Verifying ") + asset.fileName, total, total);
        if (co_await verifyWith(shared, partial, asset)) {
            throwIfCancelled(*shared);
            // The partial file sits beside the target, so rename(2) moves it into place in one
            // step, and the target never holds unverified bytes.
            if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0)
                throw std::system_error(errno, std::generic_category(), ("Cannot move " + partial).toStdString());
            co_return;
        }
        ::unlink(QFile::encodeName(partial).constData());
    }
    throw StateError(QStringLiteral("SHA-256 mismatch after re-download. Please retry."));
}

} // namespace

RuntimeDownloader::RuntimeDownloader(DownloaderOptions options) : _shared(std::make_shared<Shared>())
{
    _shared->options = std::move(options);
    // Without a supplied write, options.write falls back to write(2), so DownloadPass can always
    // call it.
    if (!_shared->options.write)
        _shared->options.write = [](int fd, const char *data, size_t size) { return ::write(fd, data, size); };
}

RuntimeDownloader::~RuntimeDownloader()
{
    cancel();
}

void RuntimeDownloader::cancel()
{
    // Repeated calls return early. stopHash reaches a hash worker that is running outside the
    // cancellation's waits.
    if (cancelled())
        return;
    _shared->stopHash->store(true);
    _shared->cancellation->cancel();
}

bool RuntimeDownloader::cancelled() const
{
    return _shared->cancellation->cancelled();
}

void RuntimeDownloader::throwIfCancelled() const
{
    inkfold::throwIfCancelled(*_shared);
}

QCoro::Task<void> RuntimeDownloader::backoff(int n)
{
    return backoffWith(_shared, n);
}

QCoro::Task<bool> RuntimeDownloader::verify(QString file, RuntimeAsset asset)
{
    return verifyWith(_shared, std::move(file), std::move(asset));
}

QCoro::Task<void> RuntimeDownloader::download(RuntimeAsset asset, QString target, DownloadProgress progress)
{
    return downloadWith(_shared, std::move(asset), std::move(target), std::move(progress));
}

} // namespace inkfold
