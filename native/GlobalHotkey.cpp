/*
 * Keeps at most one live hotkey registration. registerHotkey drops the current one before creating
 * the new combination, and if the system refuses it, rebuilds the previous combination.
 */
#include "native/GlobalHotkey.h"

namespace inkfold::host {

GlobalHotkey::GlobalHotkey(HotkeyService &service, std::function<void()> onPress)
    : _service(service)
    , _onPress(std::move(onPress))
{
}

bool GlobalHotkey::registerHotkey(quint32 keyCode, quint32 modifiers)
{
    const HotkeySpec wanted{keyCode, modifiers};
    if (_hotkey && _hotkeySpec == wanted)
        return true;
    // Saved before the reset because _hotkeySpec is cleared, so it never names a registration that
    // no longer exists.
    const std::optional<HotkeySpec> previous = _hotkeySpec;
    _hotkey.reset();
    _hotkeySpec.reset();
    _hotkey = HotKey::create(_service, keyCode, modifiers, _onPress);
    if (_hotkey) {
        _hotkeySpec = wanted;
        return true;
    }
    if (previous) {
        _hotkey = HotKey::create(_service, previous->keyCode, previous->modifiers, _onPress);
        if (_hotkey)
            _hotkeySpec = previous;
    }
    return false;
}

} // namespace inkfold::host
