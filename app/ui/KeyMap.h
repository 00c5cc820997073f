#pragma once
// The writing window's keyboard map as a pure function: a key press, where the focus is and
// a little state in, the action and whether the key is consumed out. Rows are tried in a
// fixed order and the first that matches decides; a row whose condition fails lets the key
// fall through to the later rows. Only fresh presses count: releases and auto-repeats are
// ignored.
//
// Modifiers follow Qt's portable convention: Cmd is Qt::ControlModifier, Control is
// Qt::MetaModifier, Option is Qt::AltModifier. A digit is Key_1 to Key_9 of the main row
// (not the keypad).
//
// The platform is a parameter. Off macOS the target row moves from Control+digit (Super+digit,
// which GNOME, KDE and Ubuntu's dock take for their task bars before the window sees it) to
// Cmd+Option+digit, Ctrl+Alt+digit there, which no common desktop binds on the main row
// (Xfce's Ctrl+Alt bindings use the keypad digits) and no other row of the map uses.

#include "app/core/KeyText.h"

#include <Qt>

namespace inkfold {

enum class KeyAction {
    None,
    Run,           // the session's run with trigger "edit"
    Paste,         // use the selected result, pasting it back
    Copy,          // use the selected result, copying it only
    Quit,
    Close,         // end the request and hide the window
    Settings,
    TogglePin,
    TogglePrivate, // "Don't log"
    SwitchTask,
    FocusNote,
    ToneDown,
    ToneUp,
    SetLanguage,   // index: place in the output-language chips
    SetTone,       // index: the tone level, from 1
    SetTarget,     // index: place in the target picker's list
};

struct KeyPress
{
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat = false;
    // False for a release.
    bool down = true;
};

struct KeyContext
{
    // The input editor has an open input-method composition.
    bool composing = false;
    // The focus is in a text field or inside one (read-only ones too).
    bool editingText = false;
    int chipCount = 0;
    // Levels of the output language's tone scale.
    int toneCount = 3;
};

struct KeyDecision
{
    KeyAction action = KeyAction::None;
    // SetLanguage: from 0; SetTone: from 1; SetTarget: from 0.
    int index = 0;
    // Consumed; otherwise the key goes on to the window's parents.
    bool handled = false;

    bool operator==(const KeyDecision &) const = default;
};

KeyDecision mapKey(const KeyPress &press, const KeyContext &context, bool macOS = keysOnMacOS);

// The keys that the screens show for an action and that mapKey answers with it wherever the
// focus is: for SetLanguage and SetTarget the digit of place `index` (from 0, at most 8),
// for SetTone the digit of level `index` with Control held, which works inside a text field
// too. None for an action without keys.
QKeyCombination hintKeys(KeyAction action, int index = 0, bool macOS = keysOnMacOS);

} // namespace inkfold
