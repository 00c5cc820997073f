#pragma once
// System-wide hotkeys: a registration per key combination and event handlers that
// receive the presses. Presses arrive on the main queue, only at handlers still
// installed when they are delivered.

#include <QtGlobal>
#include <functional>
#include <optional>

namespace inkfold::host {

// Modifier masks of a registration (the Carbon values).
namespace HotkeyModifier {
inline constexpr quint32 Command = 0x100;
inline constexpr quint32 Shift = 0x200;
inline constexpr quint32 Option = 0x800;
inline constexpr quint32 Control = 0x1000;
} // namespace HotkeyModifier

// Four ASCII characters read as a big-endian 32-bit number.
constexpr quint32 fourCharCode(const char (&s)[5])
{
    return quint32(quint8(s[0])) << 24 | quint32(quint8(s[1])) << 16 | quint32(quint8(s[2])) << 8 | quint32(quint8(s[3]));
}

struct HotkeyEventType
{
    quint32 eventClass = 0;
    quint32 kind = 0;
    bool operator==(const HotkeyEventType &) const = default;
};

// The one event type a hotkey handler listens for: class 'keyb', kind "pressed".
inline constexpr HotkeyEventType kHotkeyPressed{fourCharCode("keyb"), 5};

struct HotkeyIdentifier
{
    quint32 signature = 0;
    quint32 id = 0;
    bool operator==(const HotkeyIdentifier &) const = default;
};

class HotkeyService
{
public:
    using HandlerRef = quint64;
    using HotkeyRef = quint64;
    using Handler = std::function<void()>;

    virtual ~HotkeyService() = default;

    // None when the system refuses the handler.
    virtual std::optional<HandlerRef> installHandler(HotkeyEventType type, Handler handler) = 0;
    // None when the system refuses the combination (taken, or not allowed).
    virtual std::optional<HotkeyRef> registerHotkey(quint32 keyCode, quint32 modifiers, HotkeyIdentifier id) = 0;
    virtual void unregisterHotkey(HotkeyRef ref) = 0;
    virtual void removeHandler(HandlerRef ref) = 0;
};

} // namespace inkfold::host
