#pragma once
// Small file and environment helpers shared by tests that work on real folders.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace inkfold::test {

// Sets or unsets one environment variable for the scope of a test.
class EnvGuard
{
public:
    EnvGuard(const char *name, std::optional<QString> value);
    ~EnvGuard();
    EnvGuard(const EnvGuard &) = delete;
    EnvGuard &operator=(const EnvGuard &) = delete;

private:
    const char *_name;
    std::optional<QString> _old;
};

// The file's bytes, or "<missing>" when it cannot be read.
QByteArray readAll(const QString &path);
// Writes bytes plainly (not atomically), creating the folder; fails the test on error.
void writePlain(const QString &path, const QByteArray &bytes);
// Paths of the temporary files of atomic writes of target present in its folder (every
// name that begins with the target's name and ".tmp").
QStringList tempFilesOf(const QString &target);
// Removes them all.
void removeTempFilesOf(const QString &target);

} // namespace inkfold::test
