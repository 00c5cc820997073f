#pragma once
// Modifier masks between the host's values and X11's. The host speaks the macOS values;
// on X11 the physical keys keep their names: Control is Control, Option is Alt (Mod1),
// Command is Super (Mod4). Num Lock (Mod2) is a lock, not a held key, and never counts.

#include <QtGlobal>

#include <optional>

namespace inkfold::host {

// EventFlag bits of an X11 key or pointer state.
quint64 eventFlagsFromX11State(quint16 state);

// The X11 modifier mask of a hotkey's modifier mask (HotkeyModifier bits); none when it
// holds a bit X11 cannot grab.
std::optional<quint16> x11GrabModifiers(quint32 hotkeyModifiers);

// The X11 modifier rows (0 Shift, 1 Lock, 2 Control, 3..7 Mod1..Mod5) whose keys a posted
// key event holds for its EventFlag bits. Posted shortcuts follow the host's
// convention that Command means the platform's shortcut key, Control on X11, and
// Control the other one, Super.
struct PostedModifier
{
    quint64 flag;
    int row;
};
inline constexpr PostedModifier kPostedModifiers[] = {
    {0x100000, 2}, // Command: Control
    {0x20000, 0},  // Shift
    {0x80000, 3},  // Option: Alt (Mod1)
    {0x40000, 6},  // Control: Super (Mod4)
};

} // namespace inkfold::host
