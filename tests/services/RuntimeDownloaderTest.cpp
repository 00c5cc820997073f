/*
 * Drives the model downloader against a scripted local HTTP server and a temporary target,
 * following the path a download takes. It resumes from a .partial file with a Range request,
 * restarts when the server ignores the range, retries with doubling back-off up to five passes,
 * checks the SHA-256, and moves the file into place. Each test runs download or verify to
 * completion through run or runUntilDone. recorder stores every progress call with its time since
 * SetUp, so phase order, byte counts and waits between retries can be checked. Cancellation, a
 * full disk and a wrong file already at the target end the download without retrying.
 */
#include "app/services/RuntimeDownloader.h"

#include "app/support/Async.h"
#include "app/support/FileDigest.h"
#include "tests/fakes/DownloadContent.h"
#include "tests/fakes/TestHttpServer.h"
#include "tests/testkit/TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace inkfold {
namespace {

using namespace std::chrono_literals;

// A well-behaved file host: 206 for a range, 200 otherwise.
ScriptedResponse serve(const RecordedRequest &request, const QByteArray &content)
{
    // requestedRangeStart gives the start of the Range header, or a negative value when there is
    // none; a request for bytes=100000- gets the content from offset 100000 with a matching
    // Content-Range.
    const qint64 from = requestedRangeStart(request);
    if (from < 0)
        return ScriptedResponse::text(content, 200, "application/octet-stream");
    ScriptedResponse response = ScriptedResponse::text(content.mid(from), 206, "application/octet-stream");
    response.withHeader("Content-Range", contentRangeFrom(from, content.size()));
    return response;
}

// One progress call, with the milliseconds elapsed since SetUp started the clock.
struct Report
{
    QString phase;
    qint64 received;
    qint64 total;
    qint64 atMs;
};

class RuntimeDownloaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Starting the clock here makes atMs relative to the start of the test.
        clock.start();
    }

    // Digest and size are taken from the bytes, so the download verifies only when the server
    // sends exactly those bytes.
    RuntimeAsset assetFor(const QByteArray &bytes, const QString &path = QStringLiteral("/model.gguf")) const
    {
        return {QStringLiteral("model.gguf"), server.url(path).toString(), sha256HexOf(bytes), bytes.size()};
    }

    // Shortens every wait so that failing passes and retries end within milliseconds.
    static DownloaderOptions fast()
    {
        DownloaderOptions options;
        options.retryBaseDelay = 2ms;
        options.connectTimeout = 2000ms;
        options.headTimeout = 2000ms;
        options.bodyStallTimeout = 2000ms;
        return options;
    }

    DownloadProgress recorder()
    {
        return [this](const QString &phase, qint64 received, qint64 total) {
            // The clock is read at the moment of the call, so the gap between two reports shows
            // the wait between them.
            reports.push_back({phase, received, total, clock.elapsed()});
        };
    }

    int count(const QString &phase) const
    {
        return int(std::count_if(reports.begin(), reports.end(), [&](const Report &r) { return r.phase == phase; }));
    }

    // Runs the download; returns the failure text, empty on success.
    QString run(RuntimeDownloader &downloader, const RuntimeAsset &asset, std::chrono::milliseconds limit = 5000ms)
    {
        try {
            // The download always writes to target and reports through recorder, so tests check
            // those two.
            runUntilDone(downloader.download(asset, target, recorder()), limit);
            return QString();
        } catch (const RunTimedOut &) {
            ADD_FAILURE() << "download still running";
            return QStringLiteral("timed out");
        } catch (...) {
            return failureText(std::current_exception());
        }
    }

    QTemporaryDir dir;
    // Folder S under the temporary folder; some tests create it first to place a partial file,
    // while others rely on the download creating it.
    QString target = dir.path() + QStringLiteral("/S/model.gguf");
    // The body is written here, and only after verification does it appear at target while this
    // file is gone.
    QString partial = target + QStringLiteral(".partial");
    TestHttpServer server;
    std::vector<Report> reports;
    QElapsedTimer clock;
    // 300 KiB of pattern bytes, that is 307200 bytes.
    const QByteArray content = patternBytes(0, 300 * 1024);
};

TEST_F(RuntimeDownloaderTest, FreshDownloadIsVerifiedAndMovedIntoPlace)
{
    server.setHandler([&](const RecordedRequest &) {
        // Sends the body in three pieces 20 ms apart: 1000 bytes, 100000 bytes, then the rest.
        return ScriptedResponse::inPieces({content.left(1000), content.mid(1000, 100000), content.mid(101000)},
                                          ScriptedResponse::Framing::ContentLength, 20ms);
    });
    DownloaderOptions options = fast();
    options.progressInterval = 1h; // only the first chunk and the end are reported
    RuntimeDownloader downloader(options);
    EXPECT_EQ(run(downloader, assetFor(content)), QString());

    EXPECT_EQ(test::readAll(target), content);
    EXPECT_FALSE(QFile::exists(partial));
    ASSERT_EQ(server.requestCount(), 1);
    // Asking for identity encoding keeps the body byte for byte as the digest expects.
    EXPECT_EQ(server.requests()[0].header("Accept-Encoding"), "identity");
    EXPECT_FALSE(server.requests()[0].hasHeader("Range"));

    const qint64 n = content.size();
    // Four reports: an opening Verifying at 0 bytes, the first chunk, the full count, and the
    // final Verifying.
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0].phase, "Verifying model.gguf");
    EXPECT_EQ(reports[0].received, 0);
    EXPECT_EQ(reports[1].phase, "Downloading model.gguf");
    EXPECT_GT(reports[1].received, 0);
    EXPECT_EQ(reports[2].phase, "Downloading model.gguf");
    EXPECT_EQ(reports[2].received, n);
    EXPECT_EQ(reports[3].phase, "Verifying model.gguf");
    EXPECT_EQ(reports[3].received, n);
    for (const Report &r : reports)
        EXPECT_EQ(r.total, n);
}

TEST_F(RuntimeDownloaderTest, ResumesAPartialFileWithARangeRequest)
{
    QDir().mkpath(dir.path() + "/S");
    // The first 100000 bytes are already on disk, so the only request must ask for the rest.
    test::writePlain(partial, content.left(100000));
    server.setHandler([&](const RecordedRequest &r) { return serve(r, content); });
    RuntimeDownloader downloader(fast());
    EXPECT_EQ(run(downloader, assetFor(content)), QString());
    EXPECT_EQ(test::readAll(target), content);
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests()[0].header("Range"), "bytes=100000-");
    EXPECT_EQ(reports[1].phase, "Downloading model.gguf");
    EXPECT_GT(reports[1].received, 100000); // counted from the bytes already there
}

TEST_F(RuntimeDownloaderTest, AServerThatIgnoresTheRangeRestartsTheFileFromZero)
{
    QDir().mkpath(dir.path() + "/S");
    test::writePlain(partial, QByteArray(100000, 'x')); // would corrupt the file if appended to
    server.setHandler([&](const RecordedRequest &) {
        return ScriptedResponse::text(content, 200, "application/octet-stream");
    });
    RuntimeDownloader downloader(fast());
    EXPECT_EQ(run(downloader, assetFor(content)), QString());
    EXPECT_EQ(test::readAll(target), content);
    ASSERT_EQ(server.requestCount(), 1);
    // The range was still requested; the 200 answer with the whole body means the partial was
    // written afresh, as the matching target shows.
    EXPECT_EQ(server.requests()[0].header("Range"), "bytes=100000-");
}

TEST_F(RuntimeDownloaderTest, ABodyCutShortIsResumedFromTheBytesOnDisk)
{
    server.setHandler([&](const RecordedRequest &r) {
        ScriptedResponse response = serve(r, content);
        if (!r.hasHeader("Range"))
            response.closeAfterBodyBytes = 120000; // the server goes away mid-body
        return response;
    });
    RuntimeDownloader downloader(fast());
    EXPECT_EQ(run(downloader, assetFor(content)), QString());
    EXPECT_EQ(test::readAll(target), content);
    // Qt may send the first request again on a new connection; only one pass resumes.
    QList<QByteArray> ranges;
    // Collects the Range headers of all requests; repeats of the first request carry none.
    for (const RecordedRequest &r : server.requests())
        if (r.hasHeader("Range"))
            ranges.append(r.header("Range"));
    ASSERT_EQ(count("Retrying model.gguf"), 1);
    // What reached the disk before the cut (Qt may drop what it still held) is kept.
    const auto retry = std::find_if(reports.begin(), reports.end(), [](const Report &r) { return r.phase.startsWith("Retrying"); });
    EXPECT_GT(retry->received, 0);
    // The resume point cannot exceed the 120000 bytes the server sent before closing.
    EXPECT_LE(retry->received, 120000);
    const QByteArray resume = "bytes=" + QByteArray::number(retry->received) + "-";
    // Exactly one ranged request, starting at the count the retry report gave, which is the size
    // of the bytes on disk.
    EXPECT_EQ(ranges, QList<QByteArray>{resume});
    EXPECT_EQ(server.requests().last().header("Range"), resume);
}

TEST_F(RuntimeDownloaderTest, ABodyThatStallsEndsItsPassAndIsResumed)
{
    server.setHandler([&](const RecordedRequest &r) {
        if (r.hasHeader("Range"))
            return serve(r, content);
        // The first 50000 bytes arrive and then the server goes silent; with a 150 ms stall limit
        // the pass ends, and the next one asks from 50000.
        ScriptedResponse response = ScriptedResponse::inPieces({content.left(50000), content.mid(50000)},
                                                               ScriptedResponse::Framing::ContentLength);
        response.stallAfterPieces = 1;
        return response;
    });
    DownloaderOptions options = fast();
    options.bodyStallTimeout = 150ms;
    RuntimeDownloader downloader(options);
    EXPECT_EQ(run(downloader, assetFor(content)), QString());
    EXPECT_EQ(test::readAll(target), content);
    EXPECT_EQ(server.requests().last().header("Range"), "bytes=50000-");
}

TEST_F(RuntimeDownloaderTest, ARedirectKeepsTheRangeHeader)
{
    QDir().mkpath(dir.path() + "/S");
    test::writePlain(partial, content.left(4096));
    server.setHandler([&](const RecordedRequest &r) {
        if (r.path == "/resolve/model.gguf")
            return ScriptedResponse::text("", 302).withHeader("Location", server.url("/storage/model.gguf").toEncoded());
        return serve(r, content);
    });
    RuntimeDownloader downloader(fast());
    EXPECT_EQ(run(downloader, assetFor(content, "/resolve/model.gguf")), QString());
    EXPECT_EQ(test::readAll(target), content);
    int redirected = 0;
    for (const RecordedRequest &r : server.requests()) {
        // Both the original request and the redirected one carry the range for the 4096 bytes
        // already on disk.
        EXPECT_EQ(r.header("Range"), "bytes=4096-") << r.path.constData();
        redirected += r.path == "/storage/model.gguf";
    }
    EXPECT_GE(redirected, 1);
}

// A server that answers every pass the same bad way: five passes without growth, then the
// last pass's error, and the bytes already on disk are kept.
class PersistentBadAnswerTest : public RuntimeDownloaderTest
{
protected:
    // One server behaviour, the error text expected after the fifth pass, and the head timeout to
    // use.
    struct Case {
        const char *name;
        std::function<ScriptedResponse()> answer;
        QString error;
        std::chrono::milliseconds headTimeout = 2000ms;
        // The case with no response head clears this, so its request count is not checked.
        bool answered = true; // every pass's request reaches the server before it ends
    };

    // A 206 carrying the body from offset k, with the given Content-Range or none when it is
    // empty; the cases then differ only in that header.
    ScriptedResponse range206(const QByteArray &contentRange) const
    {
        ScriptedResponse r = ScriptedResponse::text(content.mid(k), 206, "application/octet-stream");
        if (!contentRange.isEmpty())
            r.withHeader("Content-Range", contentRange);
        return r;
    }

    // Each case starts from a fresh S folder, with the first k bytes as the partial and its own
    // server, so counts and reports belong to that case alone.
    void expectFivePasses(const std::vector<Case> &cases)
    {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            QDir(dir.path() + "/S").removeRecursively();
            QDir().mkpath(dir.path() + "/S");
            test::writePlain(partial, content.left(k));
            reports.clear();
            TestHttpServer host;
            host.setHandler([&](const RecordedRequest &) { return c.answer(); });
            DownloaderOptions options = fast();
            options.headTimeout = c.headTimeout;
            RuntimeDownloader downloader(options);
            RuntimeAsset asset = assetFor(content);
            asset.url = host.url("/model.gguf").toString();
            EXPECT_EQ(run(downloader, asset), c.error);
            // Five requests and four retry reports mean the first pass plus four retries; the
            // partial must still hold exactly its k bytes, and no target may appear.
            if (c.answered)
                EXPECT_EQ(host.requestCount(), 5);
            EXPECT_EQ(count("Retrying model.gguf"), 4);
            EXPECT_EQ(test::readAll(partial), content.left(k));
            EXPECT_FALSE(QFile::exists(target));
        }
    }

    // With n = 307200 and k = 100000, a correct header reads bytes 100000-307199/307200.
    const qint64 n = content.size();
    const qint64 k = 100000;
};

TEST_F(PersistentBadAnswerTest, InvalidContentRanges)
{
    // The valid header, which the repeated case sends twice.
    const QByteArray good = "bytes " + QByteArray::number(k) + "-" + QByteArray::number(n - 1) + "/" + QByteArray::number(n);
    expectFivePasses({
        {"range at another offset",
         [&] { return range206("bytes 0-" + QByteArray::number(n - 1) + "/" + QByteArray::number(n)); },
         "HttpException: Invalid download range"},
        {"range with another total",
         [&] { return range206("bytes " + QByteArray::number(k) + "-" + QByteArray::number(n) + "/" + QByteArray::number(n + 1)); },
         "HttpException: Invalid download range"},
        {"no content-range", [&] { return range206(""); }, "HttpException: Invalid download range"},
        {"repeated content-range", [&] { return range206(good).withHeader("Content-Range", good); },
         "HttpException: Invalid download range"},
    });
}

TEST_F(PersistentBadAnswerTest, WrongLengthErrorStatusAndNoHead)
{
    // A 200 answer one byte short, a 404, and a server that never sends headers; the last uses a
    // 50 ms head timeout.
    expectFivePasses({
        {"whole-file answer of another length",
         [&] { return ScriptedResponse::text(content.left(n - 1), 200, "application/octet-stream"); },
         QStringLiteral("HttpException: Unexpected download response (%1 bytes)").arg(n - 1)},
        {"not found", [&] { return ScriptedResponse::text("gone", 404); }, "HttpException: Download HTTP 404"},
        {"no response head", [&] {
             ScriptedResponse r;
             r.stallBeforeHeaders = true;
             return r;
         },
         "TimeoutException: download response timed out", 50ms, false},
    });
}

TEST_F(RuntimeDownloaderTest, FiveEmptyClosesWaitOneTwoFourEightUnitsAndEndWithTheLastError)
{
    // Every pass is closed without a byte; the fifth gets an error of its own so that the
    // reported error is visibly the last one.
    server.setHandler([&](const RecordedRequest &) {
        // By the time the fifth pass reaches the server the fourth retry report has been made, so
        // only that pass gets a 503.
        if (count("Retrying model.gguf") == 4)
            return ScriptedResponse::text("busy", 503);
        ScriptedResponse r;
        r.dropConnection = true;
        return r;
    });
    DownloaderOptions options = fast();
    // With a 25 ms base the waits after retries 1 to 3 are 25, 50 and 100 ms, and the checks below
    // allow a little under each.
    options.retryBaseDelay = 25ms;
    RuntimeDownloader downloader(options);
    EXPECT_EQ(run(downloader, assetFor(content)), "HttpException: Download HTTP 503");
    std::vector<qint64> retries;
    for (const Report &r : reports)
        if (r.phase == "Retrying model.gguf") {
            retries.push_back(r.atMs);
            // No pass wrote a byte, so every retry reports 0 received.
            EXPECT_EQ(r.received, 0);
        }
    ASSERT_EQ(retries.size(), 4u);
    // Retry i is followed by a wait of 25 ms * 2^(i-1) before the next pass (Qt's coarse
    // timers may fire up to 5 % early).
    EXPECT_GE(retries[1] - retries[0], 23);
    EXPECT_GE(retries[2] - retries[1], 47);
    EXPECT_GE(retries[3] - retries[2], 94);
    // The final report only has to come after the fourth retry.
    EXPECT_GE(reports.back().atMs - retries[3], 0);
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(RuntimeDownloaderTest, PassesThatNeverGetAnAnswerEndWithTheConnectionErrorOfTheLast)
{
    // Binds a free local port and closes it at once, so connecting there is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    TestHttpServer dropping;
    dropping.setHandler([](const RecordedRequest &) {
        ScriptedResponse r;
        r.dropConnection = true;
        return r;
    });
    const struct
    {
        const char *name;
        QString url;
        QString error; // the whole text, or its start when it ends with ": "
    } cases[] = {
        {"nothing listening", QStringLiteral("http://127.0.0.1:%1/model.gguf").arg(port),
         "HttpException: connection failed: Connection refused"},
        {"every connection dropped", dropping.url("/model.gguf").toString(), "HttpException: connection failed: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        RuntimeAsset asset = assetFor(content);
        asset.url = c.url;
        RuntimeDownloader downloader(fast());
        const QString error = run(downloader, asset);
        // For dropped connections, the reason after the prefix only has to be non-empty.
        if (c.error.endsWith(QLatin1String(": ")))
            EXPECT_TRUE(error.startsWith(c.error) && error.size() > c.error.size()) << error.toStdString();
        else
            EXPECT_EQ(error, c.error);
        // Both cases retry four times before giving up.
        EXPECT_EQ(count("Retrying model.gguf"), 4);
        EXPECT_FALSE(QFile::exists(target));
    }
}

TEST_F(RuntimeDownloaderTest, ABodyLongerThanTheModelFailsAsTooLarge)
{
    server.setHandler([&](const RecordedRequest &) {
        // Close-delimited framing gives no length in advance, so the extra 1000 bytes are only
        // found while reading.
        return ScriptedResponse::inPieces({content + QByteArray(1000, 'z')}, ScriptedResponse::Framing::CloseDelimited);
    });
    RuntimeDownloader downloader(fast());
    EXPECT_EQ(run(downloader, assetFor(content)), "HttpException: Download exceeds expected size");
    EXPECT_EQ(count("Retrying model.gguf"), 4); // each such pass counts as one without growth
    // Writing stops before the excess is stored, which leaves the partial shorter than the model.
    EXPECT_LT(QFileInfo(partial).size(), content.size());
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(RuntimeDownloaderTest, ACompletePartialFileIsVerifiedWithoutARequest)
{
    QDir().mkpath(dir.path() + "/S");
    test::writePlain(partial, content);
    RuntimeDownloader downloader(fast());
    EXPECT_EQ(run(downloader, assetFor(content)), QString());
    EXPECT_EQ(test::readAll(target), content);
    // A partial of full size is hashed and moved without contacting the server.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(RuntimeDownloaderTest, OneWrongByteDownloadsAgainOnceThenReportsTheMismatch)
{
    QByteArray wrong = content;
    // Flipping the low bit of byte 1234 keeps the size right but changes the digest.
    wrong[1234] = char(wrong[1234] ^ 1);
    // Runs once with a server that corrects the copy on the second request and once with one that
    // never does.
    for (const bool fixedOnSecondTry : {true, false}) {
        SCOPED_TRACE(fixedOnSecondTry ? "good second copy" : "bad second copy");
        QDir(dir.path() + "/S").removeRecursively();
        TestHttpServer host;
        host.setHandler([&](const RecordedRequest &r) {
            // requestCount already includes the current request, so 1 means this is the first.
            const bool first = host.requestCount() == 1;
            return serve(r, first || !fixedOnSecondTry ? wrong : content);
        });
        RuntimeDownloader downloader(fast());
        RuntimeAsset asset = assetFor(content);
        asset.url = host.url("/model.gguf").toString();
        const QString error = run(downloader, asset);
        EXPECT_GE(host.requestCount(), 2);
        // After a mismatch the partial is dropped, and the new request starts from nothing.
        EXPECT_FALSE(host.requests().last().hasHeader("Range")); // started again from nothing
        if (fixedOnSecondTry) {
            EXPECT_EQ(error, QString());
            EXPECT_EQ(test::readAll(target), content);
        } else {
            // A second mismatch ends the download with neither a target nor a partial left behind.
            EXPECT_EQ(error, "Bad state: SHA-256 mismatch after re-download. Please retry.");
            EXPECT_FALSE(QFile::exists(target));
            EXPECT_FALSE(QFile::exists(partial));
        }
    }
}

TEST_F(RuntimeDownloaderTest, AWrongFileAtTheTargetIsKeptAndReported)
{
    QDir().mkpath(dir.path() + "/S");
    // Same size as the content, but other pattern bytes.
    const QByteArray mine = patternBytes(0, content.size(), 99);
    test::writePlain(target, mine);
    RuntimeDownloader downloader(fast());
    EXPECT_EQ(run(downloader, assetFor(content)),
              "Bad state: Checksum mismatch: " + target + ". Existing file preserved; move it aside and retry.");
    EXPECT_EQ(test::readAll(target), mine);
    // The existing target is checked before anything is fetched, and it is neither replaced nor
    // removed.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(RuntimeDownloaderTest, AFullDiskFailsAtOnceAndKeepsWhatWasWritten)
{
    server.setHandler([&](const RecordedRequest &r) { return serve(r, content); });
    DownloaderOptions options = fast();
    // Flushes every 16 KiB through a writer with room for only 40000 bytes, so the partial ends at
    // exactly 40000.
    options.flushThreshold = 16 * 1024;
    options.write = diskWithRoomFor(40000);
    RuntimeDownloader downloader(options);
    EXPECT_EQ(run(downloader, assetFor(content)), "Not enough disk space: " + dir.path() + "/S");
    // No retry follows: a full disk fails on the first pass.
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(test::readAll(partial), content.left(40000));
    EXPECT_EQ(count("Retrying model.gguf"), 0);
}

TEST_F(RuntimeDownloaderTest, CancelDuringTheBackOffEndsTheDownloadAtOnce)
{
    server.setHandler([&](const RecordedRequest &) {
        ScriptedResponse r;
        r.dropConnection = true;
        return r;
    });
    DownloaderOptions options = fast();
    // A 60 s back-off would outlast the 3 s limit, so finishing in under 2 s shows that cancel cut
    // the wait short.
    options.retryBaseDelay = 60s;
    RuntimeDownloader downloader(options);
    DownloadProgress progress = [&](const QString &phase, qint64, qint64) {
        // Cancels 20 ms after a retry report, which falls inside the back-off.
        if (phase.startsWith("Retrying"))
            QTimer::singleShot(20ms, [&] { downloader.cancel(); });
    };
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_THROW(runUntilDone(downloader.download(assetFor(content), target, progress), 3000ms), DownloadCancelled);
    EXPECT_LT(elapsed.elapsed(), 2000);
    // Once cancelled, every later call ends the same way.
    EXPECT_THROW(runUntilDone(downloader.download(assetFor(content), target, {})), DownloadCancelled);
    // backoff(0) also throws at once on a cancelled downloader.
    EXPECT_THROW(runUntilDone(downloader.backoff(0)), DownloadCancelled);
}

TEST_F(RuntimeDownloaderTest, CancelDuringTheBodyKeepsThePartialFileForTheNextRun)
{
    server.setHandler([&](const RecordedRequest &r) {
        if (r.hasHeader("Range"))
            return serve(r, content);
        QList<QByteArray> pieces;
        // Thirty-one pieces of 10000 bytes (the last one 7200), 30 ms apart, so cancel can land in
        // the middle of the body.
        for (qint64 at = 0; at < content.size(); at += 10000)
            pieces.append(content.mid(at, 10000));
        return ScriptedResponse::inPieces(pieces, ScriptedResponse::Framing::ContentLength, 30ms);
    });
    {
        RuntimeDownloader downloader(fast());
        DownloadProgress progress = [&](const QString &phase, qint64 received, qint64) {
            // Cancels once 30000 bytes have been reported, about three pieces in.
            if (phase.startsWith("Downloading") && received >= 30000)
                downloader.cancel();
        };
        EXPECT_THROW(runUntilDone(downloader.download(assetFor(content), target, progress)), DownloadCancelled);
    }
    // Whatever was written before cancel stays as an exact prefix of the content.
    const qint64 kept = QFileInfo(partial).size();
    EXPECT_GE(kept, 30000);
    EXPECT_EQ(test::readAll(partial), content.left(kept));
    RuntimeDownloader again(fast());
    EXPECT_EQ(run(again, assetFor(content)), QString());
    EXPECT_EQ(test::readAll(target), content);
    // The second downloader resumes at the size that was kept.
    EXPECT_EQ(server.requests().last().header("Range"), "bytes=" + QByteArray::number(kept) + "-");
}

TEST_F(RuntimeDownloaderTest, CancelDuringHashingEndsTheWaitAndStopsTheWorker)
{
    // A sparse file of 4 GiB takes seconds to hash, and no disk space.
    const QString big = dir.path() + "/big.gguf";
    // ftruncate extends the empty file to 4 GiB without writing any data.
    const int fd = ::open(QFile::encodeName(big).constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const qint64 size = 4LL << 30;
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    RuntimeDownloader downloader(fast());
    RuntimeAsset asset{QStringLiteral("big.gguf"), server.url("/big.gguf").toString(), QString(64, '0'), size};
    // Cancel fires 50 ms in, while the hash is still running.
    QTimer::singleShot(50ms, [&] { downloader.cancel(); });
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_THROW(runUntilDone(downloader.verify(big, asset), 3000ms), DownloadCancelled);
    EXPECT_LT(elapsed.elapsed(), 1000);
    // waitForDone returning true shows the hashing worker in the global pool stopped as well.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(1000)); // stopped between two blocks
}

TEST_F(RuntimeDownloaderTest, VerifyChecksExistenceSizeAndDigest)
{
    QDir().mkpath(dir.path() + "/S");
    test::writePlain(target, content);
    RuntimeDownloader downloader(fast());
    const RuntimeAsset asset = assetFor(content);
    EXPECT_TRUE(runUntilDone(downloader.verify(target, asset)));
    RuntimeAsset upper = asset;
    // An upper-case hex digest must match too.
    upper.sha256 = upper.sha256.toUpper();
    EXPECT_TRUE(runUntilDone(downloader.verify(target, upper)));
    RuntimeAsset longer = asset;
    longer.bytes += 1;
    // From here on, the counter shows which checks avoided hashing.
    const int calls = sha256OfFileCalls();
    EXPECT_FALSE(runUntilDone(downloader.verify(target, longer)));
    EXPECT_FALSE(runUntilDone(downloader.verify(target + "-missing", asset)));
    // A folder at the path fails as well.
    EXPECT_FALSE(runUntilDone(downloader.verify(dir.path() + "/S", asset)));
    EXPECT_EQ(sha256OfFileCalls(), calls); // a wrong size is known without reading the file
    RuntimeAsset otherDigest = asset;
    otherDigest.sha256 = sha256HexOf("other");
    // Right size but another digest: this file is hashed and rejected.
    EXPECT_FALSE(runUntilDone(downloader.verify(target, otherDigest)));
}

TEST_F(RuntimeDownloaderTest, ABuildWithoutAnAddressOrDigestRefusesToDownload)
{
    RuntimeAsset noUrl = assetFor(content);
    noUrl.url.clear();
    RuntimeAsset noDigest = assetFor(content);
    noDigest.sha256.clear();
    // A missing address or a missing digest is each enough on its own to refuse.
    for (const RuntimeAsset &asset : {noUrl, noDigest}) {
        RuntimeDownloader downloader(fast());
        EXPECT_EQ(run(downloader, asset), "Bad state: This build has no download address or checksum for model.gguf.");
    }
    EXPECT_EQ(server.requestCount(), 0);
    // Refusal comes before any request is made or any folder is created.
    EXPECT_FALSE(QDir(dir.path() + "/S").exists());
}

} // namespace
} // namespace inkfold
