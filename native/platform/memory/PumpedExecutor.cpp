/*
 * Queues jobs under a mutex, and runs them on whichever thread calls runPending.
 */
#include "native/platform/memory/PumpedExecutor.h"

namespace inkfold::host {

void PumpedExecutor::run(Job job)
{
    std::lock_guard lock(_mutex);
    _jobs.push_back(std::move(job));
}

int PumpedExecutor::runPending()
{
    int ran = 0;
    for (;;) {
        Job job;
        {
            std::lock_guard lock(_mutex);
            if (_jobs.empty())
                return ran;
            job = std::move(_jobs.front());
            _jobs.pop_front();
        }
        // The job runs outside the lock, so it may queue more; this same loop then runs those too.
        job();
        ++ran;
    }
}

std::size_t PumpedExecutor::queued() const
{
    std::lock_guard lock(_mutex);
    return _jobs.size();
}

} // namespace inkfold::host
