#pragma once
// The keyboard of an X server: its layouts read through xkbcommon, and key events
// posted through the XTest extension as if typed.
//
// The keymap is read from the server on each use, so a layout switched since is seen.
// It is read on a second connection of its own: a client that turns on the keyboard
// extension no longer receives the core MappingNotify, which the hotkeys on the main
// connection rely on.
//
// A posted key-down first releases every modifier key held (the user's hand may still
// be on the hotkey's Shift and Alt, which would turn Ctrl+C into Ctrl+Shift+Alt+C),
// then presses the modifiers of the event's flags and the key; the key-up releases the
// key and then those modifiers.

#include "native/platform/Keyboard.h"
#include "native/platform/x11/X11KeyboardLayout.h"

#include <xcb/xcb.h>

#include <map>
#include <vector>

namespace inkfold::host {

class X11Connection;

class X11Keyboard final : public Keyboard
{
public:
    explicit X11Keyboard(X11Connection &connection);
    ~X11Keyboard() override;

    struct Keymap
    {
        XkbKeymap keymap; // null when the server's keymap cannot be read
        xkb_layout_index_t effectiveLayout = 0;
    };
    // The core keyboard's keymap and effective layout now.
    Keymap currentKeymap() const;

    std::shared_ptr<const KeyboardLayout> currentAsciiCapableLayout() const override;
    // Codes 0 to 9 are the host's ANSI letter codes (see x11Keycode); none when the
    // code is not a key of the server's keyboard or the server cannot take posted keys.
    std::optional<KeyEvent> createKeyEvent(quint16 code, bool down) override;
    void postKeyEvent(const KeyEvent &event) override;

private:
    // The keycodes of the eight modifier rows, keycodesPerModifier each (0 = unused).
    std::vector<xcb_keycode_t> modifierMap(int &perRow);
    void fake(quint8 type, xcb_keycode_t keycode);

    X11Connection &_connection;
    // The server has the XTest extension.
    bool _canPost = false;
    xcb_connection_t *_xkbConnection = nullptr;
    qint32 _xkbDevice = -1;
    // The modifier keys a posted key-down pressed, released again with its key-up.
    std::map<xcb_keycode_t, std::vector<xcb_keycode_t>> _pressedWith;
};

} // namespace inkfold::host
