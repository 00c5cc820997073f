/*
 * Implements the request stop flag and its listeners. cancel sets the flag before any listener
 * runs. onCancel hands out handles counting up from 1, so the 0 it returns after cancellation
 * never names a stored listener, and removeListener ignores it.
 */
#include "app/support/Cancellation.h"

#include "app/support/Failure.h"

#include <algorithm>

namespace inkfold {

void Cancellation::cancel()
{
    if (_cancelled)
        return;
    _cancelled = true;
    // Looping over a copy lets a listener call removeListener or onCancel during the loop. Because
    // the flag is already set, onCancel then runs the new listener at once.
    const auto copy = _listeners;
    for (const auto &entry : copy)
        entry.second();
    _listeners.clear();
}

void Cancellation::throwIfCancelled() const
{
    if (_cancelled)
        throw Cancelled();
}

Cancellation::ListenerHandle Cancellation::onCancel(Listener listener)
{
    if (_cancelled) {
        listener();
        return 0;
    }
    const ListenerHandle handle = _nextHandle++;
    _listeners.emplace_back(handle, std::move(listener));
    return handle;
}

void Cancellation::removeListener(ListenerHandle handle)
{
    auto it = std::find_if(_listeners.begin(), _listeners.end(),
                           [handle](const auto &entry) { return entry.first == handle; });
    if (it != _listeners.end())
        _listeners.erase(it);
}

} // namespace inkfold
