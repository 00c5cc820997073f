/*
 * Runs one resumable download pass. run() sends a GET with a Range from the requested offset and
 * arms the connect and head limits, then hands the status to openFor, which checks the head and
 * opens the partial file either truncated or for appending. Body bytes gather in _held and reach
 * the file through writeHeld once past the flush threshold, with throttled progress reports. Every
 * exception is caught and kept by keepError, the first one winning. After the loop the held tail
 * is written and the descriptor closed, so the file keeps whatever arrived before a failure.
 */
#include "app/services/DownloadPass.h"

#include "app/support/RegularFile.h"
#include "app/support/http/HttpExchange.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <fcntl.h>
#include <unistd.h>

namespace inkfold {

namespace {

// Small enough that Qt's per-read arrays come from the heap, not from mmap and page faults.
constexpr qint64 kReadBufferSize = 64 * 1024;

} // namespace

// _requested and _start both begin as the partial file's length; openFor may reset _start to 0 on
// a whole-file answer, while _requested keeps the offset that the Range header asked for.
DownloadPass::DownloadPass(RuntimeAsset asset, QString partial, qint64 start, DownloaderOptions options,
                           CancellationPtr cancellation, DownloadProgress progress)
    : _asset(std::move(asset))
    , _partial(std::move(partial))
    , _requested(start)
    , _options(std::move(options))
    , _cancellation(std::move(cancellation))
    , _progress(std::move(progress))
    , _start(start)
{
}

// Closes a descriptor that run() did not get to close itself, for example when the pass is
// destroyed before run() ends.
DownloadPass::~DownloadPass()
{
    if (_fd >= 0)
        ::close(_fd);
}

QCoro::Task<void> DownloadPass::run()
{
    using Limit = HttpExchange::Limit;
    HttpRequest request{QUrl(_asset.url)};
    request.headers.append({QByteArray("Accept-Encoding"), QByteArray("identity")}); // byte counts are the file's bytes
    // An empty partial file sends no Range header, so a pass from 0 asks for the whole file and
    // expects a 200.
    if (_requested > 0)
        request.headers.append({"Range", "bytes=" + QByteArray::number(_requested) + "-"});
    // Model hosts redirect downloads to storage hosts.
    request.followRedirects = true;
    request.maxRedirects = _options.maxRedirects;
    request.readBufferSize = kReadBufferSize;
    // Built once, so re-arming the silence limit for each chunk reuses the same message.
    const QString stalled = QStringLiteral("download stalled: no data for %1 ms").arg(_options.bodyStallTimeout.count());

    HttpExchange http(std::move(request), _cancellation);
    // The connection and head limits cover only the phases before the body; the silence limit set
    // after the head takes over for the body.
    http.setLimit(Limit::untilSent, _options.connectTimeout, QStringLiteral("download connection timed out"));
    http.setLimit(Limit::untilHead, _options.headTimeout, QStringLiteral("download response timed out"));
    try {
        // openFor throws for any answer it refuses, which lands in the catch blocks before any
        // byte is written.
        openFor(co_await http.head(), http);
        http.setLimit(Limit::silence, _options.bodyStallTimeout, stalled);
        while (co_await http.bodyAvailable()) {
            // Re-arming on each chunk makes the limit measure the gap since the last data, not the
            // length of the whole body.
            http.setLimit(Limit::silence, _options.bodyStallTimeout, stalled);
            _received += http.available();
            // The size is checked before the bytes are read. For example, with an asset of 100
            // bytes, a resume from 90 and 11 bytes available, the count reaches 101 and the pass
            // fails without those bytes reaching _held or the file.
            if (_received > _asset.bytes) {
                _tooLong = true;
                throw HttpFailure(QStringLiteral("Download exceeds expected size"));
            }
            http.readAvailable(_held);
            // Bytes are batched in memory and written once more than flushThreshold are held; the
            // remainder is written after the loop.
            if (_held.size() > _options.flushThreshold)
                writeHeld();
            reportProgress();
        }
    } catch (const std::system_error &e) {
        // The code value of a std::system_error, such as one from openPartial or writeHeld, is
        // kept as the OS error; any other failure keeps 0.
        keepError(std::current_exception(), e.code().value());
    } catch (...) {
        keepError(std::current_exception(), 0);
    }

    // The exchange is aborted whether the loop finished or threw, before the held bytes are
    // flushed.
    http.abort();
    if (_fd >= 0) {
        try {
            // The held tail is written even after an error, so everything received before the
            // failure stays in the partial file.
            writeHeld();
        } catch (const std::system_error &e) {
            keepError(std::current_exception(), e.code().value());
        }
        // _fd is cleared before close, so the destructor never closes the same descriptor again,
        // even when close fails.
        const int fd = std::exchange(_fd, -1);
        // A failing close counts as a write failure of the partial file; keepError drops it when
        // an earlier error is already kept.
        if (::close(fd) != 0) {
            const int code = errno;
            keepError(std::make_exception_ptr(std::system_error(code, std::generic_category(),
                                                                ("Cannot write " + _partial).toStdString())),
                      code);
        }
    }
}

void DownloadPass::openFor(int status, const HttpExchange &http)
{
    const qint64 total = _asset.bytes;
    // A 200 is the whole file whatever range was asked for. A Content-Length, when present, must
    // equal the catalogue size exactly (asset 1000 with "Content-Length: 999" fails); a missing
    // one is accepted.
    if (status == 200) {
        if (http.hasHeader("Content-Length")) {
            const QByteArray length = http.header("Content-Length").trimmed();
            bool ok = false;
            // A non-numeric length gives 0 with ok false; checking ok rejects it even when total
            // is 0.
            if (length.toLongLong(&ok) != total || !ok)
                throw HttpFailure(QStringLiteral("Unexpected download response (") + QString::fromLatin1(length)
                                  + QStringLiteral(" bytes)"));
        }
        // Resetting _start tells the caller that the file was rewritten from its beginning.
        _start = 0; // the whole file: write it from the beginning
        _received = 0;
        openPartial(true);
        return;
    }
    if (status == 206) {
        // Qt joins repeated headers with ", "; a single valid range holds no comma.
        const QByteArray range = http.header("Content-Range");
        if (!http.hasHeader("Content-Range") || range.contains(',')
            || !range.startsWith("bytes " + QByteArray::number(_requested) + "-")
            || !range.endsWith("/" + QByteArray::number(total)))
            throw HttpFailure(QStringLiteral("Invalid download range"));
        // Counting starts at the offset, so progress and the size check cover the whole file, not
        // just this pass's body.
        _received = _requested;
        openPartial(false);
        return;
    }
    // Any other status, such as 404 or 416, ends the pass before the file is opened.
    throw HttpFailure(QStringLiteral("Download HTTP ") + QString::number(status));
}

void DownloadPass::openPartial(bool truncate)
{
    // O_APPEND keeps resumed bytes at the file's end, and O_TRUNC drops the old partial content
    // for a whole-file answer. A failure comes back as fd < 0 with its error, not as an exception.
    const RegularFileOpen file =
        openRegularFileForWriting(_partial, O_WRONLY | O_CREAT | (truncate ? O_TRUNC : O_APPEND), 0644);
    if (file.fd < 0)
        throw std::system_error(file.error, std::generic_category(), ("Cannot write " + _partial).toStdString());
    _fd = file.fd;
    // Reserved once for the flush threshold, capped at 64 MiB, plus 1 MiB, since the last read can
    // take the buffer past the threshold before it is flushed.
    _held.reserve(qsizetype(std::min<qint64>(_options.flushThreshold, 64 * 1024 * 1024)) + 1024 * 1024);
}

void DownloadPass::writeHeld()
{
    const char *data = _held.constData();
    qsizetype left = _held.size();
    int code = 0;
    while (left > 0) {
        // Partial writes advance data and loop until every held byte is written.
        const ssize_t n = _options.write(_fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return would loop forever, so it is treated as EIO.
        if (n <= 0) {
            code = n < 0 ? errno : EIO;
            break;
        }
        data += n;
        left -= n;
    }
    // The buffer is emptied even on failure, so the after-loop flush does not try the same bytes
    // again.
    _held.resize(0);
    if (code)
        throw std::system_error(code, std::generic_category(), ("Cannot write " + _partial).toStdString());
}

void DownloadPass::reportProgress()
{
    // Reports are throttled to one per progressInterval, except the first and the one at the full
    // size. For example, with a 250 ms interval, a chunk arriving 100 ms after the last report is
    // not reported unless it completes the file.
    if (_reported && _sinceReport.elapsed() < _options.progressInterval.count() && _received != _asset.bytes)
        return;
    _reported = true;
    _sinceReport.restart();
    if (_progress)
        _progress(QStringLiteral("Downloading ") + _asset.fileName, _received, _asset.bytes);
}

void DownloadPass::keepError(std::exception_ptr error, int osError)
{
    // The first failure is the pass's; what follows it is a consequence.
    if (_error)
        return;
    _error = std::move(error);
    _osError = osError;
}

} // namespace inkfold
