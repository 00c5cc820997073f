/*
 * Helpers for tests on real folders: a scoped environment override whose destructor restores the
 * earlier state, plain reads and writes, and a search for leftover temporary files of atomic
 * writes by name prefix.
 */
#include "tests/testkit/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace inkfold::test {

EnvGuard::EnvGuard(const char *name, std::optional<QString> value) : _name(name)
{
    // A variable set to an empty value counts as set, so it is restored as empty rather than
    // removed.
    if (qEnvironmentVariableIsSet(name))
        _old = qEnvironmentVariable(name);
    if (value)
        qputenv(name, value->toLocal8Bit());
    else
        qunsetenv(name);
}

EnvGuard::~EnvGuard()
{
    if (_old)
        qputenv(_name, _old->toLocal8Bit());
    else
        qunsetenv(_name);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

void writePlain(const QString &path, const QByteArray &bytes)
{
    // A fatal assertion in a void helper returns only from this function; the calling test keeps
    // running after the failure.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QStringList tempFilesOf(const QString &target)
{
    const QFileInfo info(target);
    // For target "a/doc.json" the prefix is "doc.json.tmp", so "doc.json.tmp81" matches while
    // "doc.json" itself does not.
    const QString prefix = info.fileName() + QStringLiteral(".tmp");
    QStringList found;
    const QDir folder = info.absoluteDir();
    for (const QString &name : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (name.startsWith(prefix))
            found.append(folder.filePath(name));
    return found;
}

void removeTempFilesOf(const QString &target)
{
    for (const QString &path : tempFilesOf(target))
        QFile::remove(path);
}

} // namespace inkfold::test
