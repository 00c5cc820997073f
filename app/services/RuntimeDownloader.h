#pragma once
// Fetches one catalogue model into the model store: resumable through a ".partial" file
// and HTTP range requests, with growing pauses between passes that bring nothing, and
// never hands a file over before its size and SHA-256 digest are right.

#include "app/support/Cancellation.h"
#include "app/support/Failure.h"
#include "app/services/RuntimeAsset.h"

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

// Lower-case hex SHA-256 of a file, read in 1 MiB blocks. Returns an empty string when
// `stop` becomes true between two blocks. Throws std::system_error when the file cannot
// be read.
QString sha256OfFile(const QString &path, std::shared_ptr<const std::atomic<bool>> stop = nullptr);
// How many times sha256OfFile has been called in this process (a hashed file is read
// whole, so this tells a check that trusted its record from one that re-read the file).
int sha256OfFileCalls();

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
    bool cancelled() const { return _cancelled; }
    void throwIfCancelled() const;
    // Waits retryBaseDelay * 2^clamp(n, 0, 3), or until cancelled.
    QCoro::Task<void> backoff(int n);

private:
    struct Pass;
    QCoro::Task<void> runPass(RuntimeAsset asset, QString partial, DownloadProgress progress,
                              std::shared_ptr<Pass> pass);

    DownloaderOptions _options;
    Cancellation _cancelSignal; // its listeners close the client in flight and end waits
    bool _cancelled = false;
    std::shared_ptr<std::atomic<bool>> _stopHash = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace inkfold
