#pragma once
// The desktop of a Wayland session. Wayland lets no client grab keys globally, post
// input to another or learn which window is active; the accessibility bus still tells
// which application is in front, which element has its focus and what it holds, and
// edits text through its EditableText interface. So: the application in front from the
// bus (WaylandApplications), the accessibility interface as on X11 (AtspiAccessibility,
// its own thread), no keyboard and no hotkey (UnsupportedDesktop's: a capture comes from
// `inkfold --capture` bound to a shortcut of the desktop), the clipboard Qt's.

#include "native/platform/Desktop.h"
#include "native/platform/qt/UnsupportedDesktop.h"
#include "native/platform/wayland/WaylandApplications.h"
#include "native/platform/atspi/AtspiAccessibility.h"
#include "native/platform/qt/EventLoopHostTime.h"

#include <memory>

namespace inkfold::host {

class WaylandDesktop
{
public:
    // None unless Qt runs on its wayland platform. The three services must outlive the
    // desktop.
    static std::unique_ptr<WaylandDesktop> open(MainQueue &mainQueue, Workspace &workspace, Pasteboard &pasteboard);

    Desktop desktop();

    AtspiAccessibility &accessibility() { return _accessibility; }
    WaylandApplications &applications() { return _applications; }

private:
    WaylandDesktop(MainQueue &mainQueue, Workspace &workspace, Pasteboard &pasteboard);

    MainQueue &_mainQueue;
    Workspace &_workspace;
    Pasteboard &_pasteboard;
    // Its sleeps run the event loop as on X11 (nothing there is X11's own).
    EventLoopHostTime _time;
    AtspiAccessibility _accessibility;
    WaylandApplications _applications;
    UnsupportedDesktop _none;
};

} // namespace inkfold::host
