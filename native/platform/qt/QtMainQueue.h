#pragma once
// The main queue on Qt's event loop: tasks are queued to an object that lives on the
// thread that made the queue (the main thread), so they run there in posting order.
// The queue owns every task until it runs, timed ones too: close() (and the queue's
// destruction) drops what still waits, queued or timed, at that moment, and a task
// posted after close() is dropped at once. Dropping a task destroys what it holds,
// so the owner closes the queue while everything its tasks hold still works.

#include "native/platform/MainQueue.h"

#include <QObject>
#include <mutex>

namespace inkfold::host {

class QtMainQueue final : public MainQueue
{
public:
    QtMainQueue();
    ~QtMainQueue() override;

    void post(Task task) override;
    void postAfter(std::chrono::milliseconds delay, Task task) override;

    // Drops every task still waiting, now; later posts are dropped at once. Main thread only.
    void close();

private:
    class Context;

    std::mutex _mutex;
    // None once closed.
    Context *_context;
};

} // namespace inkfold::host
