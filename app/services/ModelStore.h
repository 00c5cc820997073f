#pragma once
// The model folder: each catalogue model under its digest, records of model files that stay
// where the user put them, and markers of the build channels that use a model. The folder
// may be shared with another build, so every operation runs one at a time (a process-wide
// chain per folder) under an exclusive flock(2) on its ".lock" file, and every path it
// touches is refused when it is a symbolic link.

#include "app/support/Failure.h"
#include "app/services/AppConfig.h"
#include "app/services/RuntimeAsset.h"
#include "app/services/RuntimeDownloader.h"
#include "app/services/Storage.h"
#include "app/support/TaskChain.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace inkfold {

// A failure of the model store with its message ("Model storage contains a symbolic link.").
class ModelStoreError : public Failure
{
public:
    explicit ModelStoreError(QString message) : Failure(message), message(std::move(message)) {}
    QString message;
};

// One model that occupies space: its file plus its partial download.
struct ModelUsage
{
    RuntimeAsset asset;
    qint64 bytes = 0;
    bool shared = false; // another build channel uses it too
};

class ModelStore
{
public:
    ModelStore(ModelCatalogue catalogue, QString dir, QString channel = QStringLiteral("release"));
    // The store of this build: INKFOLD_MODEL_HOME, else "Inkfold/Models" in the platform's
    // application-support folder.
    static ModelStore release();
    static QString defaultDir();

    const ModelCatalogue &catalogue() const { return _catalogue; }
    const QString &dir() const { return _dir; }
    const QString &channel() const { return _channel; }

    // S/F, and S/.<channel>.
    QString assetFile(const RuntimeAsset &asset) const;
    QString markerFile(const RuntimeAsset &asset, const QString &channel) const;

    // Start-up: settles the required model's path (store, older location moved in, or an
    // external file recorded) and replaces config->lanes by the required lane.
    QCoro::Task<void> adopt(std::shared_ptr<AppConfig> config, Storage storage);
    // Downloads every lane's model that belongs in the store; an external model must exist.
    QCoro::Task<void> ensure(std::shared_ptr<RuntimeDownloader> downloader, DownloadProgress progress,
                             std::shared_ptr<AppConfig> config);
    // The catalogue models with at least one byte on disk, in catalogue order.
    QCoro::Task<std::vector<ModelUsage>> usage();
    // Removes this channel's models (not those another channel still marks); returns the
    // bytes freed.
    QCoro::Task<qint64> removeAll();

    // Runs op() after every operation queued on this folder in this process, under the lock.
    template<typename Factory>
    auto serialized(Factory op) -> std::invoke_result_t<Factory &>
    {
        return chainFor(_dir).enqueue([dir = _dir, pollInterval = _lockPollInterval, op = std::move(op)]() mutable {
            return locked(dir, pollInterval, std::move(op));
        });
    }

    // Creates the folder, refuses a linked folder or lock, and runs op() holding the lock.
    template<typename Factory>
    static auto locked(QString dir, std::chrono::milliseconds pollInterval, Factory op)
        -> std::invoke_result_t<Factory &>
    {
        const int fd = co_await acquireLock(dir, pollInterval);
        struct Release
        {
            int fd;
            ~Release() { releaseLock(fd); }
        } release{fd};
        co_return co_await op();
    }

    // Creates S and refuses S resolving elsewhere or any of the asset's files being a link.
    void assertNoLinks(const RuntimeAsset &asset) const;

    // How often a lock held by another process is tried again.
    void setLockPollInterval(std::chrono::milliseconds interval) { _lockPollInterval = interval; }

private:
    static TaskChain &chainFor(const QString &dir);
    static QCoro::Task<int> acquireLock(QString dir, std::chrono::milliseconds pollInterval);
    static void releaseLock(int fd);

    QCoro::Task<void> adoptNow(std::shared_ptr<AppConfig> config, Storage storage);
    QCoro::Task<void> ensureNow(std::shared_ptr<RuntimeDownloader> downloader, DownloadProgress progress,
                                std::shared_ptr<AppConfig> config);
    std::vector<ModelUsage> usageNow() const;
    qint64 removeAllNow() const;

    ModelCatalogue _catalogue;
    QString _dir;
    QString _channel;
    std::chrono::milliseconds _lockPollInterval{50};
};

} // namespace inkfold
