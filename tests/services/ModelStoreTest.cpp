/*
 * Exercises the model store against a temporary folder, a local HTTP server and a three-entry
 * catalogue built in SetUp, where entry 1 is the required model. Tests drive the store's coroutine
 * operations (usage, removeAll, adopt, ensure, serialized) to completion with runUntilDone.
 * errorOf turns any thrown failure into its text, so each case can compare exact messages. The
 * cases cover refusing symbolic links, recording and re-trusting an external model by its size and
 * times, moving a model out of the older app location, waiting for a lock while the event loop
 * keeps running, and keeping operations on one folder in order.
 */
#include "app/services/ModelStore.h"

#include "app/support/Async.h"
#include "app/support/FileDigest.h"
#include "app/support/Json.h"
#include "tests/fakes/TestHttpServer.h"
#include "tests/testkit/TestFiles.h"
#include "tests/testkit/WatchedFifo.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

namespace inkfold {
namespace {

using namespace std::chrono_literals;

// The tag the tests treat as required; it must match the key of catalogue entry 1, which
// required() returns.
const QString kRequired = QStringLiteral("gemma4-e4b-QAT-q4_0");

// Builds repeatable bytes so each catalogue entry has its own content and digest; seed 2 gives 2
// at i=0 and 133 at i=1, and the i/509 term adds one every 509 bytes so the sequence drifts
// instead of repeating with period 256.
QByteArray pattern(qint64 size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + seed + i / 509) & 0xff);
    return bytes;
}

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Runs the task to its end on the event loop and returns its failure text, or an empty string when
// it completes, so one EXPECT_EQ checks both success and the exact error.
QString errorOf(QCoro::Task<void> task)
{
    try {
        runUntilDone(std::move(task));
        return QString();
    } catch (...) {
        return failureText(std::current_exception());
    }
}

// Makes a lane for the tag that serves the given model file; adoption may replace the port, and
// the tests expect 58940 afterwards.
LaneConfig localLane(const QString &tag, const QString &path, int port = 8091)
{
    LaneOptions options;
    options.modelPath = path;
    options.port = port;
    return LaneConfig(tag, options);
}

class ModelStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // Order matters: required() and several tests address entries by position, with the
        // required tag at index 1. Each URL points at the test server, and each digest and size
        // come from the matching pattern bytes.
        catalogue = {
            {QStringLiteral("qwen35-4b-Q6_K"), {QStringLiteral("qwen.gguf"), server.url("/qwen.gguf").toString(), sha256Hex(qwen), qwen.size()}},
            {kRequired, {QStringLiteral("gemma-e4b.gguf"), server.url("/gemma-e4b.gguf").toString(), sha256Hex(gemma), gemma.size()}},
            {QStringLiteral("gemma4-e2b-QAT-q4_0"), {QStringLiteral("gemma-e2b.gguf"), server.url("/gemma-e2b.gguf").toString(), sha256Hex(small), small.size()}},
        };
    }

    ModelStore store(const QString &dir) const { return ModelStore(catalogue, dir); }
    ModelStore store() const { return store(storeDir); }
    const RuntimeAsset &required() const { return catalogue[1].second; }
    // The path where the store itself would hold the required model, as opposed to any external
    // copy.
    QString storeFile() const { return store().assetFile(required()); }
    // Where the store keeps its record of an external copy, named by the required model's digest.
    QString recordFile() const { return storeDir + "/" + required().sha256 + ".external.json"; }

    // Starts from the defaults for appDir and replaces the lanes, so adoption sees exactly the
    // lanes a test lists.
    std::shared_ptr<AppConfig> config(std::vector<LaneConfig> lanes) const
    {
        auto c = std::make_shared<AppConfig>(AppConfig::defaults(appDir));
        c->lanes = std::move(lanes);
        return c;
    }

    // Adoption may rewrite the config's lanes in place; the return value is the failure text, or
    // empty on success.
    QString adopt(const std::shared_ptr<AppConfig> &c) { return errorOf(store().adopt(c, Storage::at(appDir))); }

    // root must be declared before storeDir and appDir, because members are initialised in
    // declaration order and their initialisers read its path.
    QTemporaryDir root;
    QString storeDir = root.path() + "/models";
    QString appDir = root.path() + "/app";
    TestHttpServer server;
    // Declared before catalogue; SetUp hashes these bytes, so each entry's digest and size match
    // its content.
    const QByteArray qwen = pattern(40000, 1);
    const QByteArray gemma = pattern(70000, 2);
    const QByteArray small = pattern(30000, 3);
    ModelCatalogue catalogue;
};

TEST_F(ModelStoreTest, AStoreReachedThroughALinkedFolderRefusesEveryOperation)
{
    // The store lies two levels below a symbolic link to a real folder, so the link is an ancestor
    // of the store rather than the store folder itself.
    QDir().mkpath(root.path() + "/real");
    ASSERT_TRUE(QFile::link(root.path() + "/real", root.path() + "/link"));
    const ModelStore linked = store(root.path() + "/link/deeper/models");
    struct Case {
        const char *name;
        std::function<QCoro::Task<void>()> run;
    };
    // Each operation works on its own copy of the store, and all three must refuse with the same
    // text.
    const Case cases[] = {
        {"usage", [&]() -> QCoro::Task<void> { ModelStore s = linked; co_await s.usage(); }},
        {"removeAll", [&]() -> QCoro::Task<void> { ModelStore s = linked; co_await s.removeAll(); }},
        {"adopt", [&]() -> QCoro::Task<void> { ModelStore s = linked; co_await s.adopt(config({}), Storage::at(appDir)); }},
    };
    for (const Case &c : cases)
        EXPECT_EQ(errorOf(c.run()), "Model storage must not be a symbolic link.") << c.name;
}

TEST_F(ModelStoreTest, ALinkedLockOrLinkedAssetPathIsRefused)
{
    // The lock.
    QDir().mkpath(storeDir);
    // The lock is a dangling link to a path that does not exist; the check after the call shows
    // the store did not create the file by following the link.
    const QString elsewhere = root.path() + "/elsewhere-lock";
    ASSERT_TRUE(QFile::link(elsewhere, storeDir + "/.lock"));
    EXPECT_EQ(errorOf([&]() -> QCoro::Task<void> { co_await store().usage(); }()), "Invalid model storage lock.");
    EXPECT_FALSE(QFile::exists(elsewhere));
    QFile::remove(storeDir + "/.lock");

    // Each of the asset's paths, and its folder.
    const QString s = storeDir + "/" + required().sha256;
    const QString f = s + "/gemma-e4b.gguf";
    const QString target = root.path() + "/target";
    test::writePlain(target, "x");
    // Covers the model file, its partial download, both channel markers, the external record and
    // its temporary file, and the digest folder itself.
    for (const QString &path : {f, f + ".partial", s + "/.dev", s + "/.release", s + ".external.json",
                                s + ".external.json.tmp", s}) {
        // Each round starts from a fresh digest folder, so only one link is present at a time.
        QDir(s).removeRecursively();
        QDir().mkpath(s);
        // In the folder case the folder is removed so the link can take its name, and that link
        // points at the test root instead of the target file.
        if (path == s)
            QDir(s).removeRecursively();
        ASSERT_TRUE(QFile::link(path == s ? root.path() : target, path)) << qPrintable(path);
        EXPECT_EQ(errorOf([&]() -> QCoro::Task<void> { co_await store().usage(); }()),
                  "Model storage contains a symbolic link.") << qPrintable(path);
        QFile::remove(path);
    }
    // The target still holds its single byte, so none of the links was written through.
    EXPECT_EQ(test::readAll(target), "x");
}

TEST_F(ModelStoreTest, AnExternalModelIsRecordedThenTrustedUntilItsTimesChange)
{
    const QString external = root.path() + "/mine/gemma-e4b.gguf";
    test::writePlain(external, gemma);

    // The digest call counter shows whether adoption read the file; the first adoption must hash
    // it exactly once.
    int hashes = sha256OfFileCalls();
    auto c = config({localLane(kRequired, external)});
    ASSERT_EQ(adopt(c), QString());
    EXPECT_EQ(sha256OfFileCalls() - hashes, 1);
    ASSERT_EQ(c->lanes.size(), 1u);
    EXPECT_EQ(c->lanes[0].modelTag(), kRequired);
    ASSERT_TRUE(c->lanes[0].llamaServer());
    EXPECT_EQ(c->lanes[0].llamaServer()->modelPath, external);
    // Adoption gives the lane this port, replacing the 8091 that localLane set.
    EXPECT_EQ(c->lanes[0].llamaServer()->port, 58940);
    // Adoption also writes the required model's release marker, with content 1.
    EXPECT_EQ(test::readAll(store().markerFile(required(), "release")), "1");

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(external).constData(), &st), 0);
    // Times are stored in microseconds: seconds times one million plus nanoseconds divided by a
    // thousand, so 5 s and 2,500 ns give 5,000,002.
    const qint64 modified = qint64(st.st_mtim.tv_sec) * 1000000 + st.st_mtim.tv_nsec / 1000;
    const qint64 changed = qint64(st.st_ctim.tv_sec) * 1000000 + st.st_ctim.tv_nsec / 1000;
    const QByteArray record = test::readAll(recordFile());
    // The record must be exactly this compact JSON, with path, size and both times in this key
    // order.
    EXPECT_EQ(record, "{\"path\":\"" + external.toUtf8() + "\",\"size\":70000,\"modified\":" + QByteArray::number(modified)
                          + ",\"changed\":" + QByteArray::number(changed) + "}");

    // Next start: same file, same times: accepted without reading it.
    hashes = sha256OfFileCalls();
    ASSERT_EQ(adopt(c), QString());
    EXPECT_EQ(sha256OfFileCalls() - hashes, 0);
    EXPECT_EQ(c->lanes[0].llamaServer()->modelPath, external);
    EXPECT_EQ(test::readAll(recordFile()), record);

    // Touched (only its modification time changes by a microsecond): hashed again, record rewritten.
    struct timeval times[2] = {{st.st_atim.tv_sec, 0}, {st.st_mtim.tv_sec, long(st.st_mtim.tv_nsec / 1000 + 1) % 1000000}};
    ASSERT_EQ(::utimes(QFile::encodeName(external).constData(), times), 0);
    hashes = sha256OfFileCalls();
    ASSERT_EQ(adopt(c), QString());
    EXPECT_EQ(sha256OfFileCalls() - hashes, 1);
    EXPECT_NE(test::readAll(recordFile()), record);

    // A record holding only the path is a candidate, never a pass.
    test::writePlain(recordFile(), "\"" + external.toUtf8() + "\"");
    // The record has just been replaced by a bare JSON string holding the path, and a config with
    // no lanes is adopted, so the record is the only lead to the file.
    auto fresh = config({});
    hashes = sha256OfFileCalls();
    ASSERT_EQ(adopt(fresh), QString());
    // One hash shows the candidate was verified before it was used.
    EXPECT_EQ(sha256OfFileCalls() - hashes, 1);
    EXPECT_EQ(fresh->lanes[0].llamaServer()->modelPath, external);
}

TEST_F(ModelStoreTest, AModelInTheOlderLocationIsMovedIntoTheStore)
{
    // The older location is runtime/models inside the app folder.
    const QString older = appDir + "/runtime/models/gemma-e4b.gguf";
    test::writePlain(older, gemma);
    auto c = config({});
    ASSERT_EQ(adopt(c), QString());
    EXPECT_EQ(c->lanes[0].llamaServer()->modelPath, storeFile());
    EXPECT_EQ(test::readAll(storeFile()), gemma);
    // The file is moved rather than copied, and because it now lives in the store no external
    // record is written.
    EXPECT_FALSE(QFile::exists(older));
    EXPECT_FALSE(QFile::exists(recordFile()));
}

TEST_F(ModelStoreTest, WithoutAnyGoodCopyTheOnlyLaneIsTheStorePath)
{
    const QString wrong = root.path() + "/wrong/gemma-e4b.gguf";
    // Same size as the required model but different content, so only the digest can reject it.
    test::writePlain(wrong, pattern(gemma.size(), 9)); // right size, wrong content
    // None of these lanes can be kept: one file is absent, one lane has a tag outside the
    // catalogue and wrong content, and one has an empty path.
    auto c = config({localLane("qwen35-4b-Q6_K", "/nowhere/qwen.gguf"), localLane("other", wrong),
                     localLane("gemma4-e2b-QAT-q4_0", "")});
    ASSERT_EQ(adopt(c), QString());
    ASSERT_EQ(c->lanes.size(), 1u);
    EXPECT_EQ(c->lanes[0].modelTag(), kRequired);
    EXPECT_EQ(c->lanes[0].llamaServer()->modelPath, storeFile());
    EXPECT_EQ(c->lanes[0].llamaServer()->port, 58940);
    // Adoption only points the lane at the store path; it does not download, so the file is still
    // absent.
    EXPECT_FALSE(QFile::exists(storeFile()));
    EXPECT_EQ(test::readAll(store().markerFile(required(), "release")), "1");
    EXPECT_FALSE(QFile::exists(recordFile()));
}

// A record of an external model that is no regular file (a FIFO) is no record: the adoption
// never opens it for reading (which would wait for a writer for good) and goes on without it.
TEST_F(ModelStoreTest, ARecordThatIsNoRegularFileIsPassedOver)
{
    // The folder must exist before the FIFO can be made at the record's path.
    ASSERT_TRUE(QDir().mkpath(storeDir));
    auto c = config({});
    {
        test::WatchedFifo fifo(recordFile());
        ASSERT_EQ(adopt(c), QString());
        // blockedAReader reports whether anything opened the FIFO for reading while it was in
        // place.
        EXPECT_FALSE(fifo.blockedAReader());
    }
    ASSERT_EQ(c->lanes.size(), 1u);
    EXPECT_EQ(c->lanes[0].llamaServer()->modelPath, storeFile());
}

TEST_F(ModelStoreTest, AFileChangedDuringItsCheckFailsTheAdoption)
{
    // Big enough that the hash is still running when the loop next turns.
    QByteArray big(48 * 1024 * 1024, 'g');
    big[12345] = 'h';
    const QString external = root.path() + "/mine/gemma-e4b.gguf";
    test::writePlain(external, big);
    // The catalogue digest and size are replaced with those of this file, so the content itself
    // would pass, and only the change of times can fail the adoption.
    catalogue[1].second.sha256 = sha256OfFile(external);
    catalogue[1].second.bytes = big.size();
    // Runs on the first loop turn, while hashing is still going on, and narrows the permissions;
    // this changes the change time but not the bytes.
    QTimer::singleShot(0, [&] { QFile(external).setPermissions(QFileDevice::ReadOwner); }); // changes ctime
    EXPECT_EQ(adopt(config({localLane(kRequired, external)})), "Model changed while it was being verified. Retry.");
    EXPECT_FALSE(QFile::exists(recordFile()));
}

TEST_F(ModelStoreTest, UsageAndRemovalKeepWhatAnotherChannelStillUses)
{
    const ModelStore s = store();
    const RuntimeAsset &qwenAsset = catalogue[0].second;
    const RuntimeAsset &smallAsset = catalogue[2].second;
    // Qwen has a full file, a 5-byte partial and a release marker; the small model has only a
    // 1000-byte partial, with markers for both the release and dev channels.
    test::writePlain(s.assetFile(qwenAsset), qwen);
    test::writePlain(s.assetFile(qwenAsset) + ".partial", "12345");
    test::writePlain(s.markerFile(qwenAsset, "release"), "1");
    test::writePlain(s.assetFile(smallAsset) + ".partial", small.left(1000)); // a half-finished download
    test::writePlain(s.markerFile(smallAsset, "release"), "1");
    test::writePlain(s.markerFile(smallAsset, "dev"), "1");

    ModelStore m = s;
    const std::vector<ModelUsage> used = runUntilDone(m.usage());
    // Only assets with bytes on disk are listed, in catalogue order.
    ASSERT_EQ(used.size(), 2u); // the required model has no byte on disk
    EXPECT_EQ(used[0].asset, qwenAsset);
    // Bytes count both the file and its partial: 40000 + 5.
    EXPECT_EQ(used[0].bytes, qwen.size() + 5);
    EXPECT_FALSE(used[0].shared);
    EXPECT_EQ(used[1].asset, smallAsset);
    EXPECT_EQ(used[1].bytes, 1000);
    // shared is set because the small model is also marked for the dev channel.
    EXPECT_TRUE(used[1].shared);

    // removeAll returns the bytes freed, which is only qwen's 40005; the small model loses its
    // release marker, but its partial stays because the dev marker still claims it.
    EXPECT_EQ(runUntilDone(m.removeAll()), qwen.size() + 5);
    EXPECT_FALSE(QFile::exists(s.assetFile(qwenAsset)));
    EXPECT_FALSE(QFile::exists(s.markerFile(qwenAsset, "release")));
    EXPECT_TRUE(QFile::exists(s.assetFile(smallAsset) + ".partial"));
    EXPECT_FALSE(QFile::exists(s.markerFile(smallAsset, "release")));
    EXPECT_TRUE(QFile::exists(s.markerFile(smallAsset, "dev")));
    EXPECT_TRUE(QFileInfo(s.assetFile(qwenAsset)).dir().exists()); // folders stay
    // A second pass finds nothing left to free and returns 0.
    EXPECT_EQ(runUntilDone(m.removeAll()), 0);
}

TEST_F(ModelStoreTest, TheLockHeldByAnotherProcessIsAwaitedWhileTheLoopRuns)
{
    QDir().mkpath(storeDir);
    QProcess holder;
    // flock holds the store's lock file in another process, prints once it has the lock, and keeps
    // it for 0.6 s.
    holder.start("flock", {storeDir + "/.lock", "-c", "echo locked; sleep 0.6"});
    ASSERT_TRUE(holder.waitForReadyRead(3000));
    ASSERT_EQ(holder.readAll().trimmed(), "locked");

    ModelStore s = store();
    // Polling every 10 ms means the release is noticed soon after the holder exits.
    s.setLockPollInterval(10ms);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // A 20 ms timer counts loop turns; it can only fire while the lock is awaited if waiting does
    // not block the thread.
    ticker.start(20);
    QElapsedTimer elapsed;
    elapsed.start();
    qint64 ranAt = -1;
    // serialized runs the body only once the lock is taken, and ranAt records when that happened.
    auto op = s.serialized([&]() -> QCoro::Task<void> {
        ranAt = elapsed.elapsed();
        co_return;
    });
    runUntilDone(std::move(op), 5000ms);
    EXPECT_GE(ranAt, 300); // the holder keeps the lock for 0.6 s after saying so
    EXPECT_GE(ticks, 10);  // the event loop kept running while the lock was awaited
    holder.waitForFinished(3000);
}

TEST_F(ModelStoreTest, OperationsOnOneFolderRunInOrderAndAFailureStopsOnlyItself)
{
    ModelStore first = store();
    // A path through .. that names the same folder; both spellings must share one queue.
    ModelStore second = store(storeDir + "/../models"); // the same folder, spelt differently
    std::vector<QString> order;
    // The first operation suspends for 30 ms mid-body and then throws, to show that the second
    // neither overtakes it nor is stopped by its failure.
    auto failing = first.serialized([&]() -> QCoro::Task<void> {
        order.push_back("first begins");
        Completion<void> later;
        QTimer::singleShot(30, [later]() mutable { later.complete(); });
        co_await later;
        order.push_back("first ends");
        throw ModelStoreError("boom");
    });
    auto next = second.serialized([&]() -> QCoro::Task<int> {
        order.push_back("second runs");
        co_return 7;
    });
    // The tasks are awaited one after the other: the first reports its own error, and the second
    // still yields its value.
    EXPECT_EQ(errorOf(std::move(failing)), "boom");
    EXPECT_EQ(runUntilDone(std::move(next)), 7);
    // The order shows the second operation did not start while the first was suspended.
    EXPECT_EQ(order, (std::vector<QString>{"first begins", "first ends", "second runs"}));
}

TEST_F(ModelStoreTest, EnsureDownloadsStoreLanesAndNeedsExternalOnesPresent)
{
    // Serves the required model's bytes at its path and a single question mark for anything else.
    server.setHandler([&](const RecordedRequest &r) {
        return ScriptedResponse::text(r.path == "/gemma-e4b.gguf" ? gemma : QByteArray("?"), 200, "application/octet-stream");
    });
    DownloaderOptions options;
    // Short retry waits keep any failed pass quick.
    options.retryBaseDelay = 2ms;
    auto downloader = std::make_shared<RuntimeDownloader>(options);
    const QString external = root.path() + "/mine/qwen.gguf";
    std::vector<QString> phases;
    // Records only the phase names; the last one shows the final step taken.
    DownloadProgress progress = [&](const QString &phase, qint64, qint64) { phases.push_back(phase); };

    // A lane at the store path is downloaded and then verified.
    auto c = config({localLane(kRequired, storeFile())});
    EXPECT_EQ(errorOf(store().ensure(downloader, progress, c)), QString());
    EXPECT_EQ(test::readAll(storeFile()), gemma);
    EXPECT_EQ(phases.back(), "Verifying gemma-e4b.gguf");

    c->lanes.push_back(localLane("qwen35-4b-Q6_K", external));
    // A lane at an external path is not downloaded, so ensure fails and names the missing file.
    EXPECT_EQ(errorOf(store().ensure(downloader, progress, c)), "External model missing: qwen.gguf");
    // Once a file exists at that path, ensure passes; only its presence is required.
    test::writePlain(external, "not checked");
    EXPECT_EQ(errorOf(store().ensure(downloader, progress, c)), QString());

    c->lanes.push_back(localLane("unknown-tag", external));
    // A lane whose tag is not in the catalogue makes ensure fail; the exact text is not fixed
    // here.
    EXPECT_NE(errorOf(store().ensure(downloader, progress, c)), QString());
}

} // namespace
} // namespace inkfold
