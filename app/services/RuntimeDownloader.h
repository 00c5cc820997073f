#pragma once
// Fetches one catalogue model into the model store: resumable through a ".partial" file
// and HTTP range requests, with growing pauses between passes that bring nothing, and
// never hands a file over before its size and SHA-256 digest are right.

#include "app/services/RuntimeAsset.h"
#include "app/support/Cancellation.h"
#include "app/support/Failure.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <sys/types.h>

namespace inkfold {

// Raised wherever a cancelled download stops.
class DownloadCancelled : public Cancelled
{
};

// The disk filled up while the partial file was written.
class NotEnoughSpace : public Failure
{
public:
    explicit NotEnoughSpace(QString folder)
        : Failure(QStringLiteral("Not enough disk space: ") + folder), folder(std::move(folder)) {}
    QString folder; // the folder that was being written
};

// (phase text, bytes received, bytes in total); phases are "Verifying F", "Downloading F"
// and "Retrying F" with F the model's file name.
using DownloadProgress = std::function<void(const QString &phase, qint64 received, qint64 total)>;

struct DownloaderOptions
{
    std::chrono::milliseconds retryBaseDelay{1000};
    std::chrono::milliseconds connectTimeout{30000};
    std::chrono::milliseconds headTimeout{45000};
    // A body that sends nothing for this long ends its pass; the pass is retried.
    std::chrono::milliseconds bodyStallTimeout{60000};
    std::chrono::milliseconds progressInterval{100};
    // Received bytes are written to the partial file once more than this many are held.
    qint64 flushThreshold = 4 * 1024 * 1024 - 1;
    int maxRedirects = 10;
    // The write(2) used for the partial file; replaceable to simulate a full disk.
    std::function<ssize_t(int fd, const char *data, size_t size)> write;
};

class RuntimeDownloader
{
public:
    explicit RuntimeDownloader(DownloaderOptions options = {});
    // Cancels what is running; its awaiters end with DownloadCancelled.
    ~RuntimeDownloader();
    RuntimeDownloader(const RuntimeDownloader &) = delete;
    RuntimeDownloader &operator=(const RuntimeDownloader &) = delete;

    // Completes when the verified model is at `target`.
    QCoro::Task<void> download(RuntimeAsset asset, QString target, DownloadProgress progress);
    // True when the file exists with the asset's size and digest. The digest is computed
    // on a worker thread; a cancel ends the wait with DownloadCancelled.
    QCoro::Task<bool> verify(QString file, RuntimeAsset asset);
    // Once cancelled, every running and later call ends with DownloadCancelled.
    void cancel();
    bool cancelled() const;
    void throwIfCancelled() const;
    // Waits retryBaseDelay * 2^clamp(n, 0, 3), or until cancelled.
    QCoro::Task<void> backoff(int n);

    // What a running call needs. Calls hold it themselves, so they end cleanly (with
    // DownloadCancelled, as the destructor cancels) when the downloader is gone.
    struct Shared
    {
        DownloaderOptions options;
        // Its listeners close the exchange in flight and end the waits.
        CancellationPtr cancellation = std::make_shared<Cancellation>();
        // Stops a digest worker between two blocks.
        std::shared_ptr<std::atomic<bool>> stopHash = std::make_shared<std::atomic<bool>>(false);
    };

private:
    std::shared_ptr<Shared> _shared;
};

} // namespace inkfold
