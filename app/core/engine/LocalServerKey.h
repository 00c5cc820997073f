#pragma once
// The bearer key of every local llama-server this process starts. Made once per process from
// the system's secure random source, so servers left over from an earlier run reject it.
// Never store, log or show it.

#include <QString>

namespace inkfold {

// 64 lower-case hexadecimal characters (32 random bytes).
const QString &localServerKey();

} // namespace inkfold
