#pragma once
// The program's window over a QWidget, held weakly: once the widget is destroyed the
// window is gone. Qt places top-level widgets by their frame (move, pos) but sizes
// them by their client area (resize), so setFrame takes the decorations off the size.

#include "native/platform/HostWindow.h"

#include <QPointer>
#include <QWidget>

namespace inkfold::host {

class QtHostWindow final : public HostWindow
{
public:
    explicit QtHostWindow(QWidget *window) : _window(window) {}

    bool gone() const override { return _window.isNull(); }

    void activate() override;
    void deminiaturize() override;
    void raiseAndFocus() override;
    void miniaturize() override;
    void hide() override;
    // Changing the stay-on-top flag hides a visible window; it is shown again.
    void setFloating(bool floating) override;

    bool isFullScreen() const override;
    bool isMaximized() const override;

    std::optional<QRectF> frame() const override;
    std::optional<QRectF> screenArea() const override;
    void setFrame(const QRectF &frame) override;

    void setTitle(const QString &title) override;

private:
    QPointer<QWidget> _window;
};

} // namespace inkfold::host
