#pragma once
// Whether the local inference runtime is complete (the server program and every lane's
// model file with its catalogue size), how much is missing, and the installation.

#include "app/support/Failure.h"
#include "app/services/AppConfig.h"
#include "app/services/ModelStore.h"
#include "app/services/RuntimeDownloader.h"
#include "app/services/Storage.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace inkfold {

// An installation that cannot finish: the server program is missing.
class RuntimeInstallError : public Failure
{
public:
    explicit RuntimeInstallError(QString message) : Failure(message), message(std::move(message)) {}
    QString message;
};

// The server program is missing: the path looked at (for "bundled", after the folders of
// PATH), and where config.json is. Its text is the English notice; screens show it in the UI
// language from these fields.
class ServerProgramMissing : public RuntimeInstallError
{
public:
    ServerProgramMissing(QString program, bool searchedPath, QString configFile);
    // The English notice and its two lines: what to do, where it was looked for, config.json.
    static QString notice(const QString &program, bool searchedPath, const QString &configFile);

    QString program;
    bool searchedPath;
    QString configFile;
};

struct DownloadSize
{
    qint64 modelBytes = 0;
    qint64 runtimeBytes = 0; // the server program is never downloaded
    bool operator==(const DownloadSize &) const = default;
};

class DesktopRuntime
{
public:
    DesktopRuntime(ModelStore store, Storage storage, std::shared_ptr<AppConfig> config);

    const ModelStore &store() const { return _store; }
    const Storage &storage() const { return _storage; }

    // True when the server program is missing or a lane's model file is missing or has
    // another size than its catalogue entry. A lane whose tag is not in the catalogue
    // fails the check.
    QCoro::Task<bool> needsSetup() const;
    // Whether the server program is there; "bundled" is searched for again on PATH, and
    // what this finds is what the run's servers start.
    bool serverExists() const;
    // What the setup says while the server program is missing: the install text, where
    // the program was looked for, and the path of config.json.
    QString missingServerText() const;
    // The same notice as a failure, with its parts.
    ServerProgramMissing missingServer() const;
    // The lane's model file exists with the catalogue size of its tag; throws for an
    // unknown tag.
    bool laneModelPresent(const LaneConfig &lane) const;
    // The catalogue sizes of the lanes' missing or wrong-sized model files.
    QCoro::Task<DownloadSize> downloadSize() const;
    // Takes "llama_server" from config.json again when the file is there (the notice asks
    // the user to set it), requires the server program, installs the models, then
    // requires the program again: nothing is downloaded while it is missing.
    QCoro::Task<void> install(std::shared_ptr<RuntimeDownloader> downloader, DownloadProgress progress);

private:
    ModelStore _store;
    Storage _storage;
    std::shared_ptr<AppConfig> _config;
};

} // namespace inkfold
