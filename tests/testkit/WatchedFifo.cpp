/*
 * A watcher thread started in the constructor waits out the grace time, then either keeps opening
 * and closing the FIFO's writing end to release blocked readers, or holds the reading end and
 * drains it for writers. The destructor sets _stop under the mutex and notifies, which ends the
 * grace wait or the current 20 ms poll, then joins the thread before any member is destroyed.
 */
#include "tests/testkit/WatchedFifo.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace inkfold::test {

WatchedFifo::WatchedFifo(QString path, std::chrono::milliseconds grace, Watch mode)
    : _path(std::move(path)), _watch(mode)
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
    // With a predicate, wait_for returns true when _stop was set, so an object destroyed within
    // the grace time never touches the FIFO.
    if (_wake.wait_for(lock, grace, [this] { return _stop; }))
        return;
    if (_watch == Watch::writers) {
        watchWriters(lock);
        return;
    }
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

void WatchedFifo::watchWriters(std::unique_lock<std::mutex> &lock)
{
    // Held until the end: a writer released by it must not meet a closed reading end.
    const int fd = ::open(QFile::encodeName(_path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    char bytes[4096];
    // Each poll drains everything readable, then sleeps up to 20 ms unless stopped.
    do {
        while (::read(fd, bytes, sizeof bytes) > 0)
            _written = true;
    } while (!_wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return _stop; }));
    // One last drain after the stop, so bytes written just before it are still counted.
    while (::read(fd, bytes, sizeof bytes) > 0)
        _written = true;
    ::close(fd);
}

} // namespace inkfold::test
