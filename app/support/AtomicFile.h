#pragma once
// Crash-safe replacement of a whole file: the bytes go to a temporary file of this writer's
// own in the same folder, are flushed to the disk, and only then renamed over the target,
// so a reader (or the next run after a crash or power loss) sees either the old content or
// the new one, never a mix. Two writers of one target (two threads, two processes) never
// touch each other's temporary file.

#include "app/support/Failure.h"

#include <QByteArray>
#include <QString>

namespace inkfold {

// A file-system failure of a write; what() names the step, the path and the system's
// reason, e.g. "Cannot write /a/config.json.tmp-81-3f9c20aa: No space left on device (errno 28)".
class FileWriteError : public Failure
{
public:
    FileWriteError(const QString &message, int code);
    // The errno of the failed call.
    int code() const { return _code; }

private:
    int _code;
};

// What every temporary file of writeFileAtomically for target begins with: "<target>.tmp-".
// The rest is the writer's process id, "-" and random hexadecimal digits.
QString atomicTempPrefix(const QString &target);

// Writes bytes to target atomically: create "<target>.tmp-<pid>-<random>" exclusively,
// give it the permission bits of the file it replaces (when there is one), write
// everything, fsync, close, rename(2) over target, fsync the folder. Throws
// FileWriteError on any failure; the target then keeps its old content and the temporary
// file is removed. The folder must exist. Temporary files that killed writers left behind
// (their process gone, the file a minute old; or "<target>.tmp" of earlier versions, a
// minute old) are removed after a successful write.
void writeFileAtomically(const QString &target, const QByteArray &bytes);

} // namespace inkfold
