#pragma once
// The host's clock. sleep() blocks the calling thread: while the main thread sleeps,
// no main-queue task, channel message or hotkey press is handled.

#include <chrono>

namespace inkfold::host {

class HostTime
{
public:
    virtual ~HostTime() = default;

    // Monotonic time since an arbitrary origin.
    virtual std::chrono::milliseconds now() const = 0;
    virtual void sleep(std::chrono::milliseconds duration) = 0;
};

} // namespace inkfold::host
