/*
 * Records each request a test makes of the workspace, and refuses links or files or reports a
 * backup failure as the script fields say.
 */
#include "native/platform/memory/MemoryWorkspace.h"

namespace inkfold::host {

bool MemoryWorkspace::openLink(const QUrl &url)
{
    if (!opensLinks)
        return false;
    openedLinks << url.toString();
    return true;
}

bool MemoryWorkspace::openFile(const QString &path)
{
    if (!opensFiles)
        return false;
    openedFiles << path;
    return true;
}

std::optional<QString> MemoryWorkspace::excludeFromBackups(const QString &folder)
{
    if (backupFailure)
        return backupFailure;
    backupExcluded << folder;
    return std::nullopt;
}

QString MemoryWorkspace::newUuid()
{
    ++uuids;
    // The counter goes up first, so the first UUID ends in 1; it is padded to 12 hexadecimal
    // digits and uppercased, so the tenth ends in 00000000000A.
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(uuids, 12, 16, QLatin1Char('0')).toUpper();
}

} // namespace inkfold::host
