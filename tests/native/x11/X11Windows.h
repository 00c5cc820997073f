#pragma once
// Top-level windows as another client of the X server sees them: which process owns a
// window (_NET_WM_PID), which process has the keyboard focus, which windows a process
// shows and where, and the close button's message a window manager would send.

#include <xcb/xcb.h>

#include <QRect>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace inkfold::test {

class X11Windows
{
public:
    X11Windows(xcb_connection_t *connection, xcb_window_t root);

    std::optional<qint64> pidOf(xcb_window_t window) const;
    // The process of the window with the keyboard focus, found up from the focus window.
    std::optional<qint64> focusedPid() const;
    // The process's mapped top-level windows.
    std::vector<xcb_window_t> shownWindowsOf(qint64 pid) const;
    // Gives the window the keyboard focus, as a desktop without a window manager does.
    void focus(xcb_window_t window) const;
    // WM_DELETE_WINDOW, as a window manager sends it for the close button.
    void close(xcb_window_t window) const;
    // Moves the window, as a user dragging it on a desktop without a window manager.
    void move(xcb_window_t window, int x, int y) const;
    // The window's place and size on the screen (the root window's coordinates).
    QRect geometry(xcb_window_t window) const;
    // The whole screen.
    QRect screen() const;

private:
    xcb_atom_t atom(const char *name) const;

    xcb_connection_t *_c;
    xcb_window_t _root;
    xcb_atom_t _pid;
    xcb_atom_t _protocols;
    xcb_atom_t _delete;
};

} // namespace inkfold::test
