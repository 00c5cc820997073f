#include "native/platform/x11/X11MotionSetting.h"

#include "native/platform/x11/X11Connection.h"
#include "native/platform/x11/XSettings.h"

namespace inkfold::host {

namespace {
// Up to 256 KiB of settings, far more than a desktop publishes.
constexpr quint32 kMaxLongs = 65536;
} // namespace

X11MotionSetting::X11MotionSetting(X11Connection &connection) : _connection(connection) {}

std::optional<XSettings> X11MotionSetting::read()
{
    xcb_connection_t *c = _connection.connection();
    const QByteArray selection = "_XSETTINGS_S" + QByteArray::number(_connection.screen());
    const xcb_atom_t selectionAtom = _connection.atom(selection.constData());
    if (selectionAtom == XCB_ATOM_NONE)
        return std::nullopt;
    XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selectionAtom), nullptr));
    _connection.readQueuedLater();
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return std::nullopt;
    const xcb_atom_t settingsAtom = _connection.atom("_XSETTINGS_SETTINGS");
    const std::optional<QByteArray> bytes = _connection.property(owner->owner, settingsAtom, settingsAtom, kMaxLongs);
    if (!bytes)
        return std::nullopt;
    return XSettings::parse(*bytes);
}

std::optional<bool> X11MotionSetting::animationsEnabled()
{
    const std::optional<XSettings> settings = read();
    if (!settings)
        return std::nullopt;
    const std::optional<qint32> enabled = settings->integer(QStringLiteral("Gtk/EnableAnimations"));
    if (!enabled)
        return std::nullopt;
    return *enabled != 0;
}

std::optional<std::chrono::milliseconds> X11MotionSetting::caretBlinkCycle()
{
    const std::optional<XSettings> settings = read();
    if (!settings)
        return std::nullopt;
    const std::optional<qint32> blinks = settings->integer(QStringLiteral("Net/CursorBlink"));
    if (blinks && *blinks == 0)
        return std::chrono::milliseconds(0);
    // GTK takes the time as the whole cycle, as Qt does; a time of 0 or less says nothing usable.
    const std::optional<qint32> cycle = settings->integer(QStringLiteral("Net/CursorBlinkTime"));
    if (!cycle || *cycle <= 0)
        return std::nullopt;
    return std::chrono::milliseconds(*cycle);
}

} // namespace inkfold::host
