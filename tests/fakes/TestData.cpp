/*
 * Resolves files in the repository for tests. INKFOLD_SOURCE_DIR is tried first, then the test
 * program's folder and each of its ancestors. A file that is not found produces a non-fatal test
 * failure and an empty result.
 */
#include "tests/fakes/TestData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace inkfold::test {

QString testDataPath(const QString &relative)
{
    return sourcePath(QStringLiteral("tests/") + relative);
}

QString sourcePath(const QString &relative)
{
    const QString source = qEnvironmentVariable("INKFOLD_SOURCE_DIR");
    if (!source.isEmpty()) {
        const QString path = QDir(source).filePath(relative);
        if (QFileInfo::exists(path))
            return path;
    }
    QDir dir(QCoreApplication::applicationDirPath());
    // The program's own folder is checked first, then each parent in turn. cdUp returns false at
    // the filesystem root, which ends the loop.
    do {
        const QString path = dir.filePath(relative);
        if (QFileInfo::exists(path))
            return path;
    } while (dir.cdUp());
    ADD_FAILURE() << "source file not found: " << relative.toStdString();
    return QString();
}

QByteArray readTestData(const QString &relative)
{
    QFile file(testDataPath(relative));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read test data: " << relative.toStdString();
        return QByteArray();
    }
    return file.readAll();
}

} // namespace inkfold::test
