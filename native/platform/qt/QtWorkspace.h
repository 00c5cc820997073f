#pragma once
// The workspace over Qt: links and files through QDesktopServices, the alert sound
// through QApplication::beep and UUIDs from QUuid.

#include "native/platform/Workspace.h"

namespace inkfold::host {

class QtWorkspace final : public Workspace
{
public:
    // On Linux, true means that a handler (xdg-open) started, not that it opened anything.
    bool openLink(const QUrl &url) override;
    bool openFile(const QString &path) override;
    // Linux has no system-wide backup exclusion; backup tools that honour the cache
    // directory convention skip a folder holding a CACHEDIR.TAG file, so one is written
    // (atomically, when there is none). A failure is the system's reason with the path.
    std::optional<QString> excludeFromBackups(const QString &folder) override;
    void beep() override;
    QString newUuid() override;
};

} // namespace inkfold::host
