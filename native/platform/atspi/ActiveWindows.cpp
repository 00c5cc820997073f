/*
 * Keeps the active windows oldest first, an activation moving its window to the end; front() walks
 * them from the newest end to the first whose connection gives a nonzero pid other than self.
 */
#include "native/platform/atspi/ActiveWindows.h"

#include <algorithm>

namespace inkfold::host {

void ActiveWindows::activated(const BusObject &window)
{
    ++_changes;
    // Erasing first keeps one entry per window, so one trim keeps the list within kLimit.
    std::erase(_windows, window);
    _windows.push_back(window);
    if (_windows.size() > kLimit)
        _windows.erase(_windows.begin());
}

void ActiveWindows::deactivated(const BusObject &window)
{
    ++_changes;
    std::erase(_windows, window);
}

void ActiveWindows::forget(const std::string &bus)
{
    std::erase_if(_windows, [&](const BusObject &window) { return window.bus == bus; });
}

std::optional<ActiveWindows::Front>
ActiveWindows::front(const std::function<std::optional<quint32>(const std::string &)> &pidOf, quint32 self) const
{
    for (auto it = _windows.rbegin(); it != _windows.rend(); ++it) {
        const std::optional<quint32> pid = pidOf(it->bus);
        if (pid && *pid != 0 && *pid != self)
            return Front{*it, *pid};
    }
    return std::nullopt;
}

} // namespace inkfold::host
