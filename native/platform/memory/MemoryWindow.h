#pragma once
// The program's window in memory: its state as plain fields that tests set and read,
// and a record of every operation in order. A closed window is gone: operations do
// nothing and are not recorded.

#include "native/platform/HostWindow.h"

#include <QStringList>

namespace inkfold::host {

class MemoryWindow final : public HostWindow
{
public:
    bool gone() const override { return closed; }

    void activate() override;
    void deminiaturize() override;
    void raiseAndFocus() override;
    void miniaturize() override;
    void hide() override;
    void setFloating(bool floating) override;

    bool isFullScreen() const override { return !closed && fullScreen; }
    bool isMaximized() const override { return !closed && maximized; }

    std::optional<QRectF> frame() const override;
    std::optional<QRectF> screenArea() const override { return screen; }
    void setFrame(const QRectF &frame) override;

    void setTitle(const QString &title) override;

    // --- State ---
    bool closed = false;
    bool visible = true;
    bool miniaturized = false;
    bool front = false;
    bool floating = false;
    bool fullScreen = false;
    bool maximized = false;
    QRectF windowFrame{200, 100, 1040, 650};
    // The available geometry of its screen; none: no screen at all.
    std::optional<QRectF> screen = QRectF(0, 0, 1440, 900);
    QString title;

    // --- Records: "activate", "deminiaturize", "raise", "miniaturize", "hide", "floating",
    // "normal", "frame <x> <y> <w> <h>", "title <text>" ---
    QStringList calls;
};

} // namespace inkfold::host
