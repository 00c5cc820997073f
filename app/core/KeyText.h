#pragma once
// What the screens show for keys, in the names of the platform's keyboard. On macOS: the
// modifier glyphs in the system's order (⌃⌥⇧⌘) and then the key, "⇧⌘E", "⌘↩". Elsewhere:
// Qt's native text in the toolkit's current translation, "Ctrl+Shift+E", "Ctrl+Enter"
// (German "Strg+Umschalt+E"), with Qt's "Meta" written "Super", as Linux desktops name that
// key. Every hint, tooltip and hotkey label goes through here.
//
// Window keys follow Qt's convention: Qt::ControlModifier is the command role (⌘ on macOS,
// Ctrl elsewhere) and Qt::MetaModifier the control role (⌃ on macOS, Super elsewhere).
// A stored hotkey names physical keys instead (see hotkeyText).

#include "app/core/Hotkey.h"

#include <QString>
#include <Qt>

namespace inkfold {

// The keyboard convention of this build; every function takes it as a parameter so that
// tests can check both.
inline constexpr bool keysOnMacOS = hotkeyOnMacOS;

// A key with its modifiers. Return reads as the key's name on the keyboard: "↩" on macOS,
// "Enter" elsewhere.
QString keyText(QKeyCombination keys, bool macOS = keysOnMacOS);
// The modifiers alone, as they stand before a key: "⇧⌘", "Ctrl+Shift+"; empty for none.
QString modifierText(Qt::KeyboardModifiers modifiers, bool macOS = keysOnMacOS);
// The command key's own name: "⌘", "Ctrl".
QString commandKeyText(bool macOS = keysOnMacOS);
// A stored hotkey map: hotkeyLabel on macOS; elsewhere its physical keys (control Ctrl,
// option Alt, shift Shift, command Super, which Qt calls Meta) and the key of its
// "virtualKey", in Qt's native text; a code outside the key table reads "#" and the code.
QString hotkeyText(const Json &map, bool macOS = keysOnMacOS);

} // namespace inkfold
