#pragma once
// The program's one global hotkey. A new combination replaces the old one, which is
// released before the new one is tried; when the system refuses the new one, the old
// one is tried again. hotkeySpec is known only while its registration lives.

#include "native/HotKey.h"

namespace inkfold::host {

class GlobalHotkey
{
public:
    // onPress runs on the main thread for every press. The owner passes a callback
    // that holds it weakly.
    GlobalHotkey(HotkeyService &service, std::function<void()> onPress);

    // Registers the combination (kept as it is when unchanged). False when the system
    // refused it, even when the previous one is back in force.
    bool registerHotkey(quint32 keyCode, quint32 modifiers);

    const HotKey *hotkey() const { return _hotkey.get(); }
    const std::optional<HotkeySpec> &hotkeySpec() const { return _hotkeySpec; }

private:
    HotkeyService &_service;
    std::function<void()> _onPress;
    std::unique_ptr<HotKey> _hotkey;
    std::optional<HotkeySpec> _hotkeySpec;
};

} // namespace inkfold::host
