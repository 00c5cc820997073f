#pragma once
// The desktop of an X11 session: the services Qt does not offer (applications,
// accessibility, keyboard, hotkeys, time) over a connection of our own, bundled with
// the Qt services the caller owns (main queue, workspace); the caller's Qt clipboard is
// read only while its owner answers (X11Pasteboard).

#include "native/platform/Desktop.h"
#include "native/platform/atspi/AtspiAccessibility.h"
#include "native/platform/x11/X11Applications.h"
#include "native/platform/x11/X11Connection.h"
#include "native/platform/qt/EventLoopHostTime.h"
#include "native/platform/x11/X11Hotkeys.h"
#include "native/platform/x11/X11Keyboard.h"
#include "native/platform/x11/X11Pasteboard.h"
#include "native/platform/x11/X11MotionSetting.h"

#include <memory>

namespace inkfold::host {

class X11Desktop
{
public:
    // None unless Qt runs on its xcb platform and the display opens. The three
    // services must outlive the desktop.
    static std::unique_ptr<X11Desktop> open(MainQueue &mainQueue, Workspace &workspace, QtPasteboard &pasteboard);
    ~X11Desktop();

    // Before the application object exists: Qt's main loop must leave GLib's default
    // context alone, which libatspi binds connections to (see AtspiAccessibility). True
    // when it set QT_NO_GLIB, which the caller takes back once the application exists so
    // that programs it starts do not inherit it.
    static bool prepareProcess();

    Desktop desktop();

    X11Connection &connection() { return *_connection; }
    EventLoopHostTime &time() { return _time; }
    X11Applications &applications() { return *_applications; }
    AtspiAccessibility &accessibility() { return _accessibility; }
    X11Keyboard &keyboard() { return *_keyboard; }
    X11Hotkeys &hotkeys() { return *_hotkeys; }
    X11Pasteboard &pasteboard() { return *_pasteboard; }
    // The desktop's animation setting, for the screens' reduced motion.
    X11MotionSetting &motion() { return *_motion; }

private:
    X11Desktop(std::unique_ptr<X11Connection> connection, MainQueue &mainQueue, Workspace &workspace,
               QtPasteboard &pasteboard);

    MainQueue &_mainQueue;
    Workspace &_workspace;
    std::unique_ptr<X11Connection> _connection;
    EventLoopHostTime _time;
    std::unique_ptr<X11Applications> _applications;
    std::unique_ptr<X11Keyboard> _keyboard;
    std::unique_ptr<X11Hotkeys> _hotkeys;
    std::unique_ptr<X11Pasteboard> _pasteboard;
    std::unique_ptr<X11MotionSetting> _motion;
    // Built after every connection above (see the constructor).
    AtspiAccessibility _accessibility;
};

// The X11 desktop when Qt runs on xcb and the display opens, else none.
inline std::unique_ptr<X11Desktop> makeX11Desktop(MainQueue &mainQueue, Workspace &workspace, QtPasteboard &pasteboard)
{
    return X11Desktop::open(mainQueue, workspace, pasteboard);
}

} // namespace inkfold::host
