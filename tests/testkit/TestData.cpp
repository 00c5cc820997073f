/*
 * Resolves repository-relative paths against a source root and reads committed test files,
 * reporting a missing or unreadable file as a non-fatal test failure so the calling test keeps
 * running.
 */
#include "tests/testkit/TestData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace inkfold::test {

QString sourcePath(const QString &relative)
{
    // An environment value that is set but empty counts as unset, so the folder compiled into the
    // build is used.
    const QString root = qEnvironmentVariableIsEmpty("INKFOLD_SOURCE_DIR") ? QStringLiteral(INKFOLD_SOURCE_DIR)
                                                                            : qEnvironmentVariable("INKFOLD_SOURCE_DIR");
    const QString path = QDir(root).filePath(relative);
    if (!QFileInfo::exists(path))
        ADD_FAILURE() << "source file not found: " << path.toStdString();
    return path;
}

QString testDataPath(const QString &relative)
{
    return sourcePath(QStringLiteral("tests/") + relative);
}

QByteArray readTestData(const QString &relative)
{
    QFile file(testDataPath(relative));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read test data: " << relative.toStdString();
        // The caller gets empty bytes and carries on, so later checks fail against empty content.
        return QByteArray();
    }
    return file.readAll();
}

} // namespace inkfold::test
