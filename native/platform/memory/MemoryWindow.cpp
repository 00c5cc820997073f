/*
 * Each window operation updates the public state fields and appends its name to calls. Once closed
 * is set, every operation returns before doing either.
 */
#include "native/platform/memory/MemoryWindow.h"

namespace inkfold::host {

void MemoryWindow::activate()
{
    if (closed)
        return;
    calls << QStringLiteral("activate");
}

void MemoryWindow::deminiaturize()
{
    if (closed)
        return;
    calls << QStringLiteral("deminiaturize");
    miniaturized = false;
}

void MemoryWindow::raiseAndFocus()
{
    if (closed)
        return;
    calls << QStringLiteral("raise");
    visible = true;
    // Raising also makes a hidden window visible.
    front = true;
}

void MemoryWindow::miniaturize()
{
    if (closed)
        return;
    calls << QStringLiteral("miniaturize");
    miniaturized = true;
    // Miniaturizing leaves the window visible but takes it out of front.
    front = false;
}

void MemoryWindow::hide()
{
    if (closed)
        return;
    calls << QStringLiteral("hide");
    visible = false;
    // Hiding clears front as well, so a later raiseAndFocus is needed to bring it back.
    front = false;
}

void MemoryWindow::setFloating(bool on)
{
    if (closed)
        return;
    calls << (on ? QStringLiteral("floating") : QStringLiteral("normal"));
    floating = on;
}

std::optional<QRectF> MemoryWindow::frame() const
{
    // A closed window reports no frame, while screenArea still answers.
    if (closed)
        return std::nullopt;
    return windowFrame;
}

void MemoryWindow::setFrame(const QRectF &frame)
{
    if (closed)
        return;
    // The default frame would record as "frame 200 100 1040 650".
    calls << QStringLiteral("frame %1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
    windowFrame = frame;
}

void MemoryWindow::setTitle(const QString &text)
{
    if (closed)
        return;
    calls << QStringLiteral("title ") + text;
    title = text;
}

} // namespace inkfold::host
