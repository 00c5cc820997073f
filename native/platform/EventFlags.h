#pragma once
// Keyboard event flags as the host's logic speaks them (the macOS values); a platform
// layer translates them to its own modifier state.

#include <QtGlobal>

namespace inkfold::host::EventFlag {

inline constexpr quint64 CapsLock = 0x10000;
inline constexpr quint64 Shift = 0x20000;
inline constexpr quint64 Control = 0x40000;
inline constexpr quint64 Option = 0x80000;
inline constexpr quint64 Command = 0x100000;
inline constexpr quint64 Fn = 0x800000;

// Shift, Control, Option and Command: the keys a user may still hold from a shortcut.
inline constexpr quint64 HeldModifiers = Shift | Control | Option | Command;

} // namespace inkfold::host::EventFlag
