#pragma once
// Running applications of an X11 desktop. The application in front is the one whose
// window the window manager names in _NET_ACTIVE_WINDOW, or, without a window manager
// that keeps it, the one that owns the window with the input focus. An application is
// its process (_NET_WM_PID): a window without one belongs to no application. Its
// identifier and name are the class part of the window's WM_CLASS.

#include "native/platform/Applications.h"

#include <xcb/xcb.h>

#include <memory>

namespace inkfold::host {

class X11Connection;

// The process has ended: it is gone, or a zombie its parent has not collected yet.
bool processEnded(Pid pid);

class X11Applications final : public Applications
{
public:
    explicit X11Applications(X11Connection &connection);
    ~X11Applications() override;

    // The handle remembers the window it was found through: activating it brings
    // that window back.
    ApplicationRef frontmost() const override;
    ApplicationRef current() const override;
    quint64 modifierFlags() const override;

    // The client window of the application in front; XCB_WINDOW_NONE when there is none.
    xcb_window_t frontWindow() const;

private:
    // Handles outlive this object: they reach the connection only while it lives.
    std::shared_ptr<X11Connection *> _connection;
    ApplicationRef _self;
};

} // namespace inkfold::host
