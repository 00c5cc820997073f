#pragma once
// A background executor for tests: jobs wait until the test runs them on its own
// thread, so a request's steps interleave with main-queue tasks exactly as the test
// pumps them.

#include "native/platform/BackgroundExecutor.h"

#include <deque>
#include <mutex>

namespace inkfold::host {

class PumpedExecutor final : public BackgroundExecutor
{
public:
    void run(Job job) override;

    // Runs queued jobs, and those they queue, until none is left; answers how many ran.
    int runPending();
    std::size_t queued() const;

private:
    mutable std::mutex _mutex;
    std::deque<Job> _jobs;
};

} // namespace inkfold::host
