#include "native/platform/qt/QtHostWindow.h"

#include <QGuiApplication>
#include <QScreen>

namespace inkfold::host {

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
