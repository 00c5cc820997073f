/*
 * Owns one xcb connection, watches its socket on the main thread and passes each event to every
 * registered listener. Requests are answered synchronously; each one that waits for a reply calls
 * readQueuedLater, which schedules at most one pending readEvents to drain what the round trip
 * queued. Atoms are interned once per name and cached for the connection's life.
 */
#include "native/platform/x11/X11Connection.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <cstring>

namespace inkfold::host {

std::unique_ptr<X11Connection> X11Connection::open(const char *displayName)
{
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(displayName, &screenNumber);
    // On failure xcb_connect can return a connection in an error state rather than null, and that
    // still has to be disconnected.
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // screenNumber comes from the display name; if there are fewer screens than that, the open
    // fails.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11Connection>(new X11Connection(connection, screens.data->root, screenNumber,
                                                            displayName ? QByteArray(displayName) : QByteArray()));
}

X11Connection::X11Connection(xcb_connection_t *connection, xcb_window_t root, int screen, QByteArray displayName)
    : _connection(connection)
    , _root(root)
    , _screen(screen)
    , _displayName(std::move(displayName))
{
    _notifier = new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &X11Connection::readEvents);
}

X11Connection::~X11Connection()
{
    // The notifier goes first, so it stops watching the socket before disconnect closes it.
    delete _notifier;
    xcb_disconnect(_connection);
}

bool X11Connection::broken() const
{
    return xcb_connection_has_error(_connection) != 0;
}

X11Connection::ListenerId X11Connection::listen(Listener listener)
{
    const ListenerId id = _nextListener++;
    _listeners[id] = std::move(listener);
    return id;
}

void X11Connection::unlisten(ListenerId id)
{
    _listeners.erase(id);
}

void X11Connection::readEvents()
{
    // Cleared first, so a round trip made inside a listener schedules a fresh read.
    _readScheduled = false;
    if (broken()) {
        // A broken connection stays readable forever; nothing more will come.
        _notifier->setEnabled(false);
        return;
    }
    while (xcb_generic_event_t *raw = xcb_poll_for_event(_connection)) {
        XcbReply<xcb_generic_event_t> event(raw);
        // Copies: a listener may add or remove listeners.
        std::vector<Listener> listeners;
        // A listener removed during this event still receives it, because the copy was taken
        // before.
        for (const auto &[id, listener] : _listeners)
            listeners.push_back(listener);
        for (const Listener &listener : listeners)
            listener(*event);
    }
}

void X11Connection::readQueuedLater()
{
    if (_readScheduled)
        return;
    _readScheduled = true;
    QMetaObject::invokeMethod(this, &X11Connection::readEvents, Qt::QueuedConnection);
}

void X11Connection::sync()
{
    // GetInputFocus is a cheap request whose reply comes only after the server has handled
    // everything sent before it.
    XcbReply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(_connection, xcb_get_input_focus(_connection), nullptr));
    readQueuedLater();
}

xcb_atom_t X11Connection::atom(const char *name)
{
    const QByteArray key(name);
    if (auto it = _atoms.find(key); it != _atoms.end())
        return it->second;
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        _connection, xcb_intern_atom(_connection, 0, quint16(key.size()), key.constData()), nullptr));
    readQueuedLater();
    // A failure is not cached: the next call asks the server again.
    if (!reply)
        return XCB_ATOM_NONE;
    _atoms[key] = reply->atom;
    return reply->atom;
}

std::optional<QByteArray> X11Connection::property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                                  quint32 longLength)
{
    if (window == XCB_WINDOW_NONE || property == XCB_ATOM_NONE)
        return std::nullopt;
    // longLength counts 32-bit units: the default 1024 reads at most 4096 bytes, and longer values
    // are cut.
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        _connection, xcb_get_property(_connection, 0, window, property, type, 0, longLength), nullptr));
    readQueuedLater();
    // Type NONE means the property is missing; a value of another type is refused as well.
    if (!reply || reply->type == XCB_ATOM_NONE || (type != XCB_ATOM_ANY && reply->type != type))
        return std::nullopt;
    const int length = xcb_get_property_value_length(reply.get());
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())), length);
}

std::optional<quint32> X11Connection::cardinal(xcb_window_t window, const char *name, xcb_atom_t type)
{
    // One unit is read, four bytes; a shorter value yields none.
    const std::optional<QByteArray> value = property(window, atom(name), type, 1);
    if (!value || value->size() < 4)
        return std::nullopt;
    quint32 v = 0;
    std::memcpy(&v, value->constData(), sizeof v);
    return v;
}

bool X11Connection::hasProperty(xcb_window_t window, const char *name)
{
    // Length 0 transfers no bytes, yet the reply's type still tells whether the property exists.
    return property(window, atom(name), XCB_ATOM_ANY, 0).has_value();
}

} // namespace inkfold::host
