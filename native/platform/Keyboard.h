#pragma once
// The keyboard: the current layout's characters per key, and synthetic key events
// delivered as if typed. Key codes are the host's (the macOS virtual key codes); a
// platform layer translates them to its own.

#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

namespace inkfold::host {

struct KeyCodeRange
{
    quint16 first = 0;
    quint16 last = 127;
};

class KeyboardLayout
{
public:
    virtual ~KeyboardLayout() = default;

    // The key codes the layout has.
    virtual KeyCodeRange codes() const = 0;
    // What a key-down of the key types with no modifier keys held and a fresh dead-key
    // state, at most 4 UTF-16 units. None when the translation fails; a dead key gives
    // the empty text.
    virtual std::optional<QString> translate(quint16 code) const = 0;
};

struct KeyEvent
{
    quint16 code = 0;
    bool down = true;
    // EventFlag bits; they replace the modifier keys actually held.
    quint64 flags = 0;
    bool operator==(const KeyEvent &) const = default;
};

class Keyboard
{
public:
    virtual ~Keyboard() = default;

    // The current layout that can type ASCII, with its character data; none when
    // either is missing.
    virtual std::shared_ptr<const KeyboardLayout> currentAsciiCapableLayout() const = 0;
    // A key event carrying the modifiers held now, or none when it cannot be made.
    virtual std::optional<KeyEvent> createKeyEvent(quint16 code, bool down) = 0;
    // Delivers the event to whatever has the keyboard focus.
    virtual void postKeyEvent(const KeyEvent &event) = 0;
    // Whether posted events can reach other applications at all. Wayland lets no
    // client post input to another: there a copy is not tried, and a paste replaces
    // the text through the accessibility interface instead of keystrokes.
    virtual bool postsToOthers() const { return true; }
};

} // namespace inkfold::host
