#pragma once
// The program's one window as the host's logic sees it. Geometry is in device-independent
// pixels, y growing downward, and always that of the frame with its decorations. Once
// the window is gone every operation does nothing and every question answers as for a
// window that is neither full screen nor maximised.

#include <QRectF>
#include <QString>
#include <optional>

namespace inkfold::host {

class HostWindow
{
public:
    virtual ~HostWindow() = default;

    virtual bool gone() const = 0;

    // Brings this program forward.
    virtual void activate() = 0;
    // Leaves the minimised state; full screen and maximised stay as they are.
    virtual void deminiaturize() = 0;
    // Shows the window above the others with the keyboard focus.
    virtual void raiseAndFocus() = 0;
    virtual void miniaturize() = 0;
    // Takes the window off the screen without minimising it.
    virtual void hide() = 0;
    // Floating: above normal windows.
    virtual void setFloating(bool floating) = 0;

    virtual bool isFullScreen() const = 0;
    virtual bool isMaximized() const = 0;

    // The frame; none when the window is gone.
    virtual std::optional<QRectF> frame() const = 0;
    // The available geometry of the window's screen, else of the primary screen; none
    // when there is no screen.
    virtual std::optional<QRectF> screenArea() const = 0;
    virtual void setFrame(const QRectF &frame) = 0;

    virtual void setTitle(const QString &title) = 0;
};

} // namespace inkfold::host
