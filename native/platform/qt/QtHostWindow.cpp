#include "native/platform/qt/QtHostWindow.h"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace inkfold::host {

namespace {

// Qt asks for the focus with the time of the last X event it saw; the server ignores a
// request older than the last focus change, so a window shown without a fresh input
// event of ours (a later start asking this one to show itself) would stay behind. The
// server's current time always counts. A window manager that keeps _NET_ACTIVE_WINDOW
// decides, asked on the user's behalf; without one the window takes the focus itself.
void focusWithServerTime(QWidget &window)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c || !window.windowHandle())
        return;
    const xcb_window_t id = xcb_window_t(window.winId());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const char name[] = "_NET_ACTIVE_WINDOW";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t active = atom ? atom->atom : XCB_ATOM_NONE;
    std::free(atom);
    bool managed = false;
    if (active != XCB_ATOM_NONE) {
        xcb_get_property_reply_t *property =
            xcb_get_property_reply(c, xcb_get_property(c, 0, root, active, XCB_ATOM_ANY, 0, 1), nullptr);
        managed = property && property->type != XCB_ATOM_NONE;
        std::free(property);
    }
    if (managed) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = active;
        message.data.data32[0] = 2; // on the user's behalf
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char *>(&message));
    } else {
        // Without a window manager the map request Qt just sent has taken effect.
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
    }
    xcb_flush(c);
}

} // namespace

void QtHostWindow::activate()
{
    if (_window)
        _window->activateWindow();
}

void QtHostWindow::deminiaturize()
{
    // Only the minimised bit: a full-screen or maximised window comes back as it was.
    if (_window && (_window->windowState() & Qt::WindowMinimized))
        _window->setWindowState(_window->windowState() & ~Qt::WindowMinimized);
}

void QtHostWindow::raiseAndFocus()
{
    if (!_window)
        return;
    _window->show();
    _window->raise();
    _window->activateWindow();
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        focusWithServerTime(*_window);
}

void QtHostWindow::miniaturize()
{
    if (_window)
        _window->showMinimized();
}

void QtHostWindow::hide()
{
    if (_window)
        _window->hide();
}

void QtHostWindow::setFloating(bool floating)
{
    if (!_window || _window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == floating)
        return;
    const bool visible = _window->isVisible();
    _window->setWindowFlag(Qt::WindowStaysOnTopHint, floating);
    if (visible)
        _window->show();
}

bool QtHostWindow::isFullScreen() const
{
    return _window && _window->isFullScreen();
}

bool QtHostWindow::isMaximized() const
{
    return _window && _window->isMaximized();
}

std::optional<QRectF> QtHostWindow::frame() const
{
    if (!_window)
        return std::nullopt;
    return QRectF(_window->frameGeometry());
}

std::optional<QRectF> QtHostWindow::screenArea() const
{
    QScreen *screen = _window ? _window->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return QRectF(screen->availableGeometry());
}

void QtHostWindow::setFrame(const QRectF &frame)
{
    if (!_window)
        return;
    const QRect outer = _window->frameGeometry();
    const QRect inner = _window->geometry();
    const int width = qRound(frame.width()) - (outer.width() - inner.width());
    const int height = qRound(frame.height()) - (outer.height() - inner.height());
    _window->resize(width, height);
    _window->move(qRound(frame.x()), qRound(frame.y()));
}

void QtHostWindow::setTitle(const QString &title)
{
    if (_window)
        _window->setWindowTitle(title);
}

} // namespace inkfold::host
