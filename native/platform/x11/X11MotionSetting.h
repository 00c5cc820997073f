#pragma once
// The desktop's animation setting on X11: "Gtk/EnableAnimations" of the XSettings manager
// (GNOME's settings daemon publishes org.gnome.desktop.interface enable-animations there,
// KDE and Xfce their own). Each question is two round trips to the X server (the
// selection's owner, its property), never a call to another program; a desktop without a
// manager, or a manager without the setting, says nothing.

#include "native/platform/MotionSetting.h"

namespace inkfold::host {

class X11Connection;

class X11MotionSetting final : public MotionSetting
{
public:
    // `connection` must outlive the setting.
    explicit X11MotionSetting(X11Connection &connection);

    std::optional<bool> animationsEnabled() override;

private:
    X11Connection &_connection;
};

} // namespace inkfold::host
