#pragma once
// The cooperative stop signal of one request, shared by everything it starts.
// Listeners run synchronously on cancel and must not block.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace inkfold {

class Cancellation
{
public:
    using Listener = std::function<void()>;
    // Identifies one added listener; removeListener takes it.
    using ListenerHandle = std::uint64_t;

    // Sets the flag, then calls every listener once in the order added, from a copy
    // taken first, then empties the list. A second call does nothing.
    void cancel();
    bool cancelled() const { return _cancelled; }
    // Throws Cancelled when the flag is set.
    void throwIfCancelled() const;
    // Adds a listener; when already cancelled, calls it at once and keeps nothing (returns 0).
    ListenerHandle onCancel(Listener listener);
    // Removes the listener with this handle, if present.
    void removeListener(ListenerHandle handle);
    std::size_t listenerCount() const { return _listeners.size(); }

private:
    bool _cancelled = false;
    std::uint64_t _nextHandle = 1;
    std::vector<std::pair<ListenerHandle, Listener>> _listeners;
};

using CancellationPtr = std::shared_ptr<Cancellation>;

} // namespace inkfold
