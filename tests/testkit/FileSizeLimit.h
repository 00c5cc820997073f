#pragma once
// A full disk for this process only: while a FileSizeLimit lives, no write may make a file
// larger than the limit; such a write fails with EFBIG ("File too large"), as it would with
// ENOSPC on a full disk. Reads, renames and removals still work. The limit covers the whole
// process (every thread) and every file it writes, a test log included: keep the scope to
// the steps that must fail, and check their outcome after it.

#include <sys/resource.h>

namespace inkfold::test {

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes = 0);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit _old{};
    void (*_oldHandler)(int) = nullptr;
};

} // namespace inkfold::test
