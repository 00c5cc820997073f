#pragma once
// SHA-256 of a file through OpenSSL's EVP interface (the hardware path), read in 1 MiB
// blocks, so that a worker can stop between two blocks.

#include <QString>

#include <atomic>
#include <memory>

namespace inkfold {

// Lower-case hex SHA-256 of a file. Returns an empty string when `stop` becomes true
// between two blocks. Throws std::system_error when the file cannot be read.
QString sha256OfFile(const QString &path, std::shared_ptr<const std::atomic<bool>> stop = nullptr);
// How many times sha256OfFile has been called in this process (a hashed file is read
// whole, so this tells a check that trusted its record from one that re-read the file).
int sha256OfFileCalls();

} // namespace inkfold
