#include "native/platform/x11/X11Desktop.h"

#include <QGuiApplication>

namespace inkfold::host {

std::unique_ptr<X11Desktop> X11Desktop::open(MainQueue &mainQueue, Workspace &workspace, QtPasteboard &pasteboard)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    std::unique_ptr<X11Connection> connection = X11Connection::open();
    if (!connection)
        return nullptr;
    return std::unique_ptr<X11Desktop>(new X11Desktop(std::move(connection), mainQueue, workspace, pasteboard));
}

bool X11Desktop::prepareProcess()
{
    // Qt leaves GLib out only for a value that is not empty.
    if (!qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        return false;
    qputenv("QT_NO_GLIB", "1");
    return true;
}

X11Desktop::X11Desktop(std::unique_ptr<X11Connection> connection, MainQueue &mainQueue, Workspace &workspace,
                       QtPasteboard &pasteboard)
    : _mainQueue(mainQueue)
    , _workspace(workspace)
    , _connection(std::move(connection))
    , _applications(std::make_unique<X11Applications>(*_connection))
    , _keyboard(std::make_unique<X11Keyboard>(*_connection))
    , _hotkeys(std::make_unique<X11Hotkeys>(*_connection, *_keyboard, mainQueue, [this] { return _time.sleeping(); }))
    , _pasteboard(std::make_unique<X11Pasteboard>(pasteboard, *_connection, _time))
    , _motion(std::make_unique<X11MotionSetting>(*_connection))
    , _accessibility(_time)
{
    // The worker opens an X connection of its own as it starts, and libXau reads the
    // authority file into a static buffer: no connection of ours opens meanwhile (the
    // keyboard opens one per keymap read). Its first answer comes once it has started.
    _accessibility.isTrusted(false);
}

X11Desktop::~X11Desktop()
{
    // The hotkeys give their grabs back on a connection that still lives.
    _pasteboard.reset();
    _hotkeys.reset();
    _motion.reset();
    _keyboard.reset();
    _applications.reset();
}

Desktop X11Desktop::desktop()
{
    return Desktop{_time, _mainQueue, *_applications, _workspace, _accessibility, *_pasteboard, *_keyboard, *_hotkeys};
}

} // namespace inkfold::host
