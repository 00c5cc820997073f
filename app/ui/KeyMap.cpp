#include "app/ui/KeyMap.h"

namespace inkfold {

namespace {

constexpr int kTargetCount = 6;

// 1 to 9 for the main row's digits, 0 for anything else (the keypad included).
int digitOf(const KeyPress &press)
{
    if (press.modifiers.testFlag(Qt::KeypadModifier))
        return 0;
    if (press.key >= Qt::Key_1 && press.key <= Qt::Key_9)
        return press.key - Qt::Key_0;
    return 0;
}

KeyDecision handled(KeyAction action, int index = 0) { return {action, index, true}; }

constexpr KeyDecision kIgnored{};

} // namespace

KeyDecision mapKey(const KeyPress &press, const KeyContext &context)
{
    if (!press.down || press.autoRepeat)
        return kIgnored;
    const bool cmd = press.modifiers.testFlag(Qt::ControlModifier);
    const bool control = press.modifiers.testFlag(Qt::MetaModifier);
    const bool option = press.modifiers.testFlag(Qt::AltModifier);
    const bool shift = press.modifiers.testFlag(Qt::ShiftModifier);
    const int key = press.key;

    if (cmd && key == Qt::Key_R)
        return handled(context.composing ? KeyAction::None : KeyAction::Run);
    if (cmd && (key == Qt::Key_Return || key == Qt::Key_Enter))
        return handled(shift ? KeyAction::Copy : KeyAction::Paste);
    if (cmd && (key == Qt::Key_W || key == Qt::Key_Q))
        return handled(KeyAction::Quit);
    if (key == Qt::Key_Escape && !context.composing)
        return handled(KeyAction::Close);
    if (cmd && key == Qt::Key_Comma)
        return handled(KeyAction::Settings);
    if (cmd && key == Qt::Key_P && !shift)
        return handled(KeyAction::TogglePin);
    if (cmd && shift && key == Qt::Key_X)
        return handled(KeyAction::TogglePrivate);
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
    if (cmd && !control && !option && !shift && digit <= context.chipCount)
        return handled(KeyAction::SetLanguage, digit - 1);
    if (option && !cmd && !shift && (control || !context.editingText) && digit <= context.toneCount)
        return handled(KeyAction::SetTone, digit);
    if (control && !cmd && !option && !shift && digit <= kTargetCount)
        return handled(KeyAction::SetTarget, digit - 1);
    return kIgnored;
}

} // namespace inkfold
