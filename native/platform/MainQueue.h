#pragma once
// The main thread's queue of tasks. Tasks run one after the other on the main thread,
// each on a later turn than the one that posted it, never inside post().

#include <chrono>
#include <functional>

namespace inkfold::host {

class MainQueue
{
public:
    using Task = std::function<void()>;

    virtual ~MainQueue() = default;

    // Runs the task after every task posted before it. Safe to call from any thread.
    virtual void post(Task task) = 0;
    // Runs the task once the delay has passed. Main thread only.
    virtual void postAfter(std::chrono::milliseconds delay, Task task) = 0;
};

} // namespace inkfold::host
