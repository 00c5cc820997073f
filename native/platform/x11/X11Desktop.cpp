#include "native/platform/x11/X11Desktop.h"

#include <QGuiApplication>

namespace inkfold::host {

std::unique_ptr<X11Desktop> X11Desktop::open(MainQueue &mainQueue, Workspace &workspace, Pasteboard &pasteboard)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    std::unique_ptr<X11Connection> connection = X11Connection::open();
    if (!connection)
        return nullptr;
    return std::unique_ptr<X11Desktop>(new X11Desktop(std::move(connection), mainQueue, workspace, pasteboard));
}

X11Desktop::X11Desktop(std::unique_ptr<X11Connection> connection, MainQueue &mainQueue, Workspace &workspace,
                       Pasteboard &pasteboard)
    : _mainQueue(mainQueue)
    , _workspace(workspace)
    , _pasteboard(pasteboard)
    , _connection(std::move(connection))
    , _applications(std::make_unique<X11Applications>(*_connection))
    , _keyboard(std::make_unique<X11Keyboard>(*_connection))
    , _hotkeys(std::make_unique<X11Hotkeys>(*_connection, *_keyboard, mainQueue, [this] { return _time.sleeping(); }))
    , _motion(std::make_unique<X11MotionSetting>(*_connection))
{
}

X11Desktop::~X11Desktop()
{
    // The hotkeys give their grabs back on a connection that still lives.
    _hotkeys.reset();
    _motion.reset();
    _keyboard.reset();
    _applications.reset();
}

Desktop X11Desktop::desktop()
{
    return Desktop{_time, _mainQueue, *_applications, _workspace, _accessibility, _pasteboard, *_keyboard, *_hotkeys};
}

} // namespace inkfold::host
