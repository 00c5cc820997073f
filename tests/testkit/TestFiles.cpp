#include "tests/testkit/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace inkfold::test {

EnvGuard::EnvGuard(const char *name, std::optional<QString> value) : _name(name)
{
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
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

} // namespace inkfold::test
