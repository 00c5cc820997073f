#pragma once
// The host's clock. sleep() returns once the duration has passed. On the main thread
// some desktops run the event loop meanwhile (the X11 one does, without user input, so
// that the clipboard hears of other clients): main-queue tasks and channel messages
// may then run inside it. Callers that must not be re-entered guard themselves.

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
