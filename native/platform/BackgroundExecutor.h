#pragma once
// The platform's shared background executor: runs jobs off the main thread, several
// at once. A job reaches main-thread state only by posting to the main queue.

#include <functional>

namespace inkfold::host {

class BackgroundExecutor
{
public:
    using Job = std::function<void()>;

    virtual ~BackgroundExecutor() = default;

    // Runs the job later, never inside run(). Safe to call from any thread.
    virtual void run(Job job) = 0;
};

} // namespace inkfold::host
