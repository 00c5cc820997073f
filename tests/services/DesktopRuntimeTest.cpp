#include "app/services/DesktopRuntime.h"

#include "app/services/ServerCommandLine.h"
#include "app/support/Async.h"
#include "tests/fakes/StandInServer.h"
#include "tests/fakes/TestHttpServer.h"
#include "tests/testkit/TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace inkfold {
namespace {

using namespace std::chrono_literals;

const QString kRequired = QStringLiteral("gemma4-e4b-QAT-q4_0");

LaneConfig lane(const QString &tag, const QString &path)
{
    LaneOptions options;
    options.modelPath = path;
    options.port = 58940;
    return LaneConfig(tag, options);
}

class DesktopRuntimeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        server.setHandler([&](const RecordedRequest &) {
            return ScriptedResponse::text(model, 200, "application/octet-stream");
        });
        const QString digest = QString::fromLatin1(QCryptographicHash::hash(model, QCryptographicHash::Sha256).toHex());
        catalogue = {{kRequired, {QStringLiteral("gemma.gguf"), server.url("/gemma.gguf").toString(), digest, model.size()}},
                     {QStringLiteral("qwen35-4b-Q6_K"), {QStringLiteral("qwen.gguf"), server.url("/qwen.gguf").toString(), digest, 7000}}};
        config = std::make_shared<AppConfig>(AppConfig::defaults(root.path() + "/app"));
        test::writePlain(serverProgram, "#!/bin/sh\n");
        config->llamaServer = serverProgram;
    }

    DesktopRuntime runtime() const
    {
        return DesktopRuntime(ModelStore(catalogue, root.path() + "/models"), Storage::at(root.path() + "/app"), config);
    }
    QString storeFile() const { return ModelStore(catalogue, root.path() + "/models").assetFile(catalogue[0].second); }

    QTemporaryDir root;
    TestHttpServer server;
    const QByteArray model = QByteArray(5000, 'm');
    ModelCatalogue catalogue;
    std::shared_ptr<AppConfig> config;
    QString serverProgram = root.path() + "/bin/llama-server";
};

TEST_F(DesktopRuntimeTest, AModelOneByteShortNeedsSetupAndCountsInFull)
{
    const QString path = root.path() + "/mine/gemma.gguf";
    test::writePlain(path, model.left(model.size() - 1));
    config->lanes = {lane(kRequired, path)};
    EXPECT_TRUE(runUntilDone(runtime().needsSetup()));
    EXPECT_EQ(runUntilDone(runtime().downloadSize()), (DownloadSize{5000, 0}));

    test::writePlain(path, model);
    EXPECT_FALSE(runUntilDone(runtime().needsSetup()));
    EXPECT_EQ(runUntilDone(runtime().downloadSize()), (DownloadSize{0, 0}));

    // A tag outside the catalogue fails the check; its size counts as the required model's.
    config->lanes = {lane(kRequired, path), lane("mystery", "")};
    EXPECT_THROW(runUntilDone(runtime().needsSetup()), RuntimeInstallError);
    EXPECT_EQ(runUntilDone(runtime().downloadSize()), (DownloadSize{5000, 0}));
}

// What to do, where the program was looked for, and where config.json is: with "bundled"
// PATH is searched, so installing there is enough; a configured path is the only place.
QString missingServerText(const QString &where, const QString &appDir)
{
    const QString todo =
        where.startsWith("No llama-server on PATH")
            ? "Install llama-server in a folder on PATH, or set llama_server in config.json to its full path.\n"
            : "Install llama-server at the path below, or change llama_server in config.json to its full path.\n";
    return todo + where + "\nconfig.json: " + appDir + "/config.json";
}

TEST_F(DesktopRuntimeTest, AMissingServerProgramNeedsSetupAndStopsTheInstallBeforeAnyDownload)
{
    // No llama-server on PATH: "bundled" is found nowhere.
    const QString pathFolder = root.path() + "/path";
    QDir().mkpath(pathFolder);
    test::EnvGuard path("PATH", pathFolder);
    struct Case
    {
        QString llamaServer;
        QString where;
        std::function<QString()> install; // puts the program where it is looked for
    };
    const QString configured = root.path() + "/nowhere/llama-server";
    const Case cases[] = {
        {"bundled", "No llama-server on PATH or at " + bundledServerPath(),
         [&] { return test::installServerProgram(pathFolder); }},
        {configured, "Not found: " + configured,
         [&] {
             test::writePlain(configured, "#!/bin/sh\n");
             return configured;
         }},
        {root.path() + "/folder", "Not found: " + root.path() + "/folder",
         [&] { return QString(); }},
    };
    QDir().mkpath(root.path() + "/folder");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.llamaServer.toStdString());
        QFile::remove(storeFile());
        QFile::remove(pathFolder + "/llama-server");
        config->llamaServer = c.llamaServer;
        // An unknown tag would fail the lane check: the missing program answers first.
        config->lanes = {lane("mystery", "")};
        EXPECT_FALSE(runtime().serverExists());
        EXPECT_TRUE(runUntilDone(runtime().needsSetup()));
        EXPECT_EQ(runtime().missingServerText(), missingServerText(c.where, root.path() + "/app"));

        // Nothing is downloaded while the program is missing.
        config->lanes = {lane(kRequired, storeFile())};
        const int requests = server.requestCount();
        DownloaderOptions options;
        options.retryBaseDelay = 2ms;
        try {
            runUntilDone(runtime().install(std::make_shared<RuntimeDownloader>(options), {}));
            ADD_FAILURE() << "install succeeded";
        } catch (const ServerProgramMissing &missing) {
            // The screens word it in the UI language from its parts.
            EXPECT_EQ(missing.text(), missingServerText(c.where, root.path() + "/app"));
            EXPECT_EQ(missing.searchedPath, c.llamaServer == "bundled");
            EXPECT_EQ(missing.program, resolveServerExecutable(c.llamaServer));
            EXPECT_EQ(missing.configFile, root.path() + "/app/config.json");
        } catch (...) {
            ADD_FAILURE() << failureText(std::current_exception()).toStdString();
        }
        EXPECT_EQ(server.requestCount(), requests);
        EXPECT_FALSE(QFile::exists(storeFile()));
        EXPECT_FALSE(QFile::exists(storeFile() + ".partial"));

        // Once it is there, the next install finds it and downloads.
        const QString program = c.install();
        if (program.isEmpty())
            continue;
        EXPECT_TRUE(runtime().serverExists());
        EXPECT_EQ(resolveServerExecutable(c.llamaServer), program);
        EXPECT_NO_THROW(runUntilDone(runtime().install(std::make_shared<RuntimeDownloader>(options), {})));
        EXPECT_EQ(test::readAll(storeFile()), model);
        EXPECT_EQ(server.requestCount(), requests + 1);
    }
}

TEST_F(DesktopRuntimeTest, AnInstallTakesTheServerPathThatConfigJsonHoldsNow)
{
    const Storage storage = Storage::at(root.path() + "/app");
    config->lanes = {lane(kRequired, storeFile())};
    const QString missing = root.path() + "/nowhere/llama-server";
    config->llamaServer = missing;
    EXPECT_FALSE(runtime().serverExists());

    // A broken file: its error shows, and nothing is downloaded.
    test::writePlain(storage.configFile(), "{\"lanes\": [");
    EXPECT_THROW(runUntilDone(runtime().install(std::make_shared<RuntimeDownloader>(), {})), Failure);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(config->llamaServer, missing);

    // The user sets the path while the setup waits: the next install uses it, and only that
    // key is taken from the file.
    AppConfig stored = *config;
    stored.llamaServer = serverProgram;
    stored.ctx = 8192;
    runUntilDone(Storage(storage).saveConfig(stored));
    EXPECT_NO_THROW(runUntilDone(runtime().install(std::make_shared<RuntimeDownloader>(), {})));
    EXPECT_EQ(config->llamaServer, serverProgram);
    EXPECT_EQ(config->ctx, 4096);
    EXPECT_EQ(test::readAll(storeFile()), model);
}

TEST_F(DesktopRuntimeTest, AProgramThatGoesDuringTheDownloadFailsTheInstallAfterTheModels)
{
    // Where a server is there at the start, the models come first and the program is
    // required again at the end.
    config->lanes = {lane(kRequired, storeFile())};
    bool removed = false;
    try {
        runUntilDone(runtime().install(std::make_shared<RuntimeDownloader>(),
                                       [&](const QString &phase, qint64, qint64) {
                                           if (!removed && phase.startsWith("Downloading"))
                                               removed = QFile::remove(serverProgram);
                                       }));
        ADD_FAILURE() << "install succeeded";
    } catch (...) {
        EXPECT_EQ(failureText(std::current_exception()),
                  missingServerText("Not found: " + serverProgram, root.path() + "/app"));
    }
    EXPECT_TRUE(removed);
    EXPECT_EQ(test::readAll(storeFile()), model); // the models were installed first
}

} // namespace
} // namespace inkfold
