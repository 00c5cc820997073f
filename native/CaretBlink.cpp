/*
 * Keeps Qt's cursor flash time in step with the desktop's caret blink setting, re-read at start
 * and on each activation.
 */
#include "native/CaretBlink.h"

#include <QGuiApplication>
#include <QStyleHints>

namespace inkfold::host {

CaretBlink::CaretBlink(MotionSetting &setting, QObject *parent)
    : QObject(parent), _setting(setting), _ownFlashTime(QGuiApplication::styleHints()->cursorFlashTime())
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            follow();
    });
    follow();
}

void CaretBlink::follow()
{
    const std::optional<std::chrono::milliseconds> cycle = _setting.caretBlinkCycle();
    const int flash = cycle ? int(cycle->count()) : _ownFlashTime;
    // Written only when it differs.
    if (QGuiApplication::styleHints()->cursorFlashTime() != flash)
        QGuiApplication::styleHints()->setCursorFlashTime(flash);
}

} // namespace inkfold::host
