#include "native/platform/qt/QtWorkspace.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace inkfold::host {

bool QtWorkspace::openLink(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

bool QtWorkspace::openFile(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

std::optional<QString> QtWorkspace::excludeFromBackups(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.isDir())
        return QStringLiteral("The folder “%1” does not exist.").arg(folder);
    QFile tag(QDir(folder).filePath(QStringLiteral("CACHEDIR.TAG")));
    if (tag.exists())
        return std::nullopt;
    if (!tag.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return tag.errorString();
    // The signature line is what backup tools look for; the rest is for people.
    const QByteArray content = "Signature: 8a477f597d28d172789f06886806bc55\n"
                               "# This folder holds Inkfold's language models, which can be downloaded again.\n";
    if (tag.write(content) != content.size() || !tag.flush())
        return tag.errorString();
    return std::nullopt;
}

void QtWorkspace::beep()
{
    QApplication::beep();
}

QString QtWorkspace::newUuid()
{
    // QUuid prints lower case in braces; the host's tokens are upper case without them.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace inkfold::host
