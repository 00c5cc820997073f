#pragma once
// A FIFO where a stored file is expected, watched so that code under test that opens it for
// reading and blocks does not hang the test for good: after a grace time a watcher opens
// the FIFO's writing end and closes it, which lets such a reader go on (it reads an empty
// file), and records that it had to. Code that never opens or reads a FIFO is never seen by
// the watcher, whatever the time taken.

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
    // Makes the FIFO at path (the folder must exist); fails the test when it cannot.
    explicit WatchedFifo(QString path, std::chrono::milliseconds grace = std::chrono::seconds(5));
    ~WatchedFifo();
    WatchedFifo(const WatchedFifo &) = delete;
    WatchedFifo &operator=(const WatchedFifo &) = delete;

    const QString &path() const { return _path; }
    // A reader was found waiting on the FIFO and had to be let go.
    bool blockedAReader() const { return _released; }

private:
    void watch(std::chrono::milliseconds grace);

    QString _path;
    std::atomic<bool> _released = false;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stop = false;
    std::thread _watcher;
};

} // namespace inkfold::test
