#pragma once
// The desktop's services around files and links, the alert sound and fresh identifiers.

#include <QString>
#include <QUrl>
#include <optional>

namespace inkfold::host {

class Workspace
{
public:
    virtual ~Workspace() = default;

    // Opens the link with the system's default handler; false when it did not.
    virtual bool openLink(const QUrl &url) = 0;
    // Opens the file or folder at the path with its default handler; false when it did not.
    virtual bool openFile(const QString &path) = 0;
    // Marks the folder as excluded from the system's backups: none on success, else
    // the system's description of the failure.
    virtual std::optional<QString> excludeFromBackups(const QString &folder) = 0;
    // The system's alert sound.
    virtual void beep() = 0;
    // A fresh random UUID: 36 characters, upper-case hexadecimal with hyphens.
    virtual QString newUuid() = 0;
};

} // namespace inkfold::host
