#include "app/services/DesktopRuntime.h"

#include "app/support/Async.h"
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

TEST_F(DesktopRuntimeTest, AMissingServerProgramNeedsSetupAndFailsTheInstallAfterTheModels)
{
    struct Case {
        QString llamaServer;
        QString error;
    };
    const Case cases[] = {
        {"bundled", "Bundled llama-server is missing; reinstall Inkfold."},
        {root.path() + "/nowhere/llama-server", "Install llama-server and set its executable path in config.json."},
    };
    for (const Case &c : cases) {
        QFile::remove(storeFile());
        config->llamaServer = c.llamaServer;
        // An unknown tag would fail the lane check: the missing program answers first.
        config->lanes = {lane("mystery", "")};
        EXPECT_FALSE(runtime().serverExists());
        EXPECT_TRUE(runUntilDone(runtime().needsSetup()));

        config->lanes = {lane(kRequired, storeFile())};
        DownloaderOptions options;
        options.retryBaseDelay = 2ms;
        auto downloader = std::make_shared<RuntimeDownloader>(options);
        try {
            runUntilDone(runtime().install(downloader, {}));
            ADD_FAILURE() << "install succeeded";
        } catch (...) {
            EXPECT_EQ(failureText(std::current_exception()), c.error);
        }
        EXPECT_TRUE(QFile::exists(storeFile())); // the models were installed first
    }
    config->llamaServer = serverProgram;
    EXPECT_NO_THROW(runUntilDone(runtime().install(std::make_shared<RuntimeDownloader>(), {})));
}

} // namespace
} // namespace inkfold
