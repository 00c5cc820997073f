#include "app/services/AppConfig.h"
#include "app/services/Storage.h"
#include "app/support/Async.h"
#include "app/support/AtomicFile.h"
#include "app/support/Completion.h"
#include "tests/testkit/FileSizeLimit.h"
#include "tests/testkit/KillLoop.h"
#include "tests/testkit/TestFiles.h"
#include "tests/testkit/WatchedFifo.h"
#include "tests/testkit/QStringPrinting.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

using namespace inkfold;
using test::EnvGuard;
using test::readAll;
using test::tempFilesOf;
using test::writePlain;

namespace {

Json object(std::initializer_list<std::pair<const char *, Json>> members)
{
    Json out = Json::object();
    for (const auto &[key, value] : members)
        out[key] = value;
    return out;
}

// A task that holds the write chain until released.
QCoro::Task<void> waitFor(Completion<void> gate) { co_await gate; }

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// A non-empty folder where the file should be: every write of it fails at the rename, as on
// a disk that takes no new content; removing the folder lets writes succeed again.
void blockWrites(const QString &file)
{
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral("/inside")));
}

void unblockWrites(const QString &file) { ASSERT_TRUE(QDir(file).removeRecursively()); }

} // namespace

TEST(ExpandHome, ResolvesOnlyALeadingTildeOfTheUser)
{
    struct Case
    {
        std::optional<QString> home, userProfile;
        QString path, expected;
    };
    const QString h = QStringLiteral("/home/ann"), u = QStringLiteral("/users/bo");
    const std::vector<Case> cases = {
        {h, u, QStringLiteral("~"), h},
        {h, u, QStringLiteral("~/"), h},
        {h, u, QStringLiteral("~/models/a.gguf"), QStringLiteral("/home/ann/models/a.gguf")},
        {QStringLiteral("/home/ann/"), u, QStringLiteral("~/x"), QStringLiteral("/home/ann/x")},
        {std::nullopt, u, QStringLiteral("~/x"), QStringLiteral("/users/bo/x")},
        {std::nullopt, std::nullopt, QStringLiteral("~/x/y"), QStringLiteral("x/y")},
        {std::nullopt, std::nullopt, QStringLiteral("~"), QString()},
        {h, u, QStringLiteral("~ann/x"), QStringLiteral("~ann/x")},
        {h, u, QStringLiteral("a/~/b"), QStringLiteral("a/~/b")},
        {h, u, QStringLiteral("/abs/path"), QStringLiteral("/abs/path")},
        {h, u, QString(), QString()},
    };
    for (const Case &c : cases) {
        EnvGuard home("HOME", c.home), profile("USERPROFILE", c.userProfile);
        EXPECT_EQ(expandHome(c.path), c.expected) << qPrintable(c.path) << " HOME=" << qPrintable(c.home.value_or("<unset>"));
    }
}

TEST(Storage, OpensTheFolderFromInkfoldHomeAndCreatesIt)
{
    QTemporaryDir tmp;
    const QString home = tmp.filePath(QStringLiteral("a/b/inkfold"));
    EnvGuard env("INKFOLD_HOME", home);
    Storage storage = runUntilDone(Storage::open());
    EXPECT_EQ(storage.dir(), home);
    EXPECT_TRUE(QFileInfo(home).isDir());
    EXPECT_EQ(storage.preferencesFile(), home + QStringLiteral("/preferences.json"));
    EXPECT_EQ(storage.configFile(), home + QStringLiteral("/config.json"));
    // An existing folder is fine.
    EXPECT_EQ(runUntilDone(Storage::open()).dir(), home);
}

TEST(Storage, WithoutInkfoldHomeUsesThePlatformDataFolder)
{
    QTemporaryDir tmp;
    EnvGuard env("INKFOLD_HOME", std::nullopt);
    EnvGuard xdg("XDG_DATA_HOME", tmp.path());
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    ASSERT_TRUE(expected.startsWith(tmp.path()));
    EXPECT_EQ(runUntilDone(Storage::open()).dir(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
}

TEST(Storage, TheFolderPathIsTheFolderOpenTakesAndIsNotCreatedByAsking)
{
    QTemporaryDir tmp;
    const QString home = tmp.filePath(QStringLiteral("not/yet"));
    {
        EnvGuard env("INKFOLD_HOME", home);
        EXPECT_EQ(Storage::folderPath(), home);
        EXPECT_FALSE(QFileInfo::exists(home));
        EXPECT_EQ(runUntilDone(Storage::open()).dir(), Storage::folderPath());
    }
    // Set but empty counts as unset.
    EnvGuard empty("INKFOLD_HOME", QString());
    EnvGuard xdg("XDG_DATA_HOME", tmp.path());
    EXPECT_EQ(Storage::folderPath(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

TEST(Storage, AFolderThatCannotBeCreatedFailsTheOpen)
{
    QTemporaryDir tmp;
    writePlain(tmp.filePath(QStringLiteral("file")), "x");
    EnvGuard env("INKFOLD_HOME", tmp.filePath(QStringLiteral("file/inside")));
    EXPECT_THROW(runUntilDone(Storage::open()), StorageError);
}

TEST(Storage, MissingPreferencesReadAsEmptyAndCreateNothing)
{
    QTemporaryDir tmp;
    Storage storage = Storage::at(tmp.path());
    EXPECT_EQ(runUntilDone(storage.readPrefs()), Json::object());
    EXPECT_TRUE(entries(tmp.path()).isEmpty());
}

TEST(Storage, PreferencesRoundTripWithKeyOrderAndTypes)
{
    QTemporaryDir tmp;
    Storage storage = Storage::at(tmp.path());
    const Json prefs = object({{"uiLanguage", "ko"}, {"alwaysOnTop", true}, {"output.languages", Json::array({"en", "ko"})},
                               {"n", 3}, {"x", 2.5}, {"text", "한국어 \u2028"}});
    runUntilDone(storage.writePrefs(prefs));
    EXPECT_EQ(readAll(storage.preferencesFile()), dumpIndented(prefs));
    EXPECT_EQ(dumpCompact(runUntilDone(storage.readPrefs())), dumpCompact(prefs));
    EXPECT_EQ(tempFilesOf(storage.preferencesFile()), QStringList());
}

TEST(Storage, DamagedPreferencesAreMovedAsideAndReadAsEmpty)
{
    const std::vector<std::pair<const char *, QByteArray>> cases = {
        {"empty array", "[]"},
        {"null", "null"},
        {"truncated object", "{\"uiLanguage\": \"ko\""},
        {"empty file", ""},
        {"string", "\"prefs\""},
        {"number", "42"},
        {"invalid UTF-8 outside strings", "\xff{}"},
        {"invalid UTF-8 inside a string", "{\"a\": \"\xc3\x28\"}"},
        // The JSON reader would stop at the NUL and take the object before it.
        {"an object, a NUL byte and more", QByteArray("{\"uiLanguage\":\"ko\"}\0<junk>", 26)},
        {"an object, a NUL byte and invalid UTF-8", QByteArray("{\"uiLanguage\":\"ko\"}\0\xff\xfe", 22)},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        QTemporaryDir tmp;
        Storage storage = Storage::at(tmp.path());
        writePlain(storage.preferencesFile(), bytes);
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        EXPECT_EQ(runUntilDone(storage.readPrefs()), Json::object());
        const qint64 after = QDateTime::currentMSecsSinceEpoch();

        const QStringList names = entries(tmp.path());
        ASSERT_EQ(names.size(), 1) << qPrintable(names.join(','));
        ASSERT_TRUE(names[0].startsWith(QStringLiteral("preferences.json.damaged-"))) << qPrintable(names[0]);
        bool ok = false;
        const qint64 ms = names[0].mid(int(qstrlen("preferences.json.damaged-"))).toLongLong(&ok);
        EXPECT_TRUE(ok && ms >= before && ms <= after) << ms;
        EXPECT_EQ(readAll(tmp.filePath(names[0])), bytes);

        // The next write starts a fresh file.
        runUntilDone(storage.writePrefs(object({{"theme_mode", "dark"}})));
        EXPECT_EQ(runUntilDone(storage.readPrefs()), object({{"theme_mode", "dark"}}));
    }
}

// A FIFO named preferences.json is damaged like any file that holds no preferences: it is
// moved aside without ever being opened for reading (which would wait for a writer for good).
TEST(Storage, SpecialPreferencesAreMovedAsideWithoutBlocking)
{
    QTemporaryDir tmp;
    Storage storage = Storage::at(tmp.path());
    test::WatchedFifo fifo(storage.preferencesFile());
    EXPECT_EQ(runUntilDone(storage.readPrefs()), Json::object());
    EXPECT_FALSE(fifo.blockedAReader());
    const QStringList names = entries(tmp.path());
    ASSERT_EQ(names.size(), 1) << qPrintable(names.join(','));
    EXPECT_TRUE(names[0].startsWith(QStringLiteral("preferences.json.damaged-"))) << qPrintable(names[0]);
    runUntilDone(storage.writePrefs(object({{"theme_mode", "dark"}})));
    EXPECT_EQ(runUntilDone(storage.readPrefs()), object({{"theme_mode", "dark"}}));
}

TEST(Storage, UnreadablePreferencesAreAnErrorAndStayInPlace)
{
    QTemporaryDir tmp;
    Storage storage = Storage::at(tmp.path());
    ASSERT_TRUE(QDir().mkpath(storage.preferencesFile()));
    EXPECT_THROW(runUntilDone(storage.readPrefs()), StorageError);
    EXPECT_EQ(entries(tmp.path()), QStringList{QStringLiteral("preferences.json")});
}

TEST(Storage, WritesRunInOrderOneAtATimeWithTheMapAsItWasQueued)
{
    QTemporaryDir tmp;
    Storage storage = Storage::at(tmp.path());
    Completion<void> gate;
    auto blocker = storage.serialized([gate] { return waitFor(gate); });

    Json prefs = object({{"v", 1}});
    auto first = storage.writePrefs(prefs);
    prefs["v"] = 99; // must not reach the queued write
    QByteArray seenBetween;
    bool tmpBetween = true;
    auto probe = storage.serialized([&]() -> QCoro::Task<void> {
        seenBetween = readAll(storage.preferencesFile());
        tmpBetween = !tempFilesOf(storage.preferencesFile()).isEmpty();
        co_return;
    });
    auto second = storage.writePrefs(object({{"v", 2}}));
    EXPECT_FALSE(QFileInfo::exists(storage.preferencesFile())); // nothing ran yet

    gate.complete();
    runUntilDone(std::move(second));
    runUntilDone(std::move(first));
    runUntilDone(std::move(probe));
    runUntilDone(std::move(blocker));
    EXPECT_EQ(seenBetween, dumpIndented(object({{"v", 1}})));
    EXPECT_FALSE(tmpBetween);
    EXPECT_EQ(readAll(storage.preferencesFile()), dumpIndented(object({{"v", 2}})));
}

TEST(Storage, AFailedTaskFailsOnlyItsOwnCaller)
{
    QTemporaryDir tmp;
    Storage storage = Storage::at(tmp.path());
    auto failing = storage.serialized([]() -> QCoro::Task<int> {
        throw std::runtime_error("boom");
        co_return 0;
    });
    auto next = storage.serialized([]() -> QCoro::Task<int> { co_return 7; });
    EXPECT_THROW(runUntilDone(std::move(failing)), std::runtime_error);
    EXPECT_EQ(runUntilDone(std::move(next)), 7);
    runUntilDone(storage.pendingWrites());
}

// A write whose temporary file cannot be written (the disk is full) fails alone: the file
// keeps its content, and the write queued after it still runs and succeeds.
TEST(Storage, AWriteThatCannotBeDoneFailsAlone)
{
    QTemporaryDir tmp;
    Storage storage = Storage::at(tmp.path());
    runUntilDone(storage.writePrefs(object({{"v", "old"}})));

    std::optional<QCoro::Task<void>> failing;
    {
        // The chain is idle: the write runs inside the call.
        test::FileSizeLimit full(0);
        failing.emplace(storage.writePrefs(object({{"v", "new"}})));
    }
    auto config = storage.saveConfig(AppConfig::defaults(tmp.path()));
    try {
        runUntilDone(std::move(*failing));
        ADD_FAILURE() << "the write succeeded";
    } catch (const FileWriteError &e) {
        EXPECT_EQ(e.code(), EFBIG);
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(atomicTempPrefix(storage.preferencesFile()))) << e.what();
    }
    EXPECT_NO_THROW(runUntilDone(std::move(config)));
    EXPECT_EQ(readAll(storage.preferencesFile()), dumpIndented(object({{"v", "old"}})));
    EXPECT_TRUE(QFileInfo(storage.configFile()).isFile());
    EXPECT_EQ(tempFilesOf(storage.preferencesFile()), QStringList());
}

TEST(Storage, PendingWritesRetriesAFailedWriteOnceBeforeFailing)
{
    QTemporaryDir tmp;
    Storage storage = Storage::at(tmp.path());
    blockWrites(storage.preferencesFile());
    EXPECT_THROW(runUntilDone(storage.writePrefs(object({{"v", 1}}))), FileWriteError);
    // A later write of another file does not hide the lost preferences.
    runUntilDone(storage.saveConfig(AppConfig::defaults(tmp.path())));

    // Still failing: the wait reports it.
    EXPECT_THROW(runUntilDone(storage.pendingWrites()), FileWriteError);
    // The disk recovered: the wait writes the lost content and succeeds.
    unblockWrites(storage.preferencesFile());
    EXPECT_NO_THROW(runUntilDone(storage.pendingWrites()));
    EXPECT_EQ(readAll(storage.preferencesFile()), dumpIndented(object({{"v", 1}})));
    // Nothing is left to retry.
    blockWrites(storage.preferencesFile());
    EXPECT_NO_THROW(runUntilDone(storage.pendingWrites()));
}

TEST(Storage, ALaterSuccessfulWriteOfTheSameFileClearsAFailure)
{
    QTemporaryDir tmp;
    Storage storage = Storage::at(tmp.path());
    blockWrites(storage.preferencesFile());
    EXPECT_THROW(runUntilDone(storage.writePrefs(object({{"v", 1}}))), FileWriteError);
    unblockWrites(storage.preferencesFile());
    runUntilDone(storage.writePrefs(object({{"v", 2}})));

    // The newer content stays: the old failed one is not written again.
    EXPECT_NO_THROW(runUntilDone(storage.pendingWrites()));
    EXPECT_EQ(readAll(storage.preferencesFile()), dumpIndented(object({{"v", 2}})));
}

TEST(Storage, ARetryNeverOverwritesAWriteQueuedAfterIt)
{
    QTemporaryDir tmp;
    Storage storage = Storage::at(tmp.path());
    blockWrites(storage.preferencesFile());
    EXPECT_THROW(runUntilDone(storage.writePrefs(object({{"v", 1}}))), FileWriteError);
    unblockWrites(storage.preferencesFile());

    Completion<void> gate;
    auto blocker = storage.serialized([gate] { return waitFor(gate); });
    auto wait = storage.pendingWrites();        // waits behind the blocker
    auto newer = storage.writePrefs(object({{"v", 2}}));
    gate.complete();
    runUntilDone(std::move(wait));
    runUntilDone(std::move(newer));
    runUntilDone(std::move(blocker));
    EXPECT_EQ(readAll(storage.preferencesFile()), dumpIndented(object({{"v", 2}})));
}

// Quit waits with the chain idle, so each retry runs inside the call that queues it, and a
// successful one forgets its file while the files are still being gone through.
TEST(Storage, PendingWritesRetriesEveryFailedFileWhenTheChainIsIdle)
{
    QTemporaryDir tmp;
    Storage storage = Storage::at(tmp.path());
    const QString other = tmp.filePath(QStringLiteral("other.json"));
    const QStringList files = {storage.configFile(), other, storage.preferencesFile()};
    for (const QString &file : files) {
        blockWrites(file);
        EXPECT_THROW(runUntilDone(storage.writeJson(file, object({{"file", toStd(file)}}))), FileWriteError);
    }
    for (const QString &file : files)
        unblockWrites(file);

    EXPECT_NO_THROW(runUntilDone(storage.pendingWrites()));
    for (const QString &file : files)
        EXPECT_EQ(readAll(file), dumpIndented(object({{"file", toStd(file)}}))) << qPrintable(file);
    // All written: a second wait has nothing to retry.
    for (const QString &file : files)
        blockWrites(file);
    EXPECT_NO_THROW(runUntilDone(storage.pendingWrites()));
}

// A writer can withdraw its own failed write (a dialog the user left after its Save
// failed): the wait then retries what another writer last failed to write, or nothing.
TEST(Storage, AWithdrawnFailedWriteIsNotRetried)
{
    const QString settings = QStringLiteral("settings");
    const Json sessionPrefs = object({{"theme_mode", "dark"}});
    const Json dialogPrefs = object({{"theme_mode", "dark"}, {"updates.enabled", false}});
    const struct
    {
        const char *name;
        std::function<void(Storage &)> fail; // queued while the file cannot be written
        std::optional<Json> retried;        // what the wait writes afterwards, if anything
    } cases[] = {
        {"the writer's only failed write",
         [&](Storage &s) { EXPECT_THROW(runUntilDone(s.writePrefs(dialogPrefs, settings)), FileWriteError); },
         std::nullopt},
        {"it had replaced another writer's",
         [&](Storage &s) {
             EXPECT_THROW(runUntilDone(s.writePrefs(sessionPrefs)), FileWriteError);
             EXPECT_THROW(runUntilDone(s.writePrefs(dialogPrefs, settings)), FileWriteError);
         },
         sessionPrefs},
        {"another writer failed after it",
         [&](Storage &s) {
             EXPECT_THROW(runUntilDone(s.writePrefs(dialogPrefs, settings)), FileWriteError);
             EXPECT_THROW(runUntilDone(s.writePrefs(sessionPrefs)), FileWriteError);
         },
         sessionPrefs},
        {"the writer failed twice",
         [&](Storage &s) {
             EXPECT_THROW(runUntilDone(s.writePrefs(object({{"v", 1}}), settings)), FileWriteError);
             EXPECT_THROW(runUntilDone(s.writePrefs(dialogPrefs, settings)), FileWriteError);
         },
         std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        Storage storage = Storage::at(tmp.path());
        blockWrites(storage.preferencesFile());
        c.fail(storage);
        storage.withdrawFailedWrite(storage.preferencesFile(), settings);
        storage.withdrawFailedWrite(storage.configFile(), settings); // nothing of it: no effect
        unblockWrites(storage.preferencesFile());
        EXPECT_NO_THROW(runUntilDone(storage.pendingWrites()));
        if (c.retried)
            EXPECT_EQ(readAll(storage.preferencesFile()), dumpIndented(*c.retried));
        else
            EXPECT_FALSE(QFileInfo::exists(storage.preferencesFile()));
    }
    // Not withdrawn, the writer's failed write is what the wait writes.
    QTemporaryDir tmp;
    Storage storage = Storage::at(tmp.path());
    blockWrites(storage.configFile());
    EXPECT_THROW(runUntilDone(storage.writeJson(storage.configFile(), dialogPrefs, settings)), FileWriteError);
    storage.withdrawFailedWrite(storage.configFile(), QString());
    unblockWrites(storage.configFile());
    EXPECT_NO_THROW(runUntilDone(storage.pendingWrites()));
    EXPECT_EQ(readAll(storage.configFile()), dumpIndented(dialogPrefs));
}

// A writer killed at random points mid-write leaves the file whole: byte-equal to one of
// the documents it was writing, and parseable. Small documents, so that a write's time
// is mostly the file work rather than the encoding.
class KilledStorageWriter : public ::testing::Test
{
protected:
    void killRepeatedly(const QString &target, const std::vector<QByteArray> &texts,
                        const std::function<QCoro::Task<void>(int)> &write)
    {
        const auto result = test::killWriterRepeatedly(
            6, target,
            [&] { writePlain(target, texts[0]); },
            [&](int i) { runUntilDone(write(1 + i % 2)); },
            [&] {
                const QByteArray found = readAll(target);
                EXPECT_NE(std::find(texts.begin(), texts.end(), found), texts.end()) << found.left(60).constData();
            });
        // The kills must land inside writes for this test to mean anything.
        // How many kills land inside a write depends on the machine's speed; at least one must.
        EXPECT_GE(result.killedMidWrite, 1) << result.rounds << " rounds";
    }

    QTemporaryDir tmp;
    Storage storage = Storage::at(tmp.path());
};

TEST_F(KilledStorageWriter, LeavesPreferencesWhole)
{
    std::vector<Json> prefs;
    std::vector<QByteArray> texts;
    for (int n = 0; n < 3; ++n) {
        prefs.push_back(object({{"n", n}, {"fill", std::string(1 << 12, char('a' + n))}}));
        texts.push_back(dumpIndented(prefs.back()));
    }
    killRepeatedly(storage.preferencesFile(), texts,
                   [&](int n) { return storage.writePrefs(prefs[std::size_t(n)]); });
    EXPECT_EQ(runUntilDone(storage.readPrefs()).at("fill").get<std::string>().size(), 1u << 12);
}

TEST_F(KilledStorageWriter, LeavesTheConfigurationWhole)
{
    std::vector<AppConfig> configs;
    std::vector<QByteArray> texts;
    for (int n = 0; n < 3; ++n) {
        AppConfig config = AppConfig::defaults(tmp.path());
        config.machineId = QStringLiteral("machine-%1").arg(n);
        for (int i = 0; i < 20; ++i)
            config.excludedApps.append(QStringLiteral("com.example.app%1.%2").arg(n).arg(i));
        configs.push_back(config);
        texts.push_back(dumpIndented(config.toJson()));
    }
    killRepeatedly(storage.configFile(), texts,
                   [&](int n) { return storage.saveConfig(configs[std::size_t(n)]); });
    EXPECT_EQ(runUntilDone(storage.loadConfig()).excludedApps.size(),
              AppConfig::defaults(tmp.path()).excludedApps.size() + 20);
}
