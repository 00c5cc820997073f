#include "native/platform/qt/QtWorkspace.h"

#include "app/support/AtomicFile.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>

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
    // An empty path would name the current folder.
    if (folder.isEmpty())
        return QString::fromLocal8Bit(std::strerror(ENOENT));
    const QString tag = QDir(folder).filePath(QStringLiteral("CACHEDIR.TAG"));
    if (QFileInfo::exists(tag))
        return std::nullopt;
    // The signature line is what backup tools look for; the rest is for people. Written
    // atomically, so that a tag is never left half written (and then never rewritten).
    const QByteArray content = "Signature: 8a477f597d28d172789f06886806bc55\n"
                               "# This folder holds Inkfold's language models, which can be downloaded again.\n";
    try {
        writeFileAtomically(tag, content);
    } catch (const FileWriteError &e) {
        return e.text();
    }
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
