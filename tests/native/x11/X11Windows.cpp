/*
 * Queries and requests about top-level windows, made on a connection the caller supplies, for
 * tests acting as another X client. The constructor interns the three atoms it needs once. Owner
 * lookups read _NET_WM_PID, while focus, close and move send a request and flush it at once
 * without waiting for a reply. Replies are held in unique_ptrs with a free() deleter, so every
 * early return releases them.
 */
#include "tests/native/x11/X11Windows.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace inkfold::test {

namespace {

// xcb allocates replies with malloc, so Reply frees them with free() at the end of their scope.
struct Free
{
    void operator()(void *p) const { std::free(p); }
};
template<typename T>
using Reply = std::unique_ptr<T, Free>;

} // namespace

X11Windows::X11Windows(xcb_connection_t *connection, xcb_window_t root)
    : _c(connection)
    , _root(root)
    , _pid(atom("_NET_WM_PID"))
    , _protocols(atom("WM_PROTOCOLS"))
    , _delete(atom("WM_DELETE_WINDOW"))
{
}

xcb_atom_t X11Windows::atom(const char *name) const
{
    // only_if_exists is 0 here, so a missing atom is created, and NONE comes back only when the
    // request fails.
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(_c, xcb_intern_atom(_c, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_ATOM_NONE;
}

std::optional<qint64> X11Windows::pidOf(xcb_window_t window) const
{
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(_c, xcb_get_property(_c, 0, window, _pid, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    // Exactly one CARDINAL (4 bytes) is required. A missing property, or one of another type or
    // length, yields none.
    if (!reply || xcb_get_property_value_length(reply.get()) != 4)
        return std::nullopt;
    return *static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
}

std::optional<qint64> X11Windows::focusedPid() const
{
    Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(_c, xcb_get_input_focus(_c), nullptr));
    xcb_window_t window = focus ? focus->focus : XCB_WINDOW_NONE;
    // Climbs from the focus window through its parents until one carries _NET_WM_PID, since the
    // focus window itself may lack the property. The walk stops with none at the root, at
    // PointerRoot or at None.
    while (window != XCB_WINDOW_NONE && window != XCB_INPUT_FOCUS_POINTER_ROOT && window != _root) {
        if (const std::optional<qint64> pid = pidOf(window))
            return pid;
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(_c, xcb_query_tree(_c, window), nullptr));
        window = tree ? tree->parent : XCB_WINDOW_NONE;
    }
    return std::nullopt;
}

std::vector<xcb_window_t> X11Windows::shownWindowsOf(qint64 pid) const
{
    std::vector<xcb_window_t> shown;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(_c, xcb_query_tree(_c, _root), nullptr));
    if (!tree)
        return shown;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(_c, xcb_get_window_attributes(_c, children[i]), nullptr));
        // Only direct children of the root are checked, so a matching window nested deeper in the
        // tree is not listed.
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && pidOf(children[i]) == pid)
            shown.push_back(children[i]);
    }
    return shown;
}

void X11Windows::focus(xcb_window_t window) const
{
    // With revert-to-parent, focus falls back to the window's parent if the window goes away.
    xcb_set_input_focus(_c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    xcb_flush(_c);
}

void X11Windows::close(xcb_window_t window) const
{
    // A 32-bit WM_PROTOCOLS message with WM_DELETE_WINDOW in its first word. It is sent with an
    // empty event mask, so it goes to the client that created the window.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = _protocols;
    message.data.data32[0] = _delete;
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(_c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
    xcb_flush(_c);
}

void X11Windows::move(xcb_window_t window, int x, int y) const
{
    const quint32 values[] = {quint32(x), quint32(y)};
    xcb_configure_window(_c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(_c);
}

QRect X11Windows::geometry(xcb_window_t window) const
{
    // The size comes from GetGeometry, and the position comes from translating the window's origin
    // into root coordinates. If either request fails, the result is an empty QRect.
    Reply<xcb_get_geometry_reply_t> size(xcb_get_geometry_reply(_c, xcb_get_geometry(_c, window), nullptr));
    Reply<xcb_translate_coordinates_reply_t> at(
        xcb_translate_coordinates_reply(_c, xcb_translate_coordinates(_c, window, _root, 0, 0), nullptr));
    if (!size || !at)
        return {};
    return {at->dst_x, at->dst_y, size->width, size->height};
}

QRect X11Windows::screen() const { return geometry(_root); }

} // namespace inkfold::test
