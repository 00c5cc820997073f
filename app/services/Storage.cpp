/*
 * Keeps the application folder, reads preferences.json and config.json from it, and writes JSON
 * files through one task chain. Every copy of a Storage shares one State: the folder, the chain
 * and the map of failed writes. writeJson queues writeAndRemember on the chain. A failed write is
 * recorded under its file and writer, and a successful one clears every record for that file.
 * pendingWrites drains the chain and then retries the last recorded content of each file, while
 * withdrawFailedWrite and unsavedFiles edit and report the same map.
 */
#include "app/services/Storage.h"

#include "app/services/AppConfig.h"
#include "app/support/AtomicFile.h"
#include "app/support/FormatError.h"
#include "app/support/RegularFile.h"
#include "app/support/Text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace inkfold {

namespace {

QString join(const QString &folder, const QString &name)
{
    return QDir(folder).filePath(name);
}

// Turns an errno value, from errno itself or from a RegularFileRead, into the system's text,
// decoded from the local 8-bit encoding.
QString systemReason(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

StorageError cannotRead(const QString &path, const QString &reason)
{
    return StorageError(QStringLiteral("Cannot read %1: %2").arg(path, reason));
}


void createFolder(const QString &dir)
{
    // mkpath also succeeds when the folder already exists; the isDir check makes sure the path is
    // a folder after the call.
    if (!QDir().mkpath(dir) || !QFileInfo(dir).isDir())
        throw StorageError(QStringLiteral("Cannot create folder %1").arg(dir));
}

// config.json or the former product's file: a regular file of UTF-8 JSON holding an object.
AppConfig readConfigFile(const QString &path)
{
    const RegularFileRead read = readRegularFile(path);
    switch (read.outcome) {
    case RegularFileRead::Outcome::content:
        break;
    case RegularFileRead::Outcome::missing:
        // A missing file has no errno of its own, so ENOENT supplies the same system text any
        // other missing-file error would give.
        throw cannotRead(path, systemReason(ENOENT));
    case RegularFileRead::Outcome::failed:
        throw cannotRead(path, systemReason(read.error));
    case RegularFileRead::Outcome::notRegular:
    case RegularFileRead::Outcome::tooLarge: // no limit was asked for
        throw cannotRead(path, QStringLiteral("not a regular file"));
    }
    if (!isValidUtf8(read.bytes))
        throw StorageError(QStringLiteral("%1 is not UTF-8 text").arg(path));
    const Json value = parseJson(read.bytes);
    // Valid JSON that is not an object, such as an array, fails with TypeError instead of
    // StorageError.
    if (!value.is_object())
        throw TypeError(QStringLiteral("%1 must hold a JSON object, not %2")
                            .arg(path, QString::fromUtf8(value.type_name())));
    return AppConfig::fromJson(value);
}

} // namespace

QString expandHome(const QString &path)
{
    // Only a bare "~" or a "~/" prefix is expanded, so "~user/x" and "a/~" come back unchanged.
    if (path != QLatin1String("~") && !path.startsWith(QLatin1String("~/")))
        return path;
    QString home;
    if (qEnvironmentVariableIsSet("HOME"))
        home = qEnvironmentVariable("HOME");
    else if (qEnvironmentVariableIsSet("USERPROFILE"))
        home = qEnvironmentVariable("USERPROFILE");
    // mid(2) drops "~/", and for a bare "~" it leaves nothing. For example, "~/notes" with HOME
    // "/h" gives "/h/notes", and with no home at all it gives the relative "notes".
    const QString rest = path.mid(2);
    if (home.isEmpty())
        return rest;
    if (rest.isEmpty())
        return home;
    // Adds a separator only when home lacks a trailing one, so "/h/" plus "notes" gives
    // "/h/notes", not "/h//notes".
    return home.endsWith(QDir::separator()) ? home + rest : home + QDir::separator() + rest;
}

QString Storage::folderPath()
{
    // qEnvironmentVariable returns empty when the variable is unset, so an empty INKFOLD_HOME also
    // falls back to the platform folder.
    const QString dir = qEnvironmentVariable("INKFOLD_HOME");
    return dir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : dir;
}

QCoro::Task<Storage> Storage::open()
{
    const QString dir = folderPath();
    if (dir.isEmpty())
        throw StorageError(QStringLiteral("Unable to get application support directory"));
    // at() creates the folder synchronously; the coroutine never suspends.
    co_return at(dir);
}

Storage Storage::at(const QString &dir)
{
    createFolder(dir);
    // The shared State is what lets every copy see the same chain and the same failed writes.
    auto state = std::make_shared<State>();
    state->dir = dir;
    return Storage(std::move(state));
}

QString Storage::preferencesFile() const { return join(dir(), QStringLiteral("preferences.json")); }

QString Storage::configFile() const { return join(dir(), QStringLiteral("config.json")); }

Json Storage::readPrefsNow(const QString &file)
{
    const RegularFileRead read = readRegularFile(file);
    switch (read.outcome) {
    case RegularFileRead::Outcome::missing:
        // A missing file is not damage: nothing is renamed and the preferences read as empty.
        return Json::object();
    case RegularFileRead::Outcome::failed:
        throw cannotRead(file, systemReason(read.error));
    case RegularFileRead::Outcome::content:
        // Text that is not UTF-8, does not parse, or parses to something other than an object
        // falls through to the rename below.
        if (isValidUtf8(read.bytes)) {
            if (auto value = tryParseJson(read.bytes); value && value->is_object())
                return *value;
        }
        break;
    case RegularFileRead::Outcome::notRegular: // a FIFO or a device is no preferences file
    case RegularFileRead::Outcome::tooLarge:
        break;
    }
    // Damaged: keep it for the user to inspect and start over with empty preferences.
    const QString aside = file + QStringLiteral(".damaged-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    // If the rename fails, this throws rather than returning empty preferences while the damaged
    // file stays in place.
    if (std::rename(QFile::encodeName(file).constData(), QFile::encodeName(aside).constData()) != 0)
        throw StorageError(QStringLiteral("Cannot move %1 aside: %2").arg(file, systemReason(errno)));
    return Json::object();
}

QCoro::Task<Json> Storage::readPrefs() const
{
    // Reads at once instead of on the chain, so a write still queued is not reflected in the
    // result.
    co_return readPrefsNow(preferencesFile());
}

QCoro::Task<void> Storage::writePrefs(const Json &prefs, const QString &writer)
{
    // Not a coroutine: it hands back the chain's task from writeJson directly.
    return writeJson(preferencesFile(), prefs, writer);
}

QCoro::Task<void> Storage::saveConfig(const AppConfig &config, const QString &writer)
{
    return writeJson(configFile(), config.toJson(), writer);
}

QCoro::Task<void> Storage::writeAtomically(QString file, Json map)
{
    // writeFileAtomically runs synchronously, and anything it throws fails this task.
    writeFileAtomically(file, dumpIndented(map));
    co_return;
}

QCoro::Task<void> Storage::writeAndRemember(std::shared_ptr<State> state, QString file, Json map, QString writer)
{
    try {
        co_await writeAtomically(file, map);
    } catch (...) {
        // The writer's newer content replaces its older one and becomes the one to retry.
        std::vector<FailedWrite> &failed = state->failedWrites[file];
        // Each writer keeps at most one entry, and its newest failure moves to the back. For
        // example, A fails, then B, then A again: the list becomes [B, A'] and a retry writes A'.
        std::erase_if(failed, [&](const FailedWrite &write) { return write.writer == writer; });
        failed.push_back({std::move(writer), std::move(map)});
        throw;
    }
    // The file now holds newer content than any write of it that failed.
    state->failedWrites.erase(file);
}

QCoro::Task<void> Storage::writeJson(const QString &file, const Json &map, const QString &writer)
{
    // The lambda holds its own shared_ptr, so the state outlives this handle while the write waits
    // in the chain.
    auto state = _state;
    return state->chain.enqueue(
        [state, file, map, writer]() { return writeAndRemember(state, file, map, writer); });
}

void Storage::withdrawFailedWrite(const QString &file, const QString &writer)
{
    const auto it = _state->failedWrites.find(file);
    if (it == _state->failedWrites.end())
        return;
    // After A is withdrawn from [B, A], B's content is at the back and becomes what a retry
    // writes.
    std::erase_if(it->second, [&](const FailedWrite &write) { return write.writer == writer; });
    // Dropping an emptied list keeps the file out of unsavedFiles and out of the retries.
    if (it->second.empty())
        _state->failedWrites.erase(it);
}

QCoro::Task<void> Storage::retryFailed(std::shared_ptr<State> state, QString file)
{
    // Looked up when the retry runs: a write queued meanwhile may have succeeded or
    // failed with newer content.
    auto it = state->failedWrites.find(file);
    if (it == state->failedWrites.end() || it->second.empty())
        co_return;
    // Copied, not referenced: writeAndRemember erases or appends to this same vector, which would
    // leave a reference dangling.
    FailedWrite last = it->second.back();
    // On failure, writeAndRemember records this content again under the same writer; on success,
    // it clears the file.
    co_await writeAndRemember(state, file, std::move(last.content), std::move(last.writer));
}

QCoro::Task<void> Storage::pendingWrites()
{
    auto state = _state;
    co_await state->chain.drain();
    if (state->failedWrites.empty())
        co_return;
    // Names first: with the chain idle a retry runs inside enqueue, and a successful one
    // erases its entry from the map being walked.
    std::vector<QString> files;
    for (const auto &entry : state->failedWrites)
        files.push_back(entry.first);
    // One retry is queued per file, in the map's path order.
    std::vector<QCoro::Task<void>> retries;
    for (const QString &file : files)
        retries.push_back(state->chain.enqueue([state, file]() { return retryFailed(state, file); }));
    // Every retry is awaited even after one fails, so each file gets its attempt; only the first
    // failure is rethrown.
    std::exception_ptr firstFailure;
    for (auto &retry : retries) {
        try {
            co_await retry;
        } catch (...) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

QStringList Storage::unsavedFiles() const
{
    QStringList files;
    for (const auto &[file, failed] : _state->failedWrites) {
        if (!failed.empty())
            files << file;
    }
    return files;
}

QCoro::Task<AppConfig> Storage::loadConfig()
{
    // The copy holds the shared state for the whole coroutine, even if the caller's object goes
    // away while saveConfig is suspended.
    Storage self = *this;
    // exists() is true for any kind of entry, so a config.json that is not a regular file fails in
    // readConfigFile instead of being replaced.
    if (QFileInfo::exists(self.configFile()))
        co_return readConfigFile(self.configFile());

    const QString former = expandHome(formerConfigPath);
    AppConfig config;
    if (QFileInfo::exists(former)) {
        config = readConfigFile(former);
        // A migrated configuration gets its data folder placed inside this folder and a changed
        // machine id before it is saved.
        config.dataRepo = join(self.dir(), QStringLiteral("records"));
        config.machineId += machineSuffix;
    } else {
        config = AppConfig::defaults(self.dir());
    }
    // The configuration is saved through the chain before it is returned, and a failed save
    // propagates instead of the configuration.
    co_await self.saveConfig(config);
    co_return config;
}

} // namespace inkfold
