/*
 * Points the stderr descriptor at the file held in _file while the capture lives, keeping a
 * duplicate of the old descriptor to restore on destruction; text() reads back what was written so
 * far.
 */
#include "tests/testkit/StandardErrorCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace inkfold::test {

StandardErrorCapture::StandardErrorCapture()
{
    EXPECT_TRUE(_file.open());
    // Flushed first so output buffered by stdio goes to the old stderr, not the file.
    std::fflush(stderr);
    _saved = ::dup(STDERR_FILENO);
    EXPECT_GE(::dup2(_file.handle(), STDERR_FILENO), 0);
}

StandardErrorCapture::~StandardErrorCapture()
{
    std::fflush(stderr);
    if (_saved >= 0) {
        ::dup2(_saved, STDERR_FILENO);
        ::close(_saved);
    }
}

QByteArray StandardErrorCapture::text()
{
    // Pushes stdio-buffered output into the file before it is read back.
    std::fflush(stderr);
    QFile file(_file.fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace inkfold::test
