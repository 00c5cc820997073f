#include "native/platform/x11/X11Modifiers.h"

#include "native/platform/EventFlags.h"
#include "native/platform/HotkeyService.h"

#include <xcb/xcb.h>

namespace inkfold::host {

quint64 eventFlagsFromX11State(quint16 state)
{
    quint64 flags = 0;
    if (state & XCB_MOD_MASK_SHIFT)
        flags |= EventFlag::Shift;
    if (state & XCB_MOD_MASK_LOCK)
        flags |= EventFlag::CapsLock;
    if (state & XCB_MOD_MASK_CONTROL)
        flags |= EventFlag::Control;
    if (state & XCB_MOD_MASK_1)
        flags |= EventFlag::Option;
    if (state & XCB_MOD_MASK_4)
        flags |= EventFlag::Command;
    return flags;
}

std::optional<quint16> x11GrabModifiers(quint32 hotkeyModifiers)
{
    static constexpr struct
    {
        quint32 hotkey;
        quint16 x11;
    } kRows[] = {
        {HotkeyModifier::Shift, XCB_MOD_MASK_SHIFT},
        {HotkeyModifier::Control, XCB_MOD_MASK_CONTROL},
        {HotkeyModifier::Option, XCB_MOD_MASK_1},
        {HotkeyModifier::Command, XCB_MOD_MASK_4},
    };
    quint16 mask = 0;
    quint32 rest = hotkeyModifiers;
    for (const auto &row : kRows) {
        if (hotkeyModifiers & row.hotkey)
            mask |= row.x11;
        rest &= ~row.hotkey;
    }
    if (rest != 0)
        return std::nullopt;
    return mask;
}

} // namespace inkfold::host
