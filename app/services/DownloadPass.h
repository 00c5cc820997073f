#pragma once
// One pass of a download: a GET of the model's address (redirects followed), resumed with a
// range from where the partial file ends, read as a linear loop whose body goes straight
// into that file. The answer's head decides where: 200 rewrites the file from its start,
// 206 with the expected range appends, anything else ends the pass. A pass never throws:
// what ended it early is its error, and the file keeps what was written.

#include "app/services/RuntimeAsset.h"
#include "app/services/RuntimeDownloader.h"
#include "app/support/Cancellation.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QString>

#include <exception>

namespace inkfold {

class HttpExchange;

class DownloadPass
{
public:
    // `start` is the partial file's length before the pass.
    DownloadPass(RuntimeAsset asset, QString partial, qint64 start, DownloaderOptions options,
                 CancellationPtr cancellation, DownloadProgress progress);
    ~DownloadPass();
    DownloadPass(const DownloadPass &) = delete;
    DownloadPass &operator=(const DownloadPass &) = delete;

    // Runs the pass once; never throws.
    QCoro::Task<void> run();

    // The partial file's length before the pass; 0 after a whole-file answer.
    qint64 start() const { return _start; }
    // What ended the pass early, or null.
    std::exception_ptr error() const { return _error; }
    // The errno of a file-system error, else 0.
    int osError() const { return _osError; }
    // The body ran past the model's size.
    bool tooLong() const { return _tooLong; }

private:
    // Checks the head and opens the partial file for the body; throws what ends the pass.
    void openFor(int status, const HttpExchange &http);
    void openPartial(bool truncate);
    // Writes the held bytes; throws std::system_error (what was written stays in the file).
    void writeHeld();
    void reportProgress();
    void keepError(std::exception_ptr error, int osError);

    const RuntimeAsset _asset;
    const QString _partial;
    const qint64 _requested;
    const DownloaderOptions _options;
    const CancellationPtr _cancellation;
    const DownloadProgress _progress;

    qint64 _start;
    qint64 _received = 0;
    int _fd = -1;
    QByteArray _held;
    bool _reported = false;
    QElapsedTimer _sinceReport;
    std::exception_ptr _error;
    int _osError = 0;
    bool _tooLong = false;
};

} // namespace inkfold
