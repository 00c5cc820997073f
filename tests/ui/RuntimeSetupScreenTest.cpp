/*
 * Tests the runtime setup screen end to end against a local HTTP server that streams a patterned
 * model in timed pieces. A Rig owns the temporary folders, the server, the config and the screen.
 * It wraps the real installation's progress callback so that each report advances a fake clock and
 * records a snapshot of the widgets. Tests press the screen's single action button, wait on the
 * event loop until the attempt succeeds, fails or is cancelled, then compare labels, bar values,
 * the log file, the stored file and the HTTP ranges the server recorded. Scripted replaces the
 * installation so a test can push progress reports itself and keep an attempt open until it is
 * cancelled. A Rig must be opened before its widget helpers are used, and its destructor waits for
 * every installation it started to end.
 */
#include "app/ui/RuntimeSetupScreen.h"

#include "app/l10n/Localizations.h"
#include "app/support/Completion.h"
#include "app/ui/DownloadExpressions.h"
#include "app/ui/DownloadExpressionsView.h"
#include "app/ui/widgets/Button.h"
#include "app/ui/widgets/PlainText.h"
#include "app/ui/widgets/Spinner.h"
#include "app/services/ServerCommandLine.h"
#include "app/support/Async.h"
#include "tests/fakes/DownloadContent.h"
#include "tests/fakes/StandInServer.h"
#include "tests/fakes/TestHttpServer.h"
#include "tests/testkit/EventLoop.h"
#include "tests/testkit/QStringPrinting.h"
#include "tests/testkit/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest.h>

namespace inkfold {
namespace {

using namespace std::chrono_literals;

const QString kTag = QStringLiteral("gemma4-e4b-QAT-q4_0");
const QString kFile = QStringLiteral("gemma-4-E4B_q4_0-it.gguf");
const QString kDownloading = QStringLiteral("Downloading gemma-4-E4B_q4_0-it.gguf");
const QString kVerifying = QStringLiteral("Verifying gemma-4-E4B_q4_0-it.gguf");
// At 3,000,000 bytes the size line reads "About 3.0 MB", while the byte line, which counts in GB,
// shows 0.003 as 0.00; this is why the download tests expect "0.00 / 0.00 GB".
constexpr qint64 kModelBytes = 3000000;
// 3,000,000 / 100,000 gives 30 pieces per full download, so a run yields many progress reports.
constexpr qint64 kPiece = 100000;

const QByteArray &model()
{
    // Built once on first use, so the digest, the server's body and every comparison all see the
    // same bytes; the server regenerates any slice with the same generator and an offset.
    static const QByteArray all = patternBytes(0, kModelBytes);
    return all;
}

// The file host: the whole model, or from a "bytes=N-" range on, in 100 kB pieces 10 ms apart.
ScriptedResponse serveModel(const RecordedRequest &request)
{
    // A negative start means the request had no Range header (the cut variant below relies on
    // this), and clamping to 0 serves the whole file. For "bytes=1200000-", from is 1,200,000, and
    // the body is the last 1,800,000 bytes, starting at pattern offset 1,200,000.
    const qint64 from = std::max<qint64>(requestedRangeStart(request), 0);
    ScriptedResponse response = ScriptedResponse::generated(
        kModelBytes - from, [from](qint64 offset, qint64 size) { return patternBytes(from + offset, size); });
    response.generatorBlock = kPiece;
    // With 30 pieces this makes a full download last roughly 300 ms of real time, which leaves
    // room to cancel or destroy the screen partway through.
    response.pieceDelay = 10ms;
    response.withHeader("Content-Type", "application/octet-stream");
    // Only a range request gets 206 and a Content-Range, which is what tells the downloader that
    // its resume was honoured.
    if (from > 0) {
        response.status = 206;
        response.withHeader("Content-Range", contentRangeFrom(from, kModelBytes));
    }
    return response;
}

bool waitFor(const std::function<bool()> &condition)
{
    // Waits at most 20 seconds while processing events, and returns false on timeout so that an
    // ASSERT fails instead of the test hanging.
    return QTest::qWaitFor(condition, 20000);
}

// What the screen shows after one progress report.
struct Look
{
    // The status string and byte count of the report, kept so that checks can pick out reports by
    // phase.
    QString status;
    qint64 received = 0;
    // Left empty when the progress block is hidden.
    QString phase;
    // Empty when the bar is indeterminate.
    std::optional<double> bar;
    bool bytesShown = false;
    // Read even when hidden, so check bytesShown before relying on it.
    QString bytes;
    bool detailShown = false;
    QString detail;
    QString action;
    Button::Variant variant = Button::Variant::Text;
};

// Temporary application and model folders, a server program file, the model at the test
// server, and a screen over a real DesktopRuntime. Progress reaches the screen through
// the real installation; each report also advances the screen's clock by a second and is
// recorded with what the screen shows right after it.
struct Rig
{
    // Everything the rig writes lives under this folder, which is removed when the rig goes.
    QTemporaryDir root;
    TestHttpServer server;
    RuntimeAsset asset;
    std::shared_ptr<AppConfig> config;
    // Copied into the screen's options only when options() runs, so tests must change it before
    // open().
    DownloaderOptions downloaderOptions;
    // The only time the screen's clock sees; observedInstall adds one second per report, and tests
    // add more by hand to force a stall.
    std::chrono::microseconds now{0};

    // Owns the screen; resetting it destroys the screen, while `screen`, a QPointer, turns null,
    // so callbacks that arrive afterwards can tell.
    std::unique_ptr<RuntimeSetupScreen> owned;
    QPointer<RuntimeSetupScreen> screen;
    // Counts the screen's ready callbacks; success must bring it to exactly 1.
    int ready = 0;
    std::vector<Look> looks;
    std::function<void(const QString &status, qint64 received)> onProgress;
    // These counters let the destructor wait until every installation has ended, and let tests
    // tell a cancellation apart from other failures.
    int installsStarted = 0;
    int installsEnded = 0;
    int installsCancelled = 0;
    Completion<DownloadSize> sizeAnswer; // for a scripted size query

    Rig()
    {
        // The digest worker's thread ends right after its work, taking OpenSSL's per-thread
        // state with it; an idle pool thread would end only at exit, racing the leak check.
        QThreadPool::globalInstance()->setExpiryTimeout(0);
        EXPECT_TRUE(root.isValid());
        server.setHandler(serveModel);
        // File name, download URL on the local server, digest of the patterned bytes, and size.
        asset = {kFile, server.url(QStringLiteral("/") + kFile).toString(), sha256HexOf(model()), kModelBytes};
        config = std::make_shared<AppConfig>(AppConfig::defaults(appDir()));
        // A minimal shell script, so the configured server program exists; tests delete it or
        // point the config elsewhere to make it missing.
        test::writePlain(serverProgram(), "#!/bin/sh\n");
        config->llamaServer = serverProgram();
        // Called only after config is built, because it rewrites config->lanes.
        useDigest(asset.sha256);
        // A 5 ms base delay keeps the resume after a cut connection quick.
        downloaderOptions.retryBaseDelay = 5ms;
        downloaderOptions.connectTimeout = 5000ms;
        downloaderOptions.headTimeout = 5000ms;
        downloaderOptions.bodyStallTimeout = 5000ms;
        // An interval of 0 lets every received piece become a report, which gives the first test
        // enough snapshots to check.
        downloaderOptions.progressInterval = 0ms;
    }

    ~Rig()
    {
        // What the screen left running sees its cancellation and ends.
        owned.reset();
        EXPECT_TRUE(waitFor([this] { return installsEnded == installsStarted; })) << "an installation never ended";
        // Processes pending events so that queued callbacks run while the rig's members still
        // exist.
        EXPECT_TRUE(test::drainEvents());
    }

    // The catalogue's digest of the model; the lane follows the model's place in the store.
    void useDigest(const QString &sha256)
    {
        // The model's path in the store is recomputed after the digest changes, so the lane's
        // model path always matches the file the store expects.
        asset.sha256 = sha256;
        LaneOptions lane;
        lane.modelPath = storeFile();
        lane.port = 58941;
        // The lane list is replaced as a whole, so exactly one lane exists for kTag.
        config->lanes = {LaneConfig(kTag, lane)};
    }

    QString appDir() const { return root.path() + QStringLiteral("/app"); }
    // `text` with {program} and {config} replaced by the server program's and config.json's paths.
    QString expand(QString text) const
    {
        // For example, "Not found: {program}" becomes "Not found: " followed by the rig's
        // bin/llama-server path.
        return text.replace(QStringLiteral("{program}"), serverProgram())
            .replace(QStringLiteral("{config}"), appDir() + QStringLiteral("/config.json"));
    }
    QString serverProgram() const { return root.path() + QStringLiteral("/bin/llama-server"); }
    ModelCatalogue catalogue() const { return {{kTag, asset}}; }
    // Built fresh on each call from the current asset, so a digest changed by useDigest is
    // reflected here.
    ModelStore store() const { return ModelStore(catalogue(), root.path() + QStringLiteral("/models")); }
    QString storeFile() const { return store().assetFile(asset); }
    QString logFile() const { return appDir() + QStringLiteral("/logs/app.log"); }
    DesktopRuntime runtime() const { return DesktopRuntime(store(), Storage::at(appDir()), config); }

    // Counts the "  runtime-setup  " marker in the log; a missing log file counts as 0, so tests
    // that expect no entries pass whether or not a log was ever created.
    int logEntries() const
    {
        QFile file(logFile());
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return int(file.readAll().count("  runtime-setup  "));
    }
    QString logText() const { return QString::fromUtf8(test::readAll(logFile())); }

    RuntimeSetupOptions options()
    {
        RuntimeSetupOptions options;
        options.downloader = downloaderOptions;
        // The screen reads the rig's fake time, so speed and stall estimates depend only on how
        // far `now` has been advanced.
        options.clock = [this] { return now; };
        options.platformLocale = QStringLiteral("en_US.UTF-8");
        // A 10 ms tick lets the stall check run soon after the fake clock moves.
        options.tickInterval = 10ms;
        options.install = [this](std::shared_ptr<RuntimeDownloader> downloader, DownloadProgress progress) {
            // Each attempt gets a fresh runtime built from the current store and config, so
            // changes made between attempts take effect.
            return observedInstall(runtime(), std::move(downloader), std::move(progress));
        };
        return options;
    }

    QCoro::Task<void> observedInstall(DesktopRuntime runtime, std::shared_ptr<RuntimeDownloader> downloader,
                                      DownloadProgress progress)
    {
        // Counted before the first await, so the destructor's wait covers an installation that is
        // still running.
        ++installsStarted;
        try {
            co_await runtime.install(downloader, [this, progress](const QString &status, qint64 received, qint64 total) {
                // The clock moves before the screen hears the report, so each report is one second
                // after the previous one; the byte counts are real, but the rates are in fake
                // seconds.
                now += 1s;
                progress(status, received, total);
                if (screen)
                    looks.push_back(look(status, received));
                if (onProgress)
                    onProgress(status, received);
            });
        } catch (const DownloadCancelled &) {
            ++installsEnded;
            ++installsCancelled;
            // Rethrown after counting, so the screen still receives the cancellation or failure
            // and reacts to it as it would without the wrapper.
            throw;
        } catch (...) {
            ++installsEnded;
            throw;
        }
        ++installsEnded;
    }

    void open(RuntimeSetupOptions options, const QString &uiLanguage = QStringLiteral("en"))
    {
        // The ready callback counts calls, so tests can check that success fires it exactly once
        // and that failure never does.
        owned = std::make_unique<RuntimeSetupScreen>(runtime(), [this] { ++ready; }, uiLanguage, std::move(options));
        screen = owned.get();
        // Given a size and shown, so that layout runs and isVisibleTo gives real answers.
        owned->resize(800, 640);
        owned->show();
    }
    void open() { open(options()); }

    template<typename T = PlainLabel>
    T *find(const char *name) const
    {
        // Looks a child up by object name; findChild returns null when none matches, and text()
        // dereferences the result without checking.
        return screen->findChild<T *>(QString::fromLatin1(name));
    }
    Button *action() const { return find<Button>("setup-action"); }
    QString text(const char *name) const { return find(name)->text(); }
    QString errorText() const { return text("setup-error"); }
    // Visibility is judged relative to the screen, so it does not depend on whether the top-level
    // window is mapped.
    bool shown(const char *name) const { return find<QWidget>(name)->isVisibleTo(screen); }

    Look look(const QString &status, qint64 received) const
    {
        Look l;
        l.status = status;
        l.received = received;
        // The phase counts only while the progress block is visible; otherwise it is recorded as
        // empty.
        l.phase = shown("setup-progress") ? text("setup-phase") : QString();
        l.bar = find<LinearProgress>("setup-progress-bar")->value();
        l.bytesShown = shown("setup-bytes");
        l.bytes = text("setup-bytes");
        l.detailShown = shown("setup-detail");
        l.detail = text("setup-detail");
        l.action = action()->text();
        l.variant = action()->variant();
        return l;
    }

    void press() { QTest::mouseClick(action(), Qt::LeftButton); }
    // Presses the action button on the next turn (not inside a progress report).
    void pressLater()
    {
        // The screen is the timer's context, so the click is dropped if the screen is gone by
        // then; deferring keeps the cancel out of the progress callback that asked for it.
        QTimer::singleShot(0, screen, [this] { press(); });
    }
    // done() is included because a successful screen stays busy until start-up replaces it (see
    // the end of the first test).
    bool attemptOver() const { return !screen || !screen->busy() || screen->done(); }
    // QFileInfo gives 0 for a missing file.
    qint64 partialSize() const { return QFileInfo(storeFile() + QStringLiteral(".partial")).size(); }
    // The ranges asked for, in order ("" for a request without one).
    QList<QByteArray> ranges() const
    {
        QList<QByteArray> all;
        for (const RecordedRequest &request : server.requests())
            all.append(request.header("Range"));
        return all;
    }
};

// A 3 MB model always shows a total of 0.00 GB; only the received part and the percentage vary.
const QRegularExpression kByteLine(QStringLiteral("^\\d\\.\\d\\d / 0\\.00 GB · \\d+\\.\\d%$"));
// A speed in whole KB/s or one-decimal MB/s, followed by one of three forms of time left.
const QRegularExpression kSpeedAndTime(
    QStringLiteral("^(\\d+ KB/s|\\d+\\.\\d MB/s) · (less than a minute left|about \\d+ min left|about \\d+\\.\\d hr left)$"));

TEST(RuntimeSetupScreen, StartDownloadShowsEachPhaseAndCallsOnReadyOnce)
{
    Rig rig;
    rig.open();
    EXPECT_EQ(rig.text("setup-title"), "Get ready to write");
    EXPECT_EQ(rig.text("setup-size"),
              "Download the missing AI files to translate and edit offline.\nAbout 3.0 MB—you can pause and resume anytime.");
    EXPECT_FALSE(rig.shown("setup-progress"));
    EXPECT_FALSE(rig.shown("setup-error"));
    EXPECT_EQ(rig.action()->text(), "Start download");
    EXPECT_EQ(rig.action()->variant(), Button::Variant::Filled);

    // The screen turns busy and shows Cancel synchronously on the click, before any byte arrives.
    rig.press();
    EXPECT_TRUE(rig.screen->busy());
    EXPECT_EQ(rig.action()->text(), "Cancel");
    EXPECT_EQ(rig.action()->variant(), Button::Variant::Outlined);
    ASSERT_TRUE(waitFor([&] { return rig.ready > 0; }));

    EXPECT_EQ(rig.ready, 1);
    EXPECT_TRUE(rig.screen->done());
    EXPECT_EQ(test::readAll(rig.storeFile()), model());
    EXPECT_FALSE(QFile::exists(rig.storeFile() + ".partial"));
    // A successful attempt writes no log at all.
    EXPECT_FALSE(QFile::exists(rig.logFile()));

    // Every download report shows the model's phase, a bar with its value, the byte line
    // and an estimate; the estimate has a speed once three seconds of samples are in.
    int downloads = 0;
    bool speedShown = false;
    for (const Look &l : rig.looks) {
        if (!l.status.startsWith("Downloading"))
            continue;
        ++downloads;
        EXPECT_EQ(l.phase, "Downloading AI model…");
        ASSERT_TRUE(l.bar.has_value());
        // The bar is the received fraction of the total; the 1e-4 tolerance absorbs any rounding
        // in the shown value.
        EXPECT_NEAR(*l.bar, double(l.received) / kModelBytes, 1e-4);
        EXPECT_TRUE(l.bytesShown);
        EXPECT_TRUE(kByteLine.match(l.bytes).hasMatch()) << l.bytes.toStdString();
        EXPECT_TRUE(l.detailShown);
        // Early reports have too few seconds of samples for a speed, and the last download report
        // says complete, so three kinds of detail are accepted.
        EXPECT_TRUE(l.detail == "Estimating time remaining…" || l.detail == "Download complete"
                    || kSpeedAndTime.match(l.detail).hasMatch())
            << l.detail.toStdString();
        speedShown = speedShown || kSpeedAndTime.match(l.detail).hasMatch();
        EXPECT_EQ(l.action, "Cancel");
    }
    // With 30 pieces and a report interval of 0, a full download gives well over five download
    // reports.
    EXPECT_GE(downloads, 5);
    EXPECT_TRUE(speedShown);
    ASSERT_FALSE(rig.looks.empty());
    const Look &last = rig.looks.back();
    // Verification is the final report, shown with an indeterminate bar and without the byte and
    // detail lines.
    EXPECT_EQ(last.status, kVerifying);
    EXPECT_EQ(last.phase, "Checking files…");
    EXPECT_FALSE(last.bar.has_value());
    EXPECT_FALSE(last.bytesShown);
    EXPECT_FALSE(last.detailShown);
    // The report just before verification: 3,000,000 of 3,000,000 bytes shows as 0.00 / 0.00 GB at
    // 100.0%.
    EXPECT_EQ(rig.looks[rig.looks.size() - 2].bytes, "0.00 / 0.00 GB · 100.0%");
    EXPECT_EQ(rig.looks[rig.looks.size() - 2].detail, "Download complete");

    // Done: the screen stays as it is until start-up replaces it.
    ASSERT_TRUE(test::drainEvents());
    EXPECT_EQ(rig.ready, 1);
    // busy() stays true after success, and draining events does not call ready a second time.
    EXPECT_TRUE(rig.screen->busy());
}

TEST(RuntimeSetupScreen, TheRuntimeItselfInstallsWhenNothingIsScripted)
{
    Rig rig;
    RuntimeSetupOptions options = rig.options();
    // With no scripted install, the screen falls back to the runtime's own installation; a single
    // request means nothing was retried or resumed.
    options.install = nullptr;
    rig.open(options);
    rig.press();
    ASSERT_TRUE(waitFor([&] { return rig.ready > 0; }));
    EXPECT_EQ(test::readAll(rig.storeFile()), model());
    EXPECT_EQ(rig.server.requestCount(), 1);
}

TEST(RuntimeSetupScreen, AttemptVariants)
{
    struct Variant
    {
        const char *name;
        std::function<void(Rig &)> arrange;
        // This may contain {program} and {config}, which the loop expands with the rig's paths.
        QString error; // after the first attempt; empty when it succeeds
        // The expected number of runtime-setup entries in the log after the first attempt.
        int logEntries;
        std::function<void(Rig &)> check;
    };
    const QString cancelled = "Download cancelled. Retry to resume.";
    const Variant variants[] = {
        {"cut mid-body, resumed with a range",
         [](Rig &rig) {
             rig.server.setHandler([](const RecordedRequest &request) {
                 ScriptedResponse response = serveModel(request);
                 if (requestedRangeStart(request) < 0)
                     response.closeAfterBodyBytes = 1200000;
                 return response;
             });
         },
         "", 0,
         [](Rig &rig) {
             const auto retrying = std::find_if(rig.looks.begin(), rig.looks.end(),
                                                [](const Look &l) { return l.status.startsWith("Retrying"); });
             ASSERT_NE(retrying, rig.looks.end());
             EXPECT_EQ(retrying->phase, "Connection interrupted. Retrying…");
             EXPECT_FALSE(retrying->bytesShown);
             EXPECT_FALSE(retrying->detailShown);
             // The Retrying report carries the bytes kept so far, and the second request must ask
             // to resume from exactly that count.
             EXPECT_GT(retrying->received, 0);
             EXPECT_EQ(rig.ranges(), (QList<QByteArray>{"", "bytes=" + QByteArray::number(retrying->received) + "-"}));
             EXPECT_EQ(test::readAll(rig.storeFile()), model());
         }},
        {"cancel, then retry resumes",
         [](Rig &rig) {
             // The mutable flag makes the hook press only once, at the first download report at or
             // past 1,000,000 bytes.
             rig.onProgress = [&rig, pressed = false](const QString &status, qint64 received) mutable {
                 if (!pressed && status.startsWith("Downloading") && received >= 1000000) {
                     pressed = true;
                     rig.pressLater();
                 }
             };
         },
         cancelled, 0,
         [](Rig &rig) {
             const qint64 kept = rig.partialSize();
             // Cancelling keeps the partial file, with at least the bytes reported before the
             // press and fewer than the whole model.
             EXPECT_GE(kept, 1000000);
             EXPECT_LT(kept, kModelBytes);
             EXPECT_EQ(rig.installsCancelled, 1);
             EXPECT_EQ(rig.action()->text(), "Retry");
             EXPECT_EQ(rig.action()->variant(), Button::Variant::Filled);
             EXPECT_FALSE(rig.shown("setup-progress"));
             // Retry sends a range request that starts at the kept size and finishes the model; a
             // cancellation never produces a log entry.
             rig.press();
             EXPECT_FALSE(rig.shown("setup-error")); // a new attempt clears the error
             ASSERT_TRUE(waitFor([&] { return rig.ready > 0; }));
             EXPECT_EQ(rig.ranges().last(), "bytes=" + QByteArray::number(kept) + "-");
             EXPECT_EQ(test::readAll(rig.storeFile()), model());
             EXPECT_EQ(rig.logEntries(), 0);
         }},
        {"wrong digest",
         [](Rig &rig) { rig.useDigest(sha256HexOf(patternBytes(1, kModelBytes))); },
         "SHA-256 mismatch after re-download. Please retry.", 1,
         [](Rig &rig) {
             EXPECT_TRUE(rig.logText().contains(
                 "  runtime-setup  phase=Verifying gemma-4-E4B_q4_0-it.gguf bytes=3000000/3000000 error=Bad state: "
                 "SHA-256 mismatch after re-download. Please retry.\n"))
                 << rig.logText().toStdString();
             // Two requests: the first download and the re-download, after which the mismatch is
             // reported and no model file is left.
             EXPECT_EQ(rig.server.requestCount(), 2);
             EXPECT_FALSE(QFile::exists(rig.storeFile()));
             EXPECT_EQ(rig.action()->text(), "Retry");
         }},
        {"server program gone during the download",
         [](Rig &rig) {
             // Runs on every download report; the program is gone before verification, where its
             // absence is found.
             rig.onProgress = [&rig](const QString &status, qint64) {
                 if (status.startsWith("Downloading"))
                     QFile::remove(rig.serverProgram());
             };
         },
         "Install llama-server at the path below, or change llama_server in config.json to its full path.\n"
         "Not found: {program}\nconfig.json: {config}",
         1,
         [](Rig &rig) {
             // The model is still fully stored; only the server program's check fails, and it is
             // logged under the verifying phase.
             EXPECT_EQ(test::readAll(rig.storeFile()), model());
             EXPECT_TRUE(rig.logText().contains("  runtime-setup  phase=Verifying gemma-4-E4B_q4_0-it.gguf "
                                                "bytes=3000000/3000000 error=Install llama-server at the path "
                                                "below, or change llama_server in config.json to its full path.\n"))
                 << rig.logText().toStdString();
         }},
        {"full disk",
         [](Rig &rig) {
             // A 64 KiB flush threshold means writes reach the limited disk often, so the partial
             // file stops at exactly the 500,000 bytes the fake disk has room for.
             rig.downloaderOptions.flushThreshold = 64 * 1024;
             rig.downloaderOptions.write = diskWithRoomFor(500000);
         },
         "Not enough disk space. Free up space, then retry.", 1,
         [](Rig &rig) {
             // The logged byte count varies with timing, but the path must be the store folder's
             // absolute path.
             const QRegularExpression entry("  runtime-setup  phase=Downloading gemma-4-E4B_q4_0-it\\.gguf bytes=\\d+/3000000 "
                                            "error=Not enough disk space: "
                                            + QRegularExpression::escape(QFileInfo(rig.storeFile()).absolutePath()) + "\n");
             EXPECT_TRUE(entry.match(rig.logText()).hasMatch()) << rig.logText().toStdString();
             EXPECT_EQ(rig.partialSize(), 500000);
         }},
    };

    for (const Variant &v : variants) {
        SCOPED_TRACE(v.name);
        Rig rig;
        v.arrange(rig);
        // Arranging comes before open(), because open() copies the downloader options and builds
        // the install hook at that moment.
        rig.open();
        rig.press();
        // The attempt is over when the screen is gone, idle or done, so both success and failure
        // end the wait.
        ASSERT_TRUE(waitFor([&] { return rig.attemptOver(); }));
        const QString error = rig.expand(v.error);
        EXPECT_EQ(rig.screen->error().toStdString(), error.toStdString());
        // ready is called only when the attempt succeeds.
        EXPECT_EQ(rig.ready, v.error.isEmpty() ? 1 : 0);
        EXPECT_EQ(rig.shown("setup-error"), !v.error.isEmpty());
        EXPECT_EQ(rig.errorText(), error);
        EXPECT_EQ(rig.logEntries(), v.logEntries);
        v.check(rig);
    }
}

TEST(RuntimeSetupScreen, AMissingServerIsToldFirstAndNothingDownloadsUntilRetryFindsIt)
{
    struct Case
    {
        const char *name;
        std::function<void(Rig &)> arrange;
        // The line that says where the program was looked for.
        std::function<QString(Rig &)> where;  // the line that says where the program was looked for
        std::function<void(Rig &)> install;   // what the user then does
    };
    const Case cases[] = {
        {"bundled, with nothing on PATH",
         [](Rig &rig) { rig.config->llamaServer = "bundled"; },
         [](Rig &) { return "No llama-server on PATH or at " + bundledServerPath(); },
         [](Rig &rig) { test::installServerProgram(rig.root.path() + "/path"); }},
        {"a configured path",
         [](Rig &rig) { rig.config->llamaServer = rig.root.path() + "/nowhere/llama-server"; },
         [](Rig &rig) { return "Not found: " + rig.root.path() + "/nowhere/llama-server"; },
         [](Rig &rig) { test::writePlain(rig.root.path() + "/nowhere/llama-server", "#!/bin/sh\n"); }},
        {"a path set in config.json while the screen waits",
         [](Rig &rig) {
             rig.config->llamaServer = "bundled";
             // Writing the config to config.json makes the screen's later re-reading see "bundled"
             // as well; the third case then changes only the file, not rig.config.
             runUntilDone(Storage::at(rig.appDir()).saveConfig(*rig.config));
         },
         [](Rig &) { return "No llama-server on PATH or at " + bundledServerPath(); },
         [](Rig &rig) {
             AppConfig stored = *rig.config;
             stored.llamaServer = rig.serverProgram();
             // Only the stored file gains the real path; success after this shows that Retry reads
             // config.json again.
             runUntilDone(Storage::at(rig.appDir()).saveConfig(stored));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // PATH points at an empty folder inside the root for this case, so "bundled" finds nothing
        // until the case installs a program there.
        test::EnvGuard path("PATH", rig.root.path() + "/path"); // no llama-server there yet
        c.arrange(rig);
        rig.open();

        // Before anything is pressed: the size, the notice, and Retry in place of Start.
        // With "bundled" PATH is searched too, so installing there is enough.
        const QString todo =
            c.where(rig).startsWith("No llama-server on PATH")
                ? "Install llama-server in a folder on PATH, or set llama_server in config.json to its full path.\n"
                : "Install llama-server at the path below, or change llama_server in config.json to its full path.\n";
        const QString notice = todo + c.where(rig) + "\nconfig.json: " + rig.appDir() + "/config.json";
        // Gives the screen's initial check time to finish before its widgets are read.
        QTest::qWait(20);
        EXPECT_EQ(rig.text("setup-size"),
                  "Download the missing AI files to translate and edit offline.\nAbout 3.0 MB—you can pause and "
                  "resume anytime.");
        EXPECT_TRUE(rig.shown("setup-error"));
        EXPECT_EQ(rig.errorText(), notice);
        EXPECT_EQ(rig.action()->text(), "Retry");
        EXPECT_EQ(rig.action()->variant(), Button::Variant::Filled);

        // Retry while it is still missing: the notice again, no request, no file.
        rig.press();
        // A retry with the program still missing repeats the notice without sending any request or
        // creating a partial file.
        ASSERT_TRUE(waitFor([&] { return rig.attemptOver(); }));
        EXPECT_EQ(rig.errorText(), notice);
        EXPECT_EQ(rig.action()->text(), "Retry");
        EXPECT_EQ(rig.server.requestCount(), 0);
        EXPECT_FALSE(QFile::exists(rig.storeFile() + ".partial"));
        EXPECT_EQ(rig.ready, 0);

        // The user installs it; Retry finds it and the download runs to the end.
        c.install(rig);
        rig.press();
        // Once the program is found, the same press starts the download at once, and exactly one
        // request fetches the whole model.
        EXPECT_TRUE(rig.screen->busy());
        ASSERT_TRUE(waitFor([&] { return rig.ready > 0; }));
        EXPECT_EQ(test::readAll(rig.storeFile()), model());
        EXPECT_EQ(rig.server.requestCount(), 1);
    }
}

TEST(RuntimeSetupScreen, DestroyedMidDownloadItEndsTheDownloadAndNeverCallsOnReady)
{
    Rig rig;
    rig.onProgress = [&rig](const QString &status, qint64 received) {
        // Scheduled on the next turn so that the screen is not destroyed from inside its own
        // progress callback; a null owned is reset again harmlessly.
        if (status.startsWith("Downloading") && received >= 1000000 && rig.owned)
            QTimer::singleShot(0, [&rig] { rig.owned.reset(); });
    };
    rig.open();
    rig.press();
    ASSERT_TRUE(waitFor([&] { return rig.installsEnded == 1; }));
    // The QPointer turned null when the screen was destroyed, and its installation ended as a
    // cancellation.
    EXPECT_FALSE(rig.screen);
    EXPECT_EQ(rig.installsCancelled, 1);
    // The cancellation also closes the HTTP connection, and the partial download never becomes a
    // model file.
    EXPECT_TRUE(rig.server.waitForNoConnections(5s));
    ASSERT_TRUE(test::drainEvents());
    EXPECT_EQ(rig.ready, 0);
    EXPECT_FALSE(QFile::exists(rig.storeFile()));
    EXPECT_EQ(rig.logEntries(), 0);
}

TEST(RuntimeSetupScreen, SizeLineFollowsTheSizeQueryAskedOnce)
{
    struct Case
    {
        const char *name;
        // Receives the call counter so that the scripted size query can report how often it was
        // asked.
        std::function<void(Rig &, RuntimeSetupOptions &, int &asked)> arrange;
        QString line;
        QString action = "Start download";
    };
    const Case cases[] = {
        {"model missing", [](Rig &, RuntimeSetupOptions &, int &) {},
         "Download the missing AI files to translate and edit offline.\nAbout 3.0 MB—you can pause and resume anytime."},
        {"server program missing alone",
         [](Rig &rig, RuntimeSetupOptions &, int &) {
             // With the model in place and the program removed, nothing needs downloading, so the
             // line asks for a check and the button offers Retry.
             test::writePlain(rig.storeFile(), model());
             QFile::remove(rig.serverProgram());
         },
         "Please check that the required files are installed.", "Retry"},
        {"pending",
         [](Rig &rig, RuntimeSetupOptions &options, int &asked) {
             // Counts the call, then waits on the rig's completion, which the test completes
             // later.
             options.downloadSize = [&asked, answer = rig.sizeAnswer]() -> QCoro::Task<DownloadSize> {
                 ++asked;
                 co_return co_await answer;
             };
         },
         "Checking installed files…"},
        {"failed",
         [](Rig &, RuntimeSetupOptions &options, int &asked) {
             options.downloadSize = [&asked]() -> QCoro::Task<DownloadSize> {
                 ++asked;
                 // The co_return that follows makes this lambda a coroutine, so the throw surfaces
                 // through the awaited task.
                 throw std::runtime_error("disk unreadable");
                 co_return DownloadSize{};
             };
         },
         "Could not check installed files. Retry setup."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        RuntimeSetupOptions options = rig.options();
        int asked = 0;
        c.arrange(rig, options, asked);
        rig.open(options);
        // The query's answer (or its failure) is what the line waits for; a pending one stays.
        EXPECT_TRUE(waitFor([&] { return rig.text("setup-size") == c.line; })) << rig.text("setup-size").toStdString();
        ASSERT_TRUE(test::drainEvents());
        EXPECT_EQ(rig.text("setup-size"), c.line);
        EXPECT_EQ(rig.action()->text(), c.action);
        EXPECT_TRUE(rig.action()->isEnabled());
        // Checked only when the case scripts the query; the unscripted case has no counter.
        if (options.downloadSize)
            EXPECT_EQ(asked, 1);
        if (c.line == "Checking installed files…") {
            // A late answer still shows.
            rig.sizeAnswer.complete(DownloadSize{5154941280, 0});
            EXPECT_TRUE(waitFor([&] { return rig.text("setup-size").contains("About 5.2 GB—"); }));
        }
    }

    // Whatever the size line says, Start works, and the size is never asked again.
    Rig rig;
    RuntimeSetupOptions options = rig.options();
    int asked = 0;
    // This reuses the "failed" case, so the size line shows a failure throughout.
    cases[3].arrange(rig, options, asked);
    // The program path is made missing so that the first press fails on it before any download.
    rig.config->llamaServer = rig.root.path() + "/nowhere/llama-server";
    rig.open(options);
    rig.press();
    ASSERT_TRUE(waitFor([&] { return rig.attemptOver(); }));
    EXPECT_TRUE(rig.errorText().startsWith("Install llama-server at the path below"));
    rig.config->llamaServer = rig.serverProgram();
    rig.press();
    ASSERT_TRUE(waitFor([&] { return rig.ready > 0; }));
    // After two presses the query has still been asked only once, and its failure text has not
    // been replaced.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(rig.text("setup-size"), "Could not check installed files. Retry setup.");
}

// A scripted installation whose reports the test sends itself; it runs until cancelled.
struct Scripted
{
    DownloadProgress progress;
    std::shared_ptr<RuntimeDownloader> downloader;

    RuntimeSetupOptions::Install install()
    {
        // Keeps the downloader and the progress callback so that the test can send reports and
        // check the cancellation later.
        return [this](std::shared_ptr<RuntimeDownloader> d, DownloadProgress p) -> QCoro::Task<void> {
            downloader = d;
            progress = p;
            // The scripted run waits here until the screen cancels the downloader.
            co_await d->backoff(0);
        };
    }

    // The rig's options with this installation in place of the runtime's.
    RuntimeSetupOptions options(Rig &rig)
    {
        RuntimeSetupOptions options = rig.options();
        // The one-hour base delay keeps the wait above from ending during a test.
        options.downloader.retryBaseDelay = 1h;
        options.install = install();
        return options;
    }
};

TEST(RuntimeSetupScreen, WhatEachPhaseShowsAndTheTickerShowingAStall)
{
    Rig rig;
    Scripted scripted;
    RuntimeSetupOptions options = scripted.options(rig);
    rig.open(options);
    rig.press();
    // The click must have started the scripted install synchronously, or there would be no
    // callback to drive.
    ASSERT_TRUE(scripted.progress);

    struct Report
    {
        QString status;
        qint64 received, total;
        QString phase;
        std::optional<double> bar;
        QString bytes; // empty: no byte line
        QString detail; // empty: no detail
    };
    const Report reports[] = {
        {"", 0, 0, "Finishing setup…", std::nullopt, "", ""},
        {kVerifying, 0, 5150000000, "Checking files…", std::nullopt, "", ""},
        {kDownloading, 1230000000, 5150000000, "Downloading AI model…", 0.2388, "1.23 / 5.15 GB · 23.9%",
         "Estimating time remaining…"},
        {"Downloading llama-server", 10, 0, "Downloading required files…", std::nullopt, "", "Estimating time remaining…"},
        {"Retrying gemma-4-E4B_q4_0-it.gguf", 1230000000, 5150000000, "Connection interrupted. Retrying…", std::nullopt,
         "", ""},
    };
    for (const Report &r : reports) {
        SCOPED_TRACE(r.status.toStdString());
        // Called directly, not through observedInstall, so the fake clock moves only when the test
        // moves it.
        scripted.progress(r.status, r.received, r.total);
        const Look l = rig.look(r.status, r.received);
        EXPECT_EQ(l.phase, r.phase);
        EXPECT_EQ(l.bar.has_value(), r.bar.has_value());
        if (l.bar && r.bar)
            EXPECT_DOUBLE_EQ(*l.bar, *r.bar);
        EXPECT_EQ(l.bytesShown, !r.bytes.isEmpty());
        if (l.bytesShown)
            EXPECT_EQ(l.bytes, r.bytes);
        EXPECT_EQ(l.detailShown, !r.detail.isEmpty());
        if (l.detailShown)
            EXPECT_EQ(l.detail, r.detail);
    }
    EXPECT_EQ(toolTipText(rig.find("setup-detail")->toolTip()),
              "Estimate for this download. File checking and installation follow.");

    // No report for more than 5 s: the ticker alone turns the estimate into a wait.
    scripted.progress(kDownloading, 500000, 3000000);
    EXPECT_EQ(rig.text("setup-detail"), "Estimating time remaining…");
    // 5,001 ms is just past the 5 s limit with no report in between; the 10 ms ticker alone must
    // notice and change the detail.
    rig.now += 5001ms;
    EXPECT_TRUE(waitFor([&] { return rig.text("setup-detail") == "Waiting for download…"; }));

    // Cancel ends the scripted run with DownloadCancelled: no log entry.
    rig.press();
    ASSERT_TRUE(waitFor([&] { return !rig.screen->busy(); }));
    EXPECT_EQ(rig.text("setup-error"), "Download cancelled. Retry to resume.");
    // The press cancels the downloader that the scripted run is waiting on.
    EXPECT_TRUE(scripted.downloader->cancelled());
    EXPECT_EQ(rig.logEntries(), 0);
    EXPECT_FALSE(rig.shown("setup-progress"));
}

TEST(RuntimeSetupScreen, ExpressionsFollowThePlatformLocaleAndEverythingElseTheUiLanguage)
{
    Rig rig;
    Scripted scripted;
    RuntimeSetupOptions options = scripted.options(rig);
    // The expressions use the German platform locale while every other string uses Korean, so each
    // source can be told apart.
    options.platformLocale = QStringLiteral("de_DE.UTF-8");
    rig.open(options, QStringLiteral("ko"));
    const auto ko = localizationsFor(QStringLiteral("ko"));
    EXPECT_EQ(rig.text("setup-title"), ko->getReadyToWrite());
    EXPECT_EQ(rig.action()->text(), ko->startDownload());

    rig.press();
    // A download report makes the expressions view appear with its locale's content.
    scripted.progress(kDownloading, 1000, kModelBytes);
    auto *expressions = rig.find<DownloadExpressionsView>("setup-expression");
    ASSERT_TRUE(expressions);
    EXPECT_TRUE(expressions->isVisibleTo(rig.screen));
    EXPECT_EQ(expressions->language(), "de");
    EXPECT_EQ(expressions->text(), "“I’m down.” — Ich bin dabei.");
    EXPECT_EQ(rig.text("setup-phase"), ko->downloadingAiModel());
    EXPECT_EQ(rig.action()->text(), ko->cancel());
    EXPECT_EQ(toolTipText(rig.find("setup-detail")->toolTip()), ko->downloadEstimateNote());

    rig.press();
    ASSERT_TRUE(waitFor([&] { return !rig.screen->busy(); }));
    EXPECT_EQ(rig.text("setup-error"), ko->downloadCancelled());
    EXPECT_EQ(rig.action()->text(), ko->retry());
    // Cancelling also stops the expressions view.
    EXPECT_FALSE(expressions->running());
}

TEST(RuntimeSetupScreen, ErrorIsPlainSelectableTextInTheErrorColour)
{
    Rig rig;
    RuntimeSetupOptions options = rig.options();
    options.install = [](std::shared_ptr<RuntimeDownloader>, DownloadProgress) -> QCoro::Task<void> {
        // Thrown at once, before any report, so the log line has an empty phase and 0/0 bytes.
        throw RuntimeInstallError("<b>not</b> markup & more");
        co_return;
    };
    rig.open(options);
    rig.press();
    ASSERT_TRUE(waitFor([&] { return !rig.screen->busy(); }));
    auto *error = rig.find("setup-error");
    EXPECT_EQ(error->text(), "<b>not</b> markup & more");
    // The markup text must appear literally, not rendered, and must be selectable so a user can
    // copy it.
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
    EXPECT_EQ(error->tone(), TextTone::Error);
    EXPECT_TRUE(error->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(rig.logEntries(), 1);
    EXPECT_TRUE(rig.logText().contains("  runtime-setup  phase= bytes=0/0 error=<b>not</b> markup & more\n"))
        << rig.logText().toStdString();
}

TEST(RuntimeSetupScreen, AnErrorShowsWholeAtEveryWidthAndThePageScrollsToIt)
{
    // The checksum error of a model in a deep folder, and one far longer than the window.
    const QString checksum = "Bad state: Checksum mismatch: /home/writer/.local/share/Inkfold/Models/"
                             "676c35070db6dbe52f93e9c864ee0fba4eddea94b9c875d9cb10daff453fbaee/"
                             "gemma-4-E4B_q4_0-it.gguf. Existing file preserved; move it aside and retry.";
    QString endless;
    for (int i = 1; i <= 40; ++i)
        endless += QStringLiteral("Line %1 of a failure that goes on and on, word after word, past the window. ").arg(i);
    struct Case
    {
        QString error;
        QSize window;
    };
    const Case cases[] = {
        {checksum, {1040, 650}}, {checksum, {1600, 900}}, {checksum, {700, 500}},
        {endless, {1040, 650}}, {endless, {1040, 300}},
    };
    for (const Case &c : cases) {
        // Traces the window as one number, for example 1040 × 650 as 1040650.
        SCOPED_TRACE(c.window.width() * 10000 + c.window.height());
        Rig rig;
        RuntimeSetupOptions options = rig.options();
        options.install = [error = c.error](std::shared_ptr<RuntimeDownloader>, DownloadProgress) -> QCoro::Task<void> {
            throw RuntimeInstallError(error);
            co_return;
        };
        rig.open(options);
        rig.owned->resize(c.window);
        rig.press();
        ASSERT_TRUE(waitFor([&] { return !rig.screen->busy(); }));
        PlainLabel *error = rig.find("setup-error");
        auto *column = rig.find<QWidget>("setup-column");
        // Laid out at the size it ends at: every line of the text fits the label.
        ASSERT_TRUE(waitFor([&] { return error->height() >= error->heightForWidth(error->width()); }))
            << error->height() << " < " << error->heightForWidth(error->width());
        // Shown without the developer's type word in front.
        EXPECT_EQ(error->text(), c.error == checksum ? c.error.mid(QStringLiteral("Bad state: ").size()) : c.error);
        EXPECT_TRUE(error->wordWrap());
        EXPECT_TRUE(error->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_LE(error->width(), column->width());
        // The button stays below the whole text, and the page scrolls far enough to show both.
        const QPoint errorBottom = error->mapTo(rig.find<QWidget>("setup-page"), QPoint(0, error->height()));
        // The button's top lies at or below the error's bottom, so it cannot overlap the text.
        EXPECT_GE(rig.action()->mapTo(column, QPoint()).y(), error->geometry().bottom());
        const QScrollBar *scroll = rig.owned->verticalScrollBar();
        // The page's scroll range plus the viewport reaches the error's bottom, so the whole error
        // can be scrolled into view.
        EXPECT_LE(errorBottom.y(), scroll->maximum() + rig.owned->viewport()->height());
        // The long error in a 300-pixel window must make the page scrollable.
        if (c.error == endless && c.window.height() == 300)
            EXPECT_GT(scroll->maximum(), 0);
    }
}

TEST(RuntimeSetupScreen, ColumnIsCentredAtMost560WideInsideThePadding)
{
    Rig rig;
    rig.open();
    auto *column = rig.find<QWidget>("setup-column");
    struct Case
    {
        QSize window;
        int width;
    };
    // The 64 pixels are the padding on both sides: a 1000-wide window caps the column at 560, and
    // a 500-wide one gives 436.
    const Case cases[] = {{{1000, 700}, 560}, {{500, 700}, 500 - 64}};
    for (const Case &c : cases) {
        rig.owned->resize(c.window);
        ASSERT_TRUE(test::drainEvents());
        const int viewport = rig.owned->viewport()->width();
        // Compared with the viewport, since a scroll bar can make the viewport narrower than the
        // window.
        EXPECT_EQ(column->width(), std::min(c.width, viewport - 64)) << c.window.width();
        // Centred within one pixel, which allows for odd leftover widths.
        EXPECT_LE(std::abs(column->x() - (viewport - column->width()) / 2), 1) << c.window.width();
        EXPECT_EQ(rig.action()->width(), column->width());
    }
    // A window too short for the column scrolls instead of squeezing it.
    rig.owned->resize(400, 200);
    ASSERT_TRUE(test::drainEvents());
    // Too short a window gives a scroll range rather than a shrunk button or clipped text.
    EXPECT_GT(rig.owned->verticalScrollBar()->maximum(), 0);
    EXPECT_GE(rig.action()->height(), 32);
    EXPECT_GE(rig.find("setup-size")->height(), rig.find("setup-size")->heightForWidth(rig.find("setup-size")->width()));

    EXPECT_EQ(rig.find("setup-title")->font().pixelSize(), 28);
    EXPECT_EQ(rig.find("setup-detail")->font().pixelSize(), 12);
}

} // namespace
} // namespace inkfold
