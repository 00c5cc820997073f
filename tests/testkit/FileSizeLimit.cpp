#include "tests/testkit/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <csignal>

namespace inkfold::test {

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    // Without this the write that crosses the limit kills the process with SIGXFSZ.
    _oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &_old), 0);
    rlimit limited = _old;
    limited.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
}

FileSizeLimit::~FileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &_old);
    std::signal(SIGXFSZ, _oldHandler);
}

} // namespace inkfold::test
