/*
 * Maps one key press to a writing-window action by testing rows in a fixed order, and gives for
 * each action the key combination that screens show as its hint. mapKey reads the four modifiers
 * as Cmd, Control, Option and Shift in Qt's portable naming. It tests the named-key rows first and
 * the digit rows last. hintKeys returns a combination taken from the row of mapKey that yields the
 * same action.
 */
#include "app/ui/KeyMap.h"

#include <algorithm>

namespace inkfold {

namespace {

// SetTarget accepts digits 1 to 6 only; 7 to 9 with the target modifiers end as kIgnored.
constexpr int kTargetCount = 6;

// 1 to 9 for the main row's digits, 0 for anything else (the keypad included).
int digitOf(const KeyPress &press)
{
    // Keypad digits carry the same Key_1..Key_9 codes as the main row, so the keypad flag is what
    // tells them apart.
    if (press.modifiers.testFlag(Qt::KeypadModifier))
        return 0;
    if (press.key >= Qt::Key_1 && press.key <= Qt::Key_9)
        return press.key - Qt::Key_0;
    return 0;
}

// A consumed decision, as opposed to kIgnored (None, index 0, not consumed), which lets the key
// reach the window's parents.
KeyDecision handled(KeyAction action, int index = 0) { return {action, index, true}; }

constexpr KeyDecision kIgnored{};

// The target row's modifiers: Control on macOS, Cmd+Option elsewhere.
Qt::KeyboardModifiers targetModifiers(bool macOS)
{
    return macOS ? Qt::KeyboardModifiers(Qt::MetaModifier) : Qt::ControlModifier | Qt::AltModifier;
}

// Clamped so any index still yields a digit key: 12 gives Key_9, and -1 gives Key_1.
Qt::Key digitKey(int index) { return Qt::Key(Qt::Key_1 + std::clamp(index, 0, 8)); }

} // namespace

KeyDecision mapKey(const KeyPress &press, const KeyContext &context, bool macOS)
{
    if (!press.down || press.autoRepeat)
        return kIgnored;
    const bool cmd = press.modifiers.testFlag(Qt::ControlModifier);
    const bool control = press.modifiers.testFlag(Qt::MetaModifier);
    const bool option = press.modifiers.testFlag(Qt::AltModifier);
    const bool shift = press.modifiers.testFlag(Qt::ShiftModifier);
    const int key = press.key;

    // While a composition is open, Cmd+R is still consumed but maps to None, so no run starts
    // mid-composition.
    if (cmd && key == Qt::Key_R)
        return handled(context.composing ? KeyAction::None : KeyAction::Run);
    if (cmd && (key == Qt::Key_Return || key == Qt::Key_Enter))
        return handled(shift ? KeyAction::Copy : KeyAction::Paste);
    if (cmd && (key == Qt::Key_W || key == Qt::Key_Q))
        return handled(KeyAction::Quit);
    // Escape during a composition falls through; it is not a digit, so it ends as kIgnored and the
    // editor receives it.
    if (key == Qt::Key_Escape && !context.composing)
        return handled(KeyAction::Close);
    if (cmd && key == Qt::Key_Comma)
        return handled(KeyAction::Settings);
    // Cmd+Shift+P is not TogglePin. It falls into the Cmd+Shift block, which has no P case, and
    // then ends ignored.
    if (cmd && key == Qt::Key_P && !shift)
        return handled(KeyAction::TogglePin);
    if (cmd && shift && key == Qt::Key_X)
        return handled(KeyAction::TogglePrivate);
    // Cmd+Shift+M and Cmd+Control+Shift+E return kIgnored at once instead of reaching the digit
    // rows. Bracket and brace codes are both accepted because Shift can report the bracket key as
    // a brace.
    if (cmd && shift && !option) {
        switch (key) {
        case Qt::Key_E:
            return control ? kIgnored : handled(KeyAction::SwitchTask);
        case Qt::Key_N:
            return handled(KeyAction::FocusNote);
        case Qt::Key_M:
            return kIgnored;
        case Qt::Key_BracketLeft:
        case Qt::Key_BraceLeft:
            return handled(KeyAction::ToneDown);
        case Qt::Key_BracketRight:
        case Qt::Key_BraceRight:
            return handled(KeyAction::ToneUp);
        default:
            break;
        }
    }
    const int digit = digitOf(press);
    if (digit == 0)
        return kIgnored;
    // A chip is picked only when the digit is within chipCount. For example, with 3 chips Cmd+4
    // falls through and ends ignored.
    if (cmd && !control && !option && !shift && digit <= context.chipCount)
        return handled(KeyAction::SetLanguage, digit - 1);
    // Option+digit sets the tone outside text fields; inside one, Control must be held as well.
    // The index is the digit itself, and a digit above toneCount falls through.
    if (option && !cmd && !shift && (control || !context.editingText) && digit <= context.toneCount)
        return handled(KeyAction::SetTone, digit);
    // Only these four modifiers take part in the exact comparison. Off macOS, Ctrl+Alt+2 gives
    // SetTarget with index 1, while Ctrl+Alt+Shift+2 matches nothing.
    const Qt::KeyboardModifiers held =
        press.modifiers & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier);
    if (held == targetModifiers(macOS) && digit <= kTargetCount)
        return handled(KeyAction::SetTarget, digit - 1);
    return kIgnored;
}

QKeyCombination hintKeys(KeyAction action, int index, bool macOS)
{
    constexpr auto cmd = Qt::ControlModifier;
    constexpr auto shift = Qt::ShiftModifier;
    switch (action) {
    case KeyAction::None: return {};
    case KeyAction::Run: return cmd | Qt::Key_R;
    case KeyAction::Paste: return cmd | Qt::Key_Return;
    case KeyAction::Copy: return cmd | shift | Qt::Key_Return;
    case KeyAction::Quit: return cmd | Qt::Key_Q;
    case KeyAction::Close: return QKeyCombination(Qt::Key_Escape);
    case KeyAction::Settings: return cmd | Qt::Key_Comma;
    case KeyAction::TogglePin: return cmd | Qt::Key_P;
    case KeyAction::TogglePrivate: return cmd | shift | Qt::Key_X;
    case KeyAction::SwitchTask: return cmd | shift | Qt::Key_E;
    case KeyAction::FocusNote: return cmd | shift | Qt::Key_N;
    case KeyAction::ToneDown: return cmd | shift | Qt::Key_BracketLeft;
    case KeyAction::ToneUp: return cmd | shift | Qt::Key_BracketRight;
    case KeyAction::SetLanguage: return QKeyCombination(cmd, digitKey(index));
    case KeyAction::SetTone: return QKeyCombination(Qt::MetaModifier | Qt::AltModifier, digitKey(index - 1));
    case KeyAction::SetTarget: return QKeyCombination(targetModifiers(macOS), digitKey(index));
    }
    // Reached only for a value outside the enum's listed members.
    return {};
}

} // namespace inkfold
