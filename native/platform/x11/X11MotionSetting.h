#pragma once
// The desktop's motion settings on X11: "Gtk/EnableAnimations", "Net/CursorBlink" and
// "Net/CursorBlinkTime" of the XSettings manager (GNOME's settings daemon publishes
// org.gnome.desktop.interface enable-animations, cursor-blink and cursor-blink-time there,
// KDE and Xfce their own). Each question is two round trips to the X server (the
// selection's owner, its property), never a call to another program; a desktop without a
// manager, or a manager without the setting, says nothing.

#include "native/platform/MotionSetting.h"
#include "native/platform/x11/XSettings.h"

namespace inkfold::host {

class X11Connection;

class X11MotionSetting final : public MotionSetting
{
public:
    // `connection` must outlive the setting.
    explicit X11MotionSetting(X11Connection &connection);

    std::optional<bool> animationsEnabled() override;
    std::optional<std::chrono::milliseconds> caretBlinkCycle() override;

private:
    std::optional<XSettings> read();

    X11Connection &_connection;
};

} // namespace inkfold::host
