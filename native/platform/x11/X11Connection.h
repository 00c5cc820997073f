#pragma once
// A connection of our own to the X server that Qt's xcb platform shows its windows on.
// Its events are read on the main thread through a socket notifier and handed to the
// listeners in arrival order. A round trip may pull events into xcb's queue without
// the socket becoming readable again, so every round trip schedules a later read of
// that queue: listeners never run inside a request of ours.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace inkfold::host {

class X11Connection final : public QObject
{
    Q_OBJECT
public:
    using Listener = std::function<void(const xcb_generic_event_t &event)>;
    using ListenerId = quint64;

    // None when the display cannot be opened. displayName null: $DISPLAY.
    static std::unique_ptr<X11Connection> open(const char *displayName = nullptr);
    ~X11Connection() override;

    xcb_connection_t *connection() const { return _connection; }
    xcb_window_t root() const { return _root; }
    // The number of the screen the connection opened on (the display name's ".n").
    int screen() const { return _screen; }
    // The display as given to open(); null for $DISPLAY.
    const char *displayName() const { return _displayName.isNull() ? nullptr : _displayName.constData(); }
    // The connection broke (the server went away); every request then fails.
    bool broken() const;

    ListenerId listen(Listener listener);
    void unlisten(ListenerId id);

    // The atom of a name, interned once; XCB_ATOM_NONE when the server does not answer.
    xcb_atom_t atom(const char *name);
    // A window's property of the given type as raw bytes; none when it is missing.
    std::optional<QByteArray> property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                       quint32 longLength = 1024);
    // The first 32-bit value of a CARDINAL or WINDOW property.
    std::optional<quint32> cardinal(xcb_window_t window, const char *name, xcb_atom_t type);
    // Whether the window has the property at all (of any type).
    bool hasProperty(xcb_window_t window, const char *name);

    // Reads xcb's queue on a later turn of the event loop; call after round trips.
    void readQueuedLater();
    // Sends what is buffered and waits until the server has handled it.
    void sync();

private:
    X11Connection(xcb_connection_t *connection, xcb_window_t root, int screen, QByteArray displayName);
    void readEvents();

    xcb_connection_t *_connection;
    xcb_window_t _root;
    int _screen;
    QByteArray _displayName;
    QSocketNotifier *_notifier = nullptr;
    std::map<ListenerId, Listener> _listeners;
    ListenerId _nextListener = 1;
    std::map<QByteArray, xcb_atom_t> _atoms;
    bool _readScheduled = false;
};

// Frees a reply or an error that xcb allocated.
struct XcbFree
{
    void operator()(void *p) const { std::free(p); }
};
template<typename T>
using XcbReply = std::unique_ptr<T, XcbFree>;

} // namespace inkfold::host
