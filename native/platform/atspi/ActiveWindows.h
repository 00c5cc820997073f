#pragma once
// The top-level windows of the accessibility bus that say they are active, newest
// activation first. A window counts from its activation (window:activate, or its
// frame's object:state-changed:active, which is all GTK 4 sends) until its own
// deactivation; another window's deactivation changes nothing. So when another
// application's window is activated and this program's window then sends its late
// activate and deactivate (3-30 ms after), that application stays in front. Plain
// data, fed from the bus's event handler, where no other process may be asked.

#include <QtGlobal>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace inkfold::host {

// An object on the accessibility bus: its application's connection and its path there.
struct BusObject
{
    std::string bus;
    std::string path;
    bool operator==(const BusObject &) const = default;
};

class ActiveWindows
{
public:
    // More windows active at once than any desktop shows: the oldest go.
    static constexpr size_t kLimit = 16;

    void activated(const BusObject &window);
    void deactivated(const BusObject &window);
    // The application on this connection left the bus.
    void forget(const std::string &bus);

    struct Front
    {
        BusObject window;
        quint32 pid = 0;
    };
    // The newest active window of another process than `self` (this program's own
    // window is known without the bus). An application is its process: the connections
    // of one process (Firefox: its window events on one, its focus on another) are one.
    // pidOf answers none for a connection whose process cannot be told: passed over.
    std::optional<Front> front(const std::function<std::optional<quint32>(const std::string &)> &pidOf,
                               quint32 self) const;
    bool empty() const { return _windows.empty(); }
    // Counts the activations and deactivations seen.
    quint64 changes() const { return _changes; }

private:
    // Oldest first.
    std::vector<BusObject> _windows;
    quint64 _changes = 0;
};

} // namespace inkfold::host
