#pragma once
// The main queue on Qt's event loop: tasks are queued to an object that lives on the
// thread that made the queue (the main thread), so they run there in posting order.
// Tasks still queued when the queue is destroyed are dropped.

#include "native/platform/MainQueue.h"

#include <QObject>

namespace inkfold::host {

class QtMainQueue final : public MainQueue
{
public:
    QtMainQueue();
    ~QtMainQueue() override;

    void post(Task task) override;
    void postAfter(std::chrono::milliseconds delay, Task task) override;

private:
    QObject *_context;
};

} // namespace inkfold::host
