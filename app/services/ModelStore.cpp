/*
 * Keeps model files in a folder with one subfolder per SHA-256, and adopts, downloads, measures
 * and removes them there. Each public operation (adopt, ensure, usage, removeAll) hands its *Now
 * body, run on a copy of the store, to serialized. chainFor keeps one TaskChain per normalised
 * folder for the whole process, and acquireLock/releaseLock take and drop a file lock on the
 * folder. Before any model's files are touched, assertNoLinks refuses symbolic links inside the
 * store. Adoption finds a model already on disk, verifies it or trusts a still-matching external
 * record, and rewrites the config's lanes; per-channel marker files record which channel uses a
 * model, and removal keeps files that still have a dev marker.
 */
#include "app/services/ModelStore.h"

#include "app/support/AtomicFile.h"
#include "app/support/Json.h"
#include "app/support/RegularFile.h"
#include "app/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace inkfold {

namespace {

const QString kLinkedStorage = QStringLiteral("Model storage must not be a symbolic link.");
const QString kInvalidLock = QStringLiteral("Invalid model storage lock.");
const QString kLinkInside = QStringLiteral("Model storage contains a symbolic link.");
const QString kChanged = QStringLiteral("Model changed while it was being verified. Retry.");
// Every lane written by adoptNow gets this same port.
constexpr int kAdoptedPort = 58940;

// Paths reach the POSIX calls in the file-name encoding Qt uses for the local file system.
QByteArray native(const QString &path) { return QFile::encodeName(path); }

// Keeps the errno value and the path text together in one std::system_error.
[[noreturn]] void throwOs(int code, const QString &what)
{
    throw std::system_error(code, std::generic_category(), what.toStdString());
}

// Absolute and cleaned, links left as they are.
QString normalised(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool isLink(const QString &path)
{
    // lstat, so a link counts as a link even when its target is missing.
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

void createFolder(const QString &path)
{
    std::error_code error;
    // Creates missing parents too, and an existing folder is not an error.
    std::filesystem::create_directories(native(path).toStdString(), error);
    if (error)
        throw std::system_error(error, ("Cannot create " + path).toStdString());
}

// Size plus modification and status-change times in microseconds. adoptNow compares all three to
// tell that a file was not touched between two looks.
struct FileStatus
{
    qint64 size = 0;
    qint64 modifiedUs = 0;
    qint64 changedUs = 0;
    bool operator==(const FileStatus &) const = default;
};

// Seconds are scaled and nanoseconds truncated: 2 s and 1,500,999 ns give 2,001,500 µs.
qint64 microseconds(const struct timespec &t) { return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000; }

std::optional<FileStatus> fileStatus(const QString &path)
{
    struct stat st {};
    // stat follows links, so a link to a regular file counts. An empty path, a missing file or a
    // non-regular file gives no status.
    if (path.isEmpty() || ::stat(native(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileStatus{qint64(st.st_size), microseconds(st.st_mtim), microseconds(st.st_ctim)};
}

bool isRegularFile(const QString &path)
{
    struct stat st {};
    // Unlike fileStatus this uses lstat, so a link to a file is not a regular file here and
    // removeAllNow passes over it.
    return ::lstat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool exists(const QString &path)
{
    struct stat st {};
    // Follows links, so a dangling link counts as missing.
    return ::stat(native(path).constData(), &st) == 0;
}

// Writes the whole content and flushes it to the disk.
void writeFlushed(const QString &path, const QByteArray &content)
{
    const RegularFileOpen file = openRegularFileForWriting(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file.fd < 0)
        throwOs(file.error, "Cannot write " + path);
    const int fd = file.fd;
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
        // An interrupted write is retried at the same offset.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so EIO is reported for it.
            const int code = n < 0 ? errno : EIO;
            ::close(fd);
            throwOs(code, "Cannot write " + path);
        }
        done += n;
    }
    // fsync comes before close so the content is on disk when the call returns; a failure of
    // either throws with errno.
    if (::fsync(fd) != 0 || ::close(fd) != 0)
        throwOs(errno, "Cannot write " + path);
}

// The external record of a model: the path it names, and the record itself when it is an
// object with a string "path".
struct ExternalRecord
{
    QString path;
    std::optional<Json> object;
};

std::optional<ExternalRecord> readRecord(const QString &file)
{
    // Only a regular file: a FIFO would hold the adoption (and the start) waiting for a writer.
    const RegularFileRead read = readRegularFile(file);
    // A missing, non-regular or unreadable file gives no record, and so does text that is not
    // JSON.
    if (read.outcome != RegularFileRead::Outcome::content)
        return std::nullopt;
    const std::optional<Json> value = tryParseJson(read.bytes);
    if (!value)
        return std::nullopt;
    // A bare JSON string names a path but has no object, so recordMatches is never tried for it
    // and the candidate must be hashed.
    if (value->is_string())
        return ExternalRecord{toQ(value->get<std::string>()), std::nullopt};
    if (value->is_object() && value->contains("path") && (*value)["path"].is_string())
        return ExternalRecord{toQ((*value)["path"].get<std::string>()), *value};
    return std::nullopt;
}

// The record vouches for the file without reading it: same path, catalogue size, and the
// same size and times now.
bool recordMatches(const Json &record, const QString &candidate, const FileStatus &status, qint64 bytes)
{
    // A missing or non-integer key gives nullopt, which never equals a number, so such a record
    // fails the match.
    auto integer = [&](const char *key) -> std::optional<qint64> {
        if (!record.contains(key) || !record[key].is_number_integer())
            return std::nullopt;
        return record[key].get<qint64>();
    };
    // Paths compare after cleaning, so "a/./b" and "a/b" match; links are not resolved.
    return normalised(toQ(record["path"].get<std::string>())) == normalised(candidate) && integer("size") == bytes
           && status.size == bytes && integer("modified") == status.modifiedUs
           && integer("changed") == status.changedUs;
}

} // namespace

ModelStore::ModelStore(ModelCatalogue catalogue, QString dir, QString channel)
    : _catalogue(std::move(catalogue)), _dir(std::move(dir)), _channel(std::move(channel))
{
}

QString ModelStore::defaultDir()
{
#ifdef Q_OS_MACOS
    // On macOS the per-user Application Support folder, elsewhere the generic data location; both
    // get the same subpath.
    return expandHome(QStringLiteral("~/Library/Application Support")) + QStringLiteral("/Inkfold/Models");
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Inkfold/Models");
#endif
}

ModelStore ModelStore::release()
{
    // The environment variable wins whenever it is set, even to an empty value; the channel
    // argument is left to its default.
    return ModelStore(modelCatalogue(), qEnvironmentVariableIsSet("INKFOLD_MODEL_HOME")
                                            ? qEnvironmentVariable("INKFOLD_MODEL_HOME")
                                            : defaultDir());
}

QString ModelStore::assetFile(const RuntimeAsset &asset) const
{
    // Layout is <dir>/<sha256>/<fileName>, and markerFile puts the marker beside it as
    // <dir>/<sha256>/.<channel>, e.g. ".release".
    return _dir + QLatin1Char('/') + asset.sha256 + QLatin1Char('/') + asset.fileName;
}

QString ModelStore::markerFile(const RuntimeAsset &asset, const QString &channel) const
{
    return _dir + QLatin1Char('/') + asset.sha256 + QStringLiteral("/.") + channel;
}

TaskChain &ModelStore::chainFor(const QString &dir)
{
    // Process-wide, so that two stores on one folder share the order. Never shrinks: a
    // process knows one or two folders.
    static std::map<QString, TaskChain> chains;
    // operator[] creates the chain on first use, and the cleaned key makes "x/" and "x" share one
    // chain.
    return chains[normalised(dir)];
}

QCoro::Task<int> ModelStore::acquireLock(QString dir, std::chrono::milliseconds pollInterval)
{
    // Created first, so the ancestor walk and the lock file have a folder to check.
    createFolder(dir);
    // Every ancestor of the path as given, not following links.
    for (QString path = normalised(dir);; path = QFileInfo(path).path()) {
        if (isLink(path))
            throw ModelStoreError(kLinkedStorage);
        if (path == QFileInfo(path).path())
            break;
    }
    const QString lockFile = dir + QStringLiteral("/.lock");
    if (isLink(lockFile))
        throw ModelStoreError(kInvalidLock);
    // Opening with O_APPEND and without truncation never changes the lock file's content.
    const RegularFileOpen opened = openRegularFileForWriting(lockFile, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (opened.fd < 0) {
        if (opened.error == ELOOP)
            throw ModelStoreError(kInvalidLock);
        throwOs(opened.error, "Cannot open " + lockFile);
    }
    const int fd = opened.fd;
    // Another process holds the lock: try again later without blocking the event loop.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        // Any other error closes the descriptor before throwing, so no descriptor is left open.
        if (errno != EWOULDBLOCK) {
            const int code = errno;
            ::close(fd);
            throwOs(code, "Cannot lock " + lockFile);
        }
        co_await sleepFor(pollInterval);
    }
    // The caller owns the descriptor and must hand it to releaseLock, which unlocks and then
    // closes it.
    co_return fd;
}

void ModelStore::releaseLock(int fd)
{
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

void ModelStore::assertNoLinks(const RuntimeAsset &asset) const
{
    // Creates the hash folder, then requires its canonical path to equal the store's canonical
    // path plus the hash. This fails when that folder resolves somewhere else, and also when
    // canonicalisation gives an empty path.
    const QString folder = _dir + QLatin1Char('/') + asset.sha256;
    createFolder(folder);
    const QString resolvedFolder = QFileInfo(folder).canonicalFilePath();
    const QString resolvedStore = QFileInfo(_dir).canonicalFilePath();
    if (resolvedFolder.isEmpty() || resolvedFolder != resolvedStore + QLatin1Char('/') + asset.sha256)
        throw ModelStoreError(kLinkInside);
    const QString file = assetFile(asset);
    const QString record = _dir + QLatin1Char('/') + asset.sha256 + QStringLiteral(".external.json");
    // The model file, its partial download, both channel markers, the external record and its
    // temporary file must not be links either.
    for (const QString &path : {file, file + QStringLiteral(".partial"), folder + QStringLiteral("/.dev"),
                                folder + QStringLiteral("/.release"), record, record + QStringLiteral(".tmp")}) {
        if (isLink(path))
            throw ModelStoreError(kLinkInside);
    }
}

QCoro::Task<void> ModelStore::adopt(std::shared_ptr<AppConfig> config, Storage storage)
{
    // The closure holds a copy of the store, so the work does not depend on this object staying
    // alive.
    return serialized([self = *this, config, storage]() mutable { return self.adoptNow(config, storage); });
}

QCoro::Task<void> ModelStore::adoptNow(std::shared_ptr<AppConfig> config, Storage storage)
{
    std::vector<LaneConfig> lanes;
    // Each required tag yields one lane, in order. An unknown tag throws before config is touched.
    for (const QString &tag : requiredModelTags()) {
        const RuntimeAsset *entry = catalogueEntry(_catalogue, tag);
        if (!entry)
            throw ModelStoreError(QStringLiteral("Unknown model: ") + tag);
        const RuntimeAsset asset = *entry;
        assertNoLinks(asset);
        const QString storeFile = assetFile(asset);
        QString modelPath = storeFile;

        // Other places are searched only when the store lacks the file. Candidates keep the order
        // in which they were first seen, without duplicates.
        if (!exists(storeFile)) {
            QStringList candidates;
            auto add = [&](const QString &path) {
                if (!candidates.contains(path))
                    candidates.append(path);
            };
            for (const LaneConfig &lane : config->lanes) {
                const LlamaServerSpec *local = lane.llamaServer();
                const QString path = local ? expandHome(local->modelPath) : QString();
                // A lane matches by tag or by a model file of the same name. A lane without a
                // local server adds an empty path, which fileStatus later skips.
                if (lane.modelTag() == tag || QFileInfo(path).fileName() == asset.fileName)
                    add(path);
            }
            // The older runtime folder under app storage and the path from an earlier external
            // record are tried after the lanes' paths.
            const QString olderFolder = storage.dir() + QStringLiteral("/runtime/models");
            add(olderFolder + QLatin1Char('/') + asset.fileName);
            const QString recordFile = _dir + QLatin1Char('/') + asset.sha256 + QStringLiteral(".external.json");
            const std::optional<ExternalRecord> record = readRecord(recordFile);
            if (record)
                add(record->path);

            std::optional<QString> accepted;
            std::optional<FileStatus> firstStatus;
            for (const QString &candidate : candidates) {
                const std::optional<FileStatus> status = fileStatus(candidate);
                if (!status)
                    continue;
                // A record vouches cheaply only for its own path when size and times are
                // unchanged. Any other candidate of the catalogue size is checked with verify, and
                // one of another size is skipped without being read.
                bool good = record && record->object && recordMatches(*record->object, candidate, *status, asset.bytes);
                if (!good && status->size == asset.bytes) {
                    try {
                        RuntimeDownloader checker;
                        good = co_await checker.verify(candidate, asset);
                    } catch (...) {
                        good = false; // an unreadable candidate is passed over
                    }
                }
                // The first good candidate wins.
                if (good) {
                    accepted = candidate;
                    firstStatus = status;
                    break;
                }
            }

            // A file in the older folder is renamed into the store. If rename fails, e.g. across
            // file systems, the lane keeps the older path and no record is written.
            if (accepted && normalised(QFileInfo(*accepted).path()) == normalised(olderFolder)) {
                // Moved into the store; across volumes the older path stays in use.
                modelPath = ::rename(native(*accepted).constData(), native(storeFile).constData()) == 0 ? storeFile
                                                                                                         : *accepted;
            } else if (accepted) {
                // Any other accepted file stays where it is. Its status is read again and must
                // equal the one seen before verifying, or the check may not describe the current
                // content.
                const std::optional<FileStatus> again = fileStatus(*accepted);
                if (!again || !(*again == *firstStatus))
                    throw ModelStoreError(kChanged);
                Json object = Json::object();
                object["path"] = toStd(*accepted);
                object["size"] = again->size;
                object["modified"] = again->modifiedUs;
                object["changed"] = again->changedUs;
                // Storing these values lets a later adoption skip hashing through recordMatches.
                writeFileAtomically(recordFile, dumpCompact(object));
                modelPath = *accepted;
            }
        }

        // The channel marker is written even when nothing was accepted; the lane then points at
        // the store path, which ensure downloads into.
        writeFlushed(markerFile(asset, _channel), "1");
        LaneOptions options;
        options.modelPath = modelPath;
        options.port = kAdoptedPort;
        lanes.emplace_back(tag, options);
    }
    // All lanes are replaced at once, only after every tag succeeded.
    config->lanes = std::move(lanes);
}

QCoro::Task<void> ModelStore::ensure(std::shared_ptr<RuntimeDownloader> downloader, DownloadProgress progress,
                                     std::shared_ptr<AppConfig> config)
{
    return serialized([self = *this, downloader, progress, config]() mutable {
        return self.ensureNow(downloader, progress, config);
    });
}

QCoro::Task<void> ModelStore::ensureNow(std::shared_ptr<RuntimeDownloader> downloader, DownloadProgress progress,
                                        std::shared_ptr<AppConfig> config)
{
    // The lanes are copied, so changes to config during the awaits do not affect this loop.
    const std::vector<LaneConfig> lanes = config->lanes;
    for (const LaneConfig &lane : lanes) {
        const RuntimeAsset *entry = catalogueEntry(_catalogue, lane.modelTag());
        if (!entry)
            throw ModelStoreError(QStringLiteral("Unknown model: ") + lane.modelTag());
        const RuntimeAsset asset = *entry;
        const LlamaServerSpec *local = lane.llamaServer();
        const QString modelPath = local ? local->modelPath : QString();
        const QString storeFile = assetFile(asset);
        // Only a lane whose model path is the store file gets a download. An external path only
        // has to exist, and an empty one throws.
        if (!modelPath.isEmpty() && normalised(modelPath) == normalised(storeFile)) {
            assertNoLinks(asset);
            co_await downloader->download(asset, storeFile, progress);
        } else if (modelPath.isEmpty() || !exists(modelPath)) {
            throw ModelStoreError(QStringLiteral("External model missing: ") + asset.fileName);
        }
    }
}

QCoro::Task<std::vector<ModelUsage>> ModelStore::usage()
{
    return serialized([self = *this]() -> QCoro::Task<std::vector<ModelUsage>> { co_return self.usageNow(); });
}

std::vector<ModelUsage> ModelStore::usageNow() const
{
    std::vector<ModelUsage> result;
    // A model is listed when its file and partial download hold at least one byte together. The
    // flag is whether the dev marker exists.
    for (const auto &[tag, asset] : _catalogue) {
        assertNoLinks(asset);
        const QString file = assetFile(asset);
        qint64 bytes = 0;
        for (const QString &path : {file, file + QStringLiteral(".partial")}) {
            if (const std::optional<FileStatus> status = fileStatus(path))
                bytes += status->size;
        }
        if (bytes >= 1)
            result.push_back({asset, bytes, exists(markerFile(asset, QStringLiteral("dev")))});
    }
    return result;
}

QCoro::Task<qint64> ModelStore::removeAll()
{
    return serialized([self = *this]() -> QCoro::Task<qint64> { co_return self.removeAllNow(); });
}

qint64 ModelStore::removeAllNow() const
{
    qint64 freed = 0;
    for (const auto &[tag, asset] : _catalogue) {
        assertNoLinks(asset);
        const QString marker = markerFile(asset, _channel);
        // This channel's marker goes first, so the dev check below sees only the other marker.
        if (exists(marker) && ::unlink(native(marker).constData()) != 0)
            throwOs(errno, "Cannot remove " + marker);
        if (exists(markerFile(asset, QStringLiteral("dev"))))
            continue; // the other channel still uses the model
        const QString file = assetFile(asset);
        for (const QString &path : {file, file + QStringLiteral(".partial")}) {
            // Missing files and links are skipped. The size is read before unlinking so the freed
            // bytes can be counted.
            if (!isRegularFile(path))
                continue;
            struct stat st {};
            ::lstat(native(path).constData(), &st);
            if (::unlink(native(path).constData()) != 0)
                throwOs(errno, "Cannot remove " + path);
            freed += qint64(st.st_size);
        }
    }
    // The total size of the files unlinked, counting partial downloads.
    return freed;
}

} // namespace inkfold
