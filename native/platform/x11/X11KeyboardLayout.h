#pragma once
// Keyboard layouts of an xkbcommon keymap, as the host's KeyboardLayout: the key codes
// are X keycodes (min..max of the keymap) and a key's text is what its first shift
// level types in one layout of the keymap. A keymap holds up to four layouts (groups);
// the one used is the effective layout, or, when it types no Latin letter (Russian,
// Greek...), the first layout that does, as the host's shortcuts need Latin letters.

#include "native/platform/Keyboard.h"

#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <optional>

namespace inkfold::host {

using XkbKeymap = std::shared_ptr<xkb_keymap>;

// Takes over one reference of the keymap; null stays null.
XkbKeymap adoptKeymap(xkb_keymap *keymap);
// A keymap compiled from rule names ("us", "fr", "de(nodeadkeys)"; several layouts as
// "us,ru"), without a server; null when the names do not compile.
XkbKeymap keymapFromNames(const char *layouts, const char *variants = "");

class X11KeyboardLayout final : public KeyboardLayout
{
public:
    X11KeyboardLayout(XkbKeymap keymap, xkb_layout_index_t layout);

    // The layout to type with: `effective` when it types a Latin letter, else the first
    // layout that does; null when none does.
    static std::shared_ptr<const X11KeyboardLayout> asciiCapable(const XkbKeymap &keymap,
                                                                  xkb_layout_index_t effective);

    KeyCodeRange codes() const override;
    // The first keysym of the key's first level, as text: none for a key without
    // symbols in this layout, the empty text for one that types no character (a dead
    // key, a modifier).
    std::optional<QString> translate(quint16 code) const override;

    xkb_layout_index_t layout() const { return _layout; }

private:
    XkbKeymap _keymap;
    xkb_layout_index_t _layout;
};

// The keycode whose key types the keysym: in the effective layout first (first level,
// then the others), then in the other layouts in order; the lowest keycode wins within
// each step. None when no key types it.
std::optional<xkb_keycode_t> keycodeForKeysym(xkb_keymap *keymap, xkb_layout_index_t effective, xkb_keysym_t keysym);

// The X keycode of a host key code. Codes 0 to 9 are the host's ANSI letter codes (a s d
// f h g z x c v), which it falls back to when the layout has no key for a letter: they
// become the keys at those positions on a PC keyboard (a 0 -> 38, c 8 -> 54, v 9 -> 55).
// Every other code is an X keycode already. (X keycode 9, Escape, types no letter, so
// nothing the host posts is lost to this reading.)
quint16 x11Keycode(quint16 code);

} // namespace inkfold::host
