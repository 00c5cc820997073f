#include "app/services/Storage.h"

#include "app/services/AppConfig.h"
#include "app/support/AtomicFile.h"
#include "app/support/FormatError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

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

QString systemReason(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StorageError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw StorageError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return bytes;
}

bool isValidUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(bytes);
    return !decoder.hasError();
}

void createFolder(const QString &dir)
{
    if (!QDir().mkpath(dir) || !QFileInfo(dir).isDir())
        throw StorageError(QStringLiteral("Cannot create folder %1").arg(dir));
}

// config.json or the former product's file: UTF-8 JSON holding an object.
AppConfig readConfigFile(const QString &path)
{
    const Json value = parseJson(readWholeFile(path));
    if (!value.is_object())
        throw TypeError(QStringLiteral("%1 must hold a JSON object, not %2")
                            .arg(path, QString::fromUtf8(value.type_name())));
    return AppConfig::fromJson(value);
}

} // namespace

QString expandHome(const QString &path)
{
    if (path != QLatin1String("~") && !path.startsWith(QLatin1String("~/")))
        return path;
    QString home;
    if (qEnvironmentVariableIsSet("HOME"))
        home = qEnvironmentVariable("HOME");
    else if (qEnvironmentVariableIsSet("USERPROFILE"))
        home = qEnvironmentVariable("USERPROFILE");
    const QString rest = path.mid(2);
    if (home.isEmpty())
        return rest;
    if (rest.isEmpty())
        return home;
    return home.endsWith(QDir::separator()) ? home + rest : home + QDir::separator() + rest;
}

QString Storage::folderPath()
{
    const QString dir = qEnvironmentVariable("INKFOLD_HOME");
    return dir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : dir;
}

QCoro::Task<Storage> Storage::open()
{
    const QString dir = folderPath();
    if (dir.isEmpty())
        throw StorageError(QStringLiteral("Unable to get application support directory"));
    co_return at(dir);
}

Storage Storage::at(const QString &dir)
{
    createFolder(dir);
    auto state = std::make_shared<State>();
    state->dir = dir;
    return Storage(std::move(state));
}

QString Storage::preferencesFile() const { return join(dir(), QStringLiteral("preferences.json")); }

QString Storage::configFile() const { return join(dir(), QStringLiteral("config.json")); }

Json Storage::readPrefsNow(const QString &file)
{
    if (!QFileInfo::exists(file))
        return Json::object();
    const QByteArray bytes = readWholeFile(file);
    if (isValidUtf8(bytes)) {
        if (auto value = tryParseJson(bytes); value && value->is_object())
            return *value;
    }
    // Damaged: keep it for the user to inspect and start over with empty preferences.
    const QString aside = file + QStringLiteral(".damaged-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    if (std::rename(QFile::encodeName(file).constData(), QFile::encodeName(aside).constData()) != 0)
        throw StorageError(QStringLiteral("Cannot move %1 aside: %2").arg(file, systemReason(errno)));
    return Json::object();
}

QCoro::Task<Json> Storage::readPrefs() const
{
    co_return readPrefsNow(preferencesFile());
}

QCoro::Task<void> Storage::writePrefs(const Json &prefs)
{
    return writeJson(preferencesFile(), prefs);
}

QCoro::Task<void> Storage::saveConfig(const AppConfig &config)
{
    return writeJson(configFile(), config.toJson());
}

QCoro::Task<void> Storage::writeAtomically(QString file, Json map)
{
    writeFileAtomically(file, dumpIndented(map));
    co_return;
}

QCoro::Task<void> Storage::writeAndRemember(std::shared_ptr<State> state, QString file, Json map)
{
    try {
        co_await writeAtomically(file, map);
    } catch (...) {
        state->failedWrites[file] = std::move(map);
        throw;
    }
    state->failedWrites.erase(file);
}

QCoro::Task<void> Storage::writeJson(const QString &file, const Json &map)
{
    auto state = _state;
    return state->chain.enqueue([state, file, map]() { return writeAndRemember(state, file, map); });
}

QCoro::Task<void> Storage::retryFailed(std::shared_ptr<State> state, QString file)
{
    // Looked up when the retry runs: a write queued meanwhile may have succeeded or
    // failed with newer content.
    auto it = state->failedWrites.find(file);
    if (it == state->failedWrites.end())
        co_return;
    co_await writeAndRemember(state, file, it->second);
}

QCoro::Task<void> Storage::pendingWrites()
{
    auto state = _state;
    co_await state->chain.drain();
    if (state->failedWrites.empty())
        co_return;
    std::vector<QCoro::Task<void>> retries;
    for (const auto &entry : state->failedWrites) {
        const QString file = entry.first;
        retries.push_back(state->chain.enqueue([state, file]() { return retryFailed(state, file); }));
    }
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

QCoro::Task<AppConfig> Storage::loadConfig()
{
    Storage self = *this;
    if (QFileInfo::exists(self.configFile()))
        co_return readConfigFile(self.configFile());

    const QString former = expandHome(formerConfigPath);
    AppConfig config;
    if (QFileInfo::exists(former)) {
        config = readConfigFile(former);
        config.dataRepo = join(self.dir(), QStringLiteral("records"));
        config.machineId += machineSuffix;
    } else {
        config = AppConfig::defaults(self.dir());
    }
    co_await self.saveConfig(config);
    co_return config;
}

} // namespace inkfold
