#pragma once
// The global hotkey as stored, shown and sent to the host: a key code pair plus four
// modifier flags ("keyCode", "virtualKey", "control", "option", "command", "shift").

#include "app/support/Json.h"

#include <QString>
#include <Qt>
#include <optional>
#include <utility>
#include <vector>

class QKeyEvent;

namespace inkfold {

struct HotkeyKey
{
    QString label;
    int keyCode = 0;    // macOS virtual key code
    int virtualKey = 0; // Windows virtual-key code
};

#ifdef Q_OS_MACOS
inline constexpr bool hotkeyOnMacOS = true;
#else
inline constexpr bool hotkeyOnMacOS = false;
#endif

// The keys a global hotkey may use, by the toolkit's logical key, in label-search order:
// Space, A-Z, main-row 0-9, F1-F12.
const std::vector<std::pair<Qt::Key, HotkeyKey>> &hotkeyKeys();
const HotkeyKey *hotkeyKeyFor(int qtKey);

// The map for a key with the modifiers held. On macOS Qt reports Command as Ctrl and
// Control as Meta; elsewhere Ctrl is Control and Meta (Windows/Super) is the command flag.
Json hotkeyFromKey(const HotkeyKey &key, Qt::KeyboardModifiers modifiers, bool macOS = hotkeyOnMacOS);
// The map for a key press, or none when the key is not one a hotkey may use (keypad
// digits included). Shifted digits ("!" for Shift+1) count as their digit.
std::optional<Json> hotkeyFromKeyEvent(const QKeyEvent &event, bool macOS = hotkeyOnMacOS);

// Any modifier flag exactly true.
bool hotkeyHasModifier(const Json &map);
// The flag ("control", "option", "command", "shift") is exactly true.
bool hotkeyFlag(const Json &map, const char *flag);
// The first entry of hotkeyKeys whose code of the platform ("keyCode" on macOS, else
// "virtualKey"; defaultHotkeyCode when missing) is the map's; null when none is.
const std::pair<Qt::Key, HotkeyKey> *hotkeyEntryOf(const Json &map, bool macOS = hotkeyOnMacOS);
// That code.
qint64 hotkeyCodeOf(const Json &map, bool macOS = hotkeyOnMacOS);
// Glyphs of the flags exactly true (⌃⌥⇧⌘), then the key's label.
QString hotkeyLabel(const Json &map, bool macOS = hotkeyOnMacOS);
// The label of the platform's code ("keyCode" on macOS, else "virtualKey"), "#" + code
// for a code not in the table.
QString hotkeyKeyLabel(const Json &map, bool macOS = hotkeyOnMacOS);
// Space: 49 on macOS, 32 otherwise.
int defaultHotkeyCode(bool macOS);

} // namespace inkfold
