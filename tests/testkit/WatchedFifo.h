#pragma once
// A FIFO where a stored file is expected, watched so that code under test that opens it for
// reading and blocks does not hang the test for good: after a grace time a watcher opens
// the FIFO's writing end and closes it, which lets such a reader go on (it reads an empty
// file), and records that it had to. Code that never opens or reads a FIFO is never seen by
// the watcher, whatever the time taken. Watching for writers instead (a log's path), the
// watcher opens the reading end after the grace time and keeps it, which lets a writer
// that waits in open() go on, and records the bytes that such a writer wrote.

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace inkfold::test {

class WatchedFifo
{
public:
    enum class Watch { readers, writers };

    // Makes the FIFO at path (the folder must exist); fails the test when it cannot.
    explicit WatchedFifo(QString path, std::chrono::milliseconds grace = std::chrono::seconds(5),
                         Watch mode = Watch::readers);
    ~WatchedFifo();
    WatchedFifo(const WatchedFifo &) = delete;
    WatchedFifo &operator=(const WatchedFifo &) = delete;

    const QString &path() const { return _path; }
    // A reader was found waiting on the FIFO and had to be let go.
    bool blockedAReader() const { return _released; }
    // Watching writers: a writer got through to the FIFO and wrote into it.
    bool wasWritten() const { return _written; }

private:
    void watch(std::chrono::milliseconds grace);
    void watchWriters(std::unique_lock<std::mutex> &lock);

    QString _path;
    Watch _watch;
    std::atomic<bool> _released = false;
    std::atomic<bool> _written = false;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stop = false;
    std::thread _watcher;
};

} // namespace inkfold::test
