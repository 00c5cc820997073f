#include "tests/testkit/WatchedFifo.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace inkfold::test {

WatchedFifo::WatchedFifo(QString path, std::chrono::milliseconds grace) : _path(std::move(path))
{
    EXPECT_EQ(::mkfifo(QFile::encodeName(_path).constData(), 0666), 0) << qPrintable(_path) << ": errno " << errno;
    _watcher = std::thread([this, grace] { watch(grace); });
}

WatchedFifo::~WatchedFifo()
{
    {
        std::lock_guard lock(_mutex);
        _stop = true;
    }
    _wake.notify_all();
    _watcher.join();
}

void WatchedFifo::watch(std::chrono::milliseconds grace)
{
    std::unique_lock lock(_mutex);
    if (_wake.wait_for(lock, grace, [this] { return _stop; }))
        return;
    const QByteArray native = QFile::encodeName(_path);
    // Opening the writing end without blocking succeeds only while a reader has it open.
    while (!_wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return _stop; })) {
        const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            _released = true;
        }
    }
}

} // namespace inkfold::test
