/*
 * Builds how llama-server is launched: a fixed argument list, and the program path for a setting
 * that is either a path or "bundled". "bundled" is resolved by looking beside the program first
 * and then in the absolute PATH folders. The answer is cached in a mutex-guarded static, so every
 * start in a run uses one file until searchServerExecutable replaces it.
 */
#include "app/services/ServerCommandLine.h"

#include "app/services/Storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace inkfold {

namespace {

const QString kBundled = QStringLiteral("bundled");
const QString kProgramName = QStringLiteral("llama-server");

// A regular file (links followed) that this process may execute.
bool executableFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // stat follows links, so a link to an executable regular file counts. access then checks
    // execute permission against this process's real user and group IDs.
    return ::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(native.constData(), X_OK) == 0;
}

// The run's answer for "bundled"; none until the first search.
struct BundledAnswer
{
    std::mutex mutex;
    std::optional<QString> program;
};

BundledAnswer &bundledAnswer()
{
    static BundledAnswer answer;
    return answer;
}

QString searchBundled()
{
    // When nothing is found, the path beside the program is still returned, so a later start
    // reports that path.
    return findBundledServer(bundledServerPath(), qEnvironmentVariable("PATH")).value_or(bundledServerPath());
}

} // namespace

QStringList localServerArguments(const QString &modelPath, int ctx, int gpuLayers, int port)
{
    return {QStringLiteral("-m"), modelPath,
            QStringLiteral("-c"), QString::number(ctx),
            QStringLiteral("-np"), QStringLiteral("1"),
            QStringLiteral("-ngl"), QString::number(gpuLayers),
            QStringLiteral("--jinja"),
            QStringLiteral("--reasoning"), QStringLiteral("off"),
            QStringLiteral("--port"), QString::number(port),
            QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
            QStringLiteral("--no-webui"),
            QStringLiteral("--cache-ram"), QStringLiteral("256")};
}

QString serverSettingForRun(const QString &configured)
{
    const QString homebrew = QStringLiteral("/opt/homebrew/bin/llama-server");
    if (configured == homebrew && !QFileInfo::exists(homebrew))
        return kBundled;
    return configured;
}

QString bundledServerPath()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath()
                           + QStringLiteral("/../libexec/inkfold/llama-b10621/llama-server"));
}

std::optional<QString> findBundledServer(const QString &besideProgram, const QString &searchPath)
{
    if (executableFile(besideProgram))
        return besideProgram;
    // Folders are tried in PATH order and the first executable match wins. For "/usr/bin::bin",
    // /usr/bin is tried, and the empty and relative entries are skipped.
    for (const QString &folder : searchPath.split(QLatin1Char(':'))) {
        if (!QDir::isAbsolutePath(folder))
            continue;
        const QString candidate = QDir::cleanPath(folder + QLatin1Char('/') + kProgramName);
        if (executableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

QString resolveServerExecutable(const QString &configured)
{
    if (configured != kBundled)
        return expandHome(configured);
    BundledAnswer &answer = bundledAnswer();
    // The lock makes concurrent callers share one search: only the first call fills the cache.
    const std::lock_guard lock(answer.mutex);
    if (!answer.program)
        answer.program = searchBundled();
    return *answer.program;
}

QString searchServerExecutable(const QString &configured)
{
    if (configured == kBundled) {
        // The search runs before the lock is taken. Its result overwrites the cache, so the
        // resolveServerExecutable call below returns it.
        const QString found = searchBundled();
        BundledAnswer &answer = bundledAnswer();
        const std::lock_guard lock(answer.mutex);
        answer.program = found;
    }
    return resolveServerExecutable(configured);
}

} // namespace inkfold
