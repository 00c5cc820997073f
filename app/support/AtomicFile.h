#pragma once
// Crash-safe replacement of a whole file: the bytes go to "<file>.tmp", are flushed to
// the disk, and only then renamed over the target, so a reader (or the next run after
// a crash or power loss) sees either the old content or the new one, never a mix.

#include "app/support/Failure.h"

#include <QByteArray>
#include <QString>

namespace inkfold {

// A file-system failure of a write; what() names the step, the path and the system's
// reason, e.g. "Cannot write /a/config.json.tmp: No space left on device (errno 28)".
class FileWriteError : public Failure
{
public:
    FileWriteError(const QString &message, int code);
    // The errno of the failed call.
    int code() const { return _code; }

private:
    int _code;
};

// Path of the temporary file that writeFileAtomically uses for target.
QString atomicTempPath(const QString &target);

// Writes bytes to target atomically: open "<target>.tmp" (replacing a file of that
// name), write everything, fsync, close, rename(2) over target, fsync the folder.
// Throws FileWriteError on any failure; the target then keeps its old content and a
// partly written ".tmp" is removed. The folder must exist.
void writeFileAtomically(const QString &target, const QByteArray &bytes);

} // namespace inkfold
