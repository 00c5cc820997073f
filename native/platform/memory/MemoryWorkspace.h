#pragma once
// The workspace in memory: links and files it opens (or refuses), folders excluded
// from backups (or a scripted failure), beeps, and predictable UUIDs.

#include "native/platform/HostTime.h"
#include "native/platform/Workspace.h"

#include <QStringList>
#include <chrono>
#include <vector>

namespace inkfold::host {

class MemoryWorkspace final : public Workspace
{
public:
    explicit MemoryWorkspace(const HostTime &clock) : _clock(clock) {}

    bool openLink(const QUrl &url) override;
    bool openFile(const QString &path) override;
    std::optional<QString> excludeFromBackups(const QString &folder) override;
    void beep() override { beeps.push_back(_clock.now()); }
    // "00000000-0000-4000-8000-000000000001", then ...02 and so on.
    QString newUuid() override;

    // --- Script ---
    bool opensLinks = true;
    bool opensFiles = true;
    std::optional<QString> backupFailure;

    // --- Records ---
    QStringList openedLinks;
    QStringList openedFiles;
    QStringList backupExcluded;
    std::vector<std::chrono::milliseconds> beeps;
    int uuids = 0;

private:
    const HostTime &_clock;
};

} // namespace inkfold::host
