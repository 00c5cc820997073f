#include "app/services/RuntimeDownloader.h"

#include "app/support/http/HttpClient.h"

#include "app/support/Completion.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace inkfold {

namespace {

constexpr std::size_t kHashBlock = 1024 * 1024;
// Small enough that Qt's per-read arrays come from the heap, not from mmap and page faults.
constexpr qint64 kReadBufferSize = 64 * 1024;
std::atomic<int> hashCalls{0};

std::exception_ptr osFailure(int code, const QString &what)
{
    return std::make_exception_ptr(std::system_error(code, std::generic_category(), what.toStdString()));
}

// Size of a file, 0 when it does not exist.
qint64 fileSize(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return qint64(st.st_size);
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct HashResult
{
    QString digest;
    std::exception_ptr error;
};

} // namespace

QString sha256OfFile(const QString &path, std::shared_ptr<const std::atomic<bool>> stop)
{
    ++hashCalls;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        std::rethrow_exception(osFailure(errno, QStringLiteral("Cannot read ") + path));
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    std::unique_ptr<unsigned char[]> block(new unsigned char[kHashBlock]);
    for (;;) {
        if (stop && stop->load(std::memory_order_relaxed))
            return QString();
        const ssize_t n = ::read(fd, block.get(), kHashBlock);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::rethrow_exception(osFailure(errno, QStringLiteral("Cannot read ") + path));
        }
        if (n == 0)
            break;
        EVP_DigestUpdate(ctx.get(), block.get(), std::size_t(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

int sha256OfFileCalls()
{
    return hashCalls.load();
}

// The outcome of one pass: where its body landed and why it ended early.
struct RuntimeDownloader::Pass
{
    qint64 start = 0; // the partial file's length before the pass; 0 after a whole-file answer
    std::exception_ptr error;
    int osError = 0; // errno of a file-system error, else 0
    bool tooLong = false; // the body ran past the model's size
};

RuntimeDownloader::RuntimeDownloader(DownloaderOptions options) : _options(std::move(options))
{
    if (!_options.write)
        _options.write = [](int fd, const char *data, size_t size) { return ::write(fd, data, size); };
}

RuntimeDownloader::~RuntimeDownloader()
{
    cancel();
    *_alive = false;
}

void RuntimeDownloader::cancel()
{
    if (_cancelled)
        return;
    _cancelled = true;
    _stopHash->store(true);
    _cancelSignal.cancel();
}

void RuntimeDownloader::throwIfCancelled() const
{
    if (_cancelled)
        throw DownloadCancelled();
}

QCoro::Task<void> RuntimeDownloader::backoff(int n)
{
    throwIfCancelled();
    const int exponent = std::clamp(n, 0, 3);
    Completion<void> done;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [done]() mutable { done.complete(); });
    timer.start(_options.retryBaseDelay * (1 << exponent));
    const auto listener = _cancelSignal.onCancel([done]() mutable { done.complete(); });
    auto alive = _alive;
    co_await done;
    if (!*alive)
        throw DownloadCancelled();
    timer.stop();
    _cancelSignal.removeListener(listener);
    throwIfCancelled();
}

QCoro::Task<bool> RuntimeDownloader::verify(QString file, RuntimeAsset asset)
{
    throwIfCancelled();
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != asset.bytes)
        co_return false;
    std::shared_ptr<const std::atomic<bool>> stop = _stopHash;
    Completion<void> done;
    QFutureWatcher<HashResult> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, [done]() mutable { done.complete(); });
    watcher.setFuture(QtConcurrent::run([file, stop]() -> HashResult {
        try {
            return {sha256OfFile(file, stop), nullptr};
        } catch (...) {
            return {QString(), std::current_exception()};
        }
    }));
    // A cancel ends the wait at once; the worker stops at its next block.
    const auto listener = _cancelSignal.onCancel([done]() mutable { done.complete(); });
    auto alive = _alive;
    co_await done;
    if (!*alive)
        throw DownloadCancelled();
    _cancelSignal.removeListener(listener);
    throwIfCancelled();
    const HashResult result = watcher.result();
    if (result.error)
        std::rethrow_exception(result.error);
    co_return result.digest == asset.sha256.toLower();
}

QCoro::Task<void> RuntimeDownloader::runPass(RuntimeAsset asset, QString partial, DownloadProgress progress,
                                             std::shared_ptr<Pass> pass)
{
    // Everything the pass needs lives in this frame, so that it can finish its clean-up
    // even when the downloader is destroyed meanwhile.
    const DownloaderOptions options = _options;
    const qint64 total = asset.bytes;
    const qint64 requested = pass->start;
    const QString downloading = QStringLiteral("Downloading ") + asset.fileName;
    auto alive = _alive;

    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(asset.url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(options.maxRedirects);
    request.setRawHeader("Accept-Encoding", "identity");
    if (requested > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(requested) + "-");
    if (isLoopbackHost(request.url().host()))
        manager.setProxy(QNetworkProxy::NoProxy);

    int fd = -1;
    QByteArray buffer;
    qint64 received = 0;
    bool headChecked = false;
    bool ended = false;
    bool reported = false;
    QElapsedTimer sinceReport;
    Completion<void> done;
    QTimer connectTimer, headTimer, stallTimer;
    for (QTimer *t : {&connectTimer, &headTimer, &stallTimer})
        t->setSingleShot(true);
    auto context = std::make_unique<QObject>();
    QPointer<QNetworkReply> reply;

    auto setError = [&](std::exception_ptr error, int osError) {
        if (!pass->error) {
            pass->error = std::move(error);
            pass->osError = osError;
        }
    };
    // Ends the pass once: later timers and signals change nothing.
    auto fail = [&](std::exception_ptr error, int osError = 0) {
        if (ended)
            return;
        setError(std::move(error), osError);
        ended = true;
        for (QTimer *t : {&connectTimer, &headTimer, &stallTimer})
            t->stop();
        done.complete(); // the reply is aborted when the pass resumes, outside Qt's signal
    };
    auto finish = [&] {
        if (ended)
            return;
        ended = true;
        for (QTimer *t : {&connectTimer, &headTimer, &stallTimer})
            t->stop();
        done.complete();
    };
    auto writeFailure = [&](int code) { return osFailure(code, QStringLiteral("Cannot write ") + partial); };
    // Writes the held bytes; returns errno on failure (what was written stays in the file).
    auto writeOut = [&]() -> int {
        const char *data = buffer.constData();
        qsizetype left = buffer.size();
        int code = 0;
        while (left > 0) {
            const ssize_t n = options.write(fd, data, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                code = n < 0 ? errno : EIO;
                break;
            }
            data += n;
            left -= n;
        }
        buffer.resize(0);
        return code;
    };
    auto openPartial = [&](bool truncate) -> bool {
        const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND);
        fd = ::open(QFile::encodeName(partial).constData(), flags, 0644);
        if (fd < 0) {
            const int code = errno;
            fail(writeFailure(code), code);
            return false;
        }
        buffer.reserve(qsizetype(std::min<qint64>(options.flushThreshold, 64 * 1024 * 1024)) + 1024 * 1024);
        return true;
    };
    auto status = [&] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };
    // The head of a redirect that Qt follows is not ours to judge.
    auto redirectPending = [&] { return isRedirectStatus(status()) && reply->isRunning(); };
    auto checkHead = [&]() -> bool {
        headChecked = true;
        connectTimer.stop();
        headTimer.stop();
        stallTimer.start(options.bodyStallTimeout);
        const int code = status();
        if (code == 200) {
            if (reply->hasRawHeader("Content-Length")) {
                const QByteArray length = reply->rawHeader("Content-Length").trimmed();
                bool ok = false;
                if (length.toLongLong(&ok) != total || !ok) {
                    fail(std::make_exception_ptr(HttpFailure(QStringLiteral("Unexpected download response (")
                                                             + QString::fromLatin1(length)
                                                             + QStringLiteral(" bytes)"))));
                    return false;
                }
            }
            pass->start = 0; // the whole file: write it from the beginning
            received = 0;
            return openPartial(true);
        }
        if (code == 206) {
            // Qt joins repeated headers with ", "; a single valid range holds no comma.
            const QByteArray range = reply->rawHeader("Content-Range");
            if (!reply->hasRawHeader("Content-Range") || range.contains(',')
                || !range.startsWith("bytes " + QByteArray::number(requested) + "-")
                || !range.endsWith("/" + QByteArray::number(total))) {
                fail(std::make_exception_ptr(HttpFailure(QStringLiteral("Invalid download range"))));
                return false;
            }
            received = requested;
            return openPartial(false);
        }
        fail(std::make_exception_ptr(HttpFailure(QStringLiteral("Download HTTP ") + QString::number(code))));
        return false;
    };
    auto onData = [&] {
        if (ended || !reply)
            return;
        if (!headChecked) {
            if (redirectPending() || !checkHead())
                return;
        }
        const qint64 available = reply->bytesAvailable();
        if (available <= 0)
            return;
        stallTimer.start(options.bodyStallTimeout);
        received += available;
        if (received > total) {
            pass->tooLong = true;
            fail(std::make_exception_ptr(HttpFailure(QStringLiteral("Download exceeds expected size"))));
            return;
        }
        // Read straight into the held bytes: a fresh array per chunk costs an mmap and page
        // faults for every large chunk.
        const qsizetype held = buffer.size();
        buffer.resize(held + qsizetype(available));
        const qint64 read = reply->read(buffer.data() + held, available);
        buffer.resize(held + qsizetype(std::max<qint64>(read, 0)));
        if (buffer.size() > options.flushThreshold) {
            if (const int code = writeOut()) {
                fail(writeFailure(code), code);
                return;
            }
        }
        if (!reported || sinceReport.elapsed() >= options.progressInterval.count() || received == total) {
            reported = true;
            sinceReport.restart();
            if (progress)
                progress(downloading, received, total);
        }
    };

    reply = manager.get(request);
    reply->setReadBufferSize(kReadBufferSize);
    QObject::connect(&connectTimer, &QTimer::timeout, context.get(), [&] {
        fail(std::make_exception_ptr(TimeoutFailure(QStringLiteral("download connection timed out"))));
    });
    QObject::connect(&headTimer, &QTimer::timeout, context.get(), [&] {
        fail(std::make_exception_ptr(TimeoutFailure(QStringLiteral("download response timed out"))));
    });
    QObject::connect(&stallTimer, &QTimer::timeout, context.get(), [&] {
        fail(std::make_exception_ptr(TimeoutFailure(
            QStringLiteral("download stalled: no data for %1 ms").arg(options.bodyStallTimeout.count()))));
    });
    QObject::connect(reply, &QNetworkReply::requestSent, context.get(), [&] { connectTimer.stop(); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, context.get(), [&] {
        if (!ended && !headChecked && !redirectPending())
            checkHead();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, context.get(), onData);
    QObject::connect(reply, &QNetworkReply::finished, context.get(), [&] {
        if (ended)
            return;
        if (!headChecked && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !checkHead())
            return;
        onData();
        if (reply->error() != QNetworkReply::NoError)
            fail(std::make_exception_ptr(HttpFailure(reply->errorString())));
        finish();
    });
    const auto listener = _cancelSignal.onCancel([&] { fail(std::make_exception_ptr(DownloadCancelled())); });
    connectTimer.start(options.connectTimeout);
    headTimer.start(options.headTimeout);

    co_await done;

    context.reset(); // no handler runs past this point
    for (QTimer *t : {&connectTimer, &headTimer, &stallTimer})
        t->stop();
    if (*alive)
        _cancelSignal.removeListener(listener);
    if (reply && reply->isRunning())
        reply->abort();
    if (fd >= 0) {
        if (!buffer.isEmpty()) {
            if (const int code = writeOut())
                setError(writeFailure(code), code);
        }
        if (::close(fd) != 0) {
            const int code = errno;
            setError(writeFailure(code), code);
        }
    }
    if (reply)
        reply->deleteLater();
}

QCoro::Task<void> RuntimeDownloader::download(RuntimeAsset asset, QString target, DownloadProgress progress)
{
    throwIfCancelled();
    if (!asset.downloadable())
        throw StateError(QStringLiteral("This build has no download address or checksum for ") + asset.fileName
                         + QStringLiteral("."));
    auto report = [progress](const QString &phase, qint64 received, qint64 total) {
        if (progress)
            progress(phase, received, total);
    };
    const QString partial = target + QStringLiteral(".partial");
    const qint64 total = asset.bytes;
    auto alive = _alive;

    std::filesystem::create_directories(QFile::encodeName(QFileInfo(target).absolutePath()).toStdString());
    report(QStringLiteral("Verifying ") + asset.fileName, 0, total);

    if (QFileInfo::exists(target)) {
        const bool good = co_await verify(target, asset);
        if (!*alive)
            throw DownloadCancelled();
        if (good)
            co_return;
        // Never delete what is already at the target: it may be the user's own file.
        throw StateError(QStringLiteral("Checksum mismatch: ") + target
                         + QStringLiteral(". Existing file preserved; move it aside and retry."));
    }

    for (int attempt = 0; attempt < 2; ++attempt) {
        int withoutGrowth = 0;
        while (fileSize(partial) < total) {
            throwIfCancelled();
            auto pass = std::make_shared<Pass>();
            const qint64 before = fileSize(partial);
            pass->start = before;
            co_await runPass(asset, partial, report, pass);
            if (!*alive)
                throw DownloadCancelled();
            throwIfCancelled();
            if (pass->osError == ENOSPC)
                throw NotEnoughSpace(QFileInfo(partial).absolutePath());
            // Growth is measured against the length before the pass, also when a whole-file
            // answer restarted it from zero: a server that ignores the range and breaks off
            // at the same place every time must reach the stall limit, not loop forever.
            // A body longer than the model is wrong whatever it brought.
            const qint64 size = fileSize(partial);
            if (size > before && !pass->tooLong) {
                withoutGrowth = 0;
            } else if (withoutGrowth == 4) {
                if (pass->error)
                    std::rethrow_exception(pass->error);
                throw HttpFailure(QStringLiteral("Download stalled. Retry to resume."));
            } else {
                ++withoutGrowth;
            }
            if (size < total) {
                report(QStringLiteral("Retrying ") + asset.fileName, size, total);
                co_await backoff(std::max(withoutGrowth - 1, 0));
                if (!*alive)
                    throw DownloadCancelled();
            }
        }
        report(QStringLiteral("Verifying ") + asset.fileName, total, total);
        const bool good = co_await verify(partial, asset);
        if (!*alive)
            throw DownloadCancelled();
        if (good) {
            throwIfCancelled();
            if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0)
                std::rethrow_exception(osFailure(errno, QStringLiteral("Cannot move ") + partial));
            co_return;
        }
        ::unlink(QFile::encodeName(partial).constData());
    }
    throw StateError(QStringLiteral("SHA-256 mismatch after re-download. Please retry."));
}

} // namespace inkfold
