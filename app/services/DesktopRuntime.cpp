#include "app/services/DesktopRuntime.h"

#include "app/services/ServerCommandLine.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace inkfold {

namespace {

const QString kFallbackTag = QStringLiteral("gemma4-e4b-QAT-q4_0");

// The length of a file, or -1 when there is none.
qint64 fileLength(const QString &path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return qint64(st.st_size);
}

QString modelPathOf(const LaneConfig &lane)
{
    const LlamaServerSpec *local = lane.llamaServer();
    return local ? local->modelPath : QString();
}

} // namespace

DesktopRuntime::DesktopRuntime(ModelStore store, Storage storage, std::shared_ptr<AppConfig> config)
    : _store(std::move(store)), _storage(std::move(storage)), _config(std::move(config))
{
}

bool DesktopRuntime::serverExists() const
{
    return QFileInfo(searchServerExecutable(_config->llamaServer)).isFile();
}

ServerProgramMissing::ServerProgramMissing(QString program, bool searchedPath, QString configFile)
    : RuntimeInstallError(notice(program, searchedPath, configFile)), program(std::move(program)),
      searchedPath(searchedPath), configFile(std::move(configFile))
{
}

// "bundled" is found on PATH too, so nothing needs editing for a program there; a path set
// in config.json is looked at alone.
QString ServerProgramMissing::notice(const QString &program, bool searchedPath, const QString &configFile)
{
    const QString todo =
        searchedPath
            ? QStringLiteral("Install llama-server in a folder on PATH, or set llama_server in config.json to its full path.")
            : QStringLiteral("Install llama-server at the path below, or change llama_server in config.json to its full path.");
    const QString where = searchedPath ? QStringLiteral("No llama-server on PATH or at ") + program
                                       : QStringLiteral("Not found: ") + program;
    return todo + QLatin1Char('\n') + where + QStringLiteral("\nconfig.json: ") + configFile;
}

ServerProgramMissing DesktopRuntime::missingServer() const
{
    return ServerProgramMissing(resolveServerExecutable(_config->llamaServer),
                                _config->llamaServer == QLatin1String("bundled"), _storage.configFile());
}

QString DesktopRuntime::missingServerText() const { return missingServer().text(); }

bool DesktopRuntime::laneModelPresent(const LaneConfig &lane) const
{
    const RuntimeAsset *entry = catalogueEntry(_store.catalogue(), lane.modelTag());
    if (!entry)
        throw RuntimeInstallError(QStringLiteral("Unknown model: ") + lane.modelTag());
    return fileLength(modelPathOf(lane)) == entry->bytes;
}

QCoro::Task<bool> DesktopRuntime::needsSetup() const
{
    if (!serverExists())
        co_return true;
    // Every lane is checked, so that an unknown tag fails the check even after a missing file.
    bool missing = false;
    for (const LaneConfig &lane : _config->lanes)
        missing = !laneModelPresent(lane) || missing;
    co_return missing;
}

QCoro::Task<DownloadSize> DesktopRuntime::downloadSize() const
{
    DownloadSize size;
    for (const LaneConfig &lane : _config->lanes) {
        const RuntimeAsset *entry = catalogueEntry(_store.catalogue(), lane.modelTag());
        if (!entry)
            entry = catalogueEntry(_store.catalogue(), kFallbackTag);
        if (entry && fileLength(modelPathOf(lane)) != entry->bytes)
            size.modelBytes += entry->bytes;
    }
    co_return size;
}

QCoro::Task<void> DesktopRuntime::install(std::shared_ptr<RuntimeDownloader> downloader, DownloadProgress progress)
{
    DesktopRuntime self = *this;
    // The notice offers a path in config.json: a path set there while the
    // setup waited counts, as it would at the next start. Nothing else of the file is taken.
    if (QFileInfo::exists(self._storage.configFile())) {
        const AppConfig stored = co_await self._storage.loadConfig();
        self._config->llamaServer = serverSettingForRun(stored.llamaServer);
    }
    // Gigabytes of models are no use without the program that runs them.
    if (!self.serverExists())
        throw self.missingServer();
    co_await self._store.ensure(downloader, progress, self._config);
    if (!self.serverExists())
        throw self.missingServer();
}

} // namespace inkfold
