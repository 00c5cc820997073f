/*
 * Builds the Wayland desktop only when Qt runs as a GUI application on a wayland platform. It then
 * hands out a Desktop whose services are its own members or the three references it was given.
 */
#include "native/platform/wayland/WaylandDesktop.h"

#include <QGuiApplication>

namespace inkfold::host {

std::unique_ptr<WaylandDesktop> WaylandDesktop::open(MainQueue &mainQueue, Workspace &workspace,
                                                     Pasteboard &pasteboard)
{
    // The cast is checked first because platformName needs a QGuiApplication. The prefix test also
    // admits names such as wayland-egl.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        || !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
    return std::unique_ptr<WaylandDesktop>(new WaylandDesktop(mainQueue, workspace, pasteboard));
}

// Members are built in declaration order: _time before _accessibility, which takes it, and
// _accessibility before _applications, which takes that.
WaylandDesktop::WaylandDesktop(MainQueue &mainQueue, Workspace &workspace, Pasteboard &pasteboard)
    : _mainQueue(mainQueue)
    , _workspace(workspace)
    , _pasteboard(pasteboard)
    , _accessibility(_time)
    , _applications(_accessibility)
{
}

Desktop WaylandDesktop::desktop()
{
    // The last two places both take _none, which makes no key events and refuses every hotkey.
    return Desktop{_time, _mainQueue, _applications, _workspace, _accessibility, _pasteboard, _none, _none};
}

} // namespace inkfold::host
