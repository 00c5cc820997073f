#include "app/ui/KeyMap.h"

#include <gtest/gtest.h>

#include <string>

using namespace inkfold;

namespace {

constexpr auto Cmd = Qt::ControlModifier;
constexpr auto Control = Qt::MetaModifier;
constexpr auto Option = Qt::AltModifier;
constexpr auto Shift = Qt::ShiftModifier;
constexpr auto Keypad = Qt::KeypadModifier;

struct Context
{
    bool composing = false;
    bool editingText = false;
    int chips = 2;
    int tones = 3;
};

struct Row
{
    const char *what;
    int key;
    Qt::KeyboardModifiers modifiers;
    Context context;
    KeyDecision expected;
    bool autoRepeat = false;
    bool down = true;
};

KeyDecision act(KeyAction action, int index = 0) { return {action, index, true}; }
constexpr KeyDecision ignored{};
const KeyDecision consumedOnly{KeyAction::None, 0, true};

std::string describe(const KeyDecision &d)
{
    return "action " + std::to_string(int(d.action)) + " index " + std::to_string(d.index)
           + (d.handled ? " handled" : " ignored");
}

} // namespace

TEST(KeyMap, EveryRowInItsOrder)
{
    const Context composing{true};
    const Context inField{false, true};
    const Context tenChips{false, false, 10};
    const Context korean{false, false, 2, 4};
    const Row rows[] = {
        {"Cmd+R runs", Qt::Key_R, Cmd, {}, act(KeyAction::Run)},
        {"Cmd+R with every other modifier runs", Qt::Key_R, Cmd | Shift | Option | Control, {}, act(KeyAction::Run)},
        {"Cmd+R while composing is consumed and runs nothing", Qt::Key_R, Cmd, composing, consumedOnly},
        {"R alone is left", Qt::Key_R, {}, {}, ignored},
        {"Cmd+Return pastes", Qt::Key_Return, Cmd, {}, act(KeyAction::Paste)},
        {"Cmd+Enter pastes", Qt::Key_Enter, Cmd, {}, act(KeyAction::Paste)},
        {"Cmd+Shift+Return copies", Qt::Key_Return, Cmd | Shift, {}, act(KeyAction::Copy)},
        {"Return alone is left", Qt::Key_Return, {}, {}, ignored},
        {"Cmd+W quits", Qt::Key_W, Cmd, {}, act(KeyAction::Quit)},
        {"Cmd+Q quits", Qt::Key_Q, Cmd, {}, act(KeyAction::Quit)},
        {"Cmd+Shift+Q quits", Qt::Key_Q, Cmd | Shift, {}, act(KeyAction::Quit)},
        {"Escape closes", Qt::Key_Escape, {}, {}, act(KeyAction::Close)},
        {"Escape with every modifier closes", Qt::Key_Escape, Cmd | Shift | Option | Control, {}, act(KeyAction::Close)},
        {"Escape while composing ends ignored", Qt::Key_Escape, {}, composing, ignored},
        {"Cmd+, opens settings", Qt::Key_Comma, Cmd, {}, act(KeyAction::Settings)},
        {"Cmd+P pins", Qt::Key_P, Cmd, {}, act(KeyAction::TogglePin)},
        {"Cmd+Shift+P is left", Qt::Key_P, Cmd | Shift, {}, ignored},
        {"Cmd+Shift+X flips Don't log", Qt::Key_X, Cmd | Shift, {}, act(KeyAction::TogglePrivate)},
        {"Cmd+X is left", Qt::Key_X, Cmd, {}, ignored},
        {"Cmd+Shift+E switches the task", Qt::Key_E, Cmd | Shift, {}, act(KeyAction::SwitchTask)},
        {"Cmd+Shift+E with Control is left", Qt::Key_E, Cmd | Shift | Control, {}, ignored},
        {"Cmd+Shift+E with Option is left", Qt::Key_E, Cmd | Shift | Option, {}, ignored},
        {"Cmd+Shift+E while composing is consumed (the session refuses)", Qt::Key_E, Cmd | Shift, composing,
         act(KeyAction::SwitchTask)},
        {"Cmd+Shift+N focuses the note", Qt::Key_N, Cmd | Shift, {}, act(KeyAction::FocusNote)},
        {"Cmd+Shift+N with Option is left", Qt::Key_N, Cmd | Shift | Option, {}, ignored},
        {"Cmd+Shift+M is left", Qt::Key_M, Cmd | Shift, {}, ignored},
        {"Cmd+Shift+[ lowers the tone", Qt::Key_BracketLeft, Cmd | Shift, {}, act(KeyAction::ToneDown)},
        {"Cmd+Shift+{ lowers the tone", Qt::Key_BraceLeft, Cmd | Shift, {}, act(KeyAction::ToneDown)},
        {"Cmd+Shift+] raises the tone", Qt::Key_BracketRight, Cmd | Shift, {}, act(KeyAction::ToneUp)},
        {"Cmd+Shift+} raises the tone", Qt::Key_BraceRight, Cmd | Shift, {}, act(KeyAction::ToneUp)},
        {"Cmd+Shift+[ with Option is left", Qt::Key_BracketLeft, Cmd | Shift | Option, {}, ignored},
        {"Cmd+1 picks the first chip", Qt::Key_1, Cmd, {}, act(KeyAction::SetLanguage, 0)},
        {"Cmd+2 picks the second chip", Qt::Key_2, Cmd, {}, act(KeyAction::SetLanguage, 1)},
        {"Cmd+3 beyond two chips is left", Qt::Key_3, Cmd, {}, ignored},
        {"Cmd+9 reaches the ninth of ten chips", Qt::Key_9, Cmd, tenChips, act(KeyAction::SetLanguage, 8)},
        {"Cmd+0 never reaches the tenth chip", Qt::Key_0, Cmd, tenChips, ignored},
        {"Cmd+1 on the keypad is left", Qt::Key_1, Cmd | Keypad, {}, ignored},
        {"Cmd+Option+1 is left", Qt::Key_1, Cmd | Option, {}, ignored},
        {"Cmd+Control+1 is left", Qt::Key_1, Cmd | Control, {}, ignored},
        {"Option+3 outside a field sets tone 3", Qt::Key_3, Option, {}, act(KeyAction::SetTone, 3)},
        {"Option+3 in a field is left to the field", Qt::Key_3, Option, inField, ignored},
        {"Control+Option+3 in a field sets tone 3", Qt::Key_3, Option | Control, inField, act(KeyAction::SetTone, 3)},
        {"Option+4 on three levels is left", Qt::Key_4, Option, {}, ignored},
        {"Option+4 on the four Korean levels sets tone 4", Qt::Key_4, Option, korean, act(KeyAction::SetTone, 4)},
        {"Option+Shift+3 is left", Qt::Key_3, Option | Shift, {}, ignored},
        {"Option+3 on the keypad is left", Qt::Key_3, Option | Keypad, {}, ignored},
        {"Control+1 picks General", Qt::Key_1, Control, {}, act(KeyAction::SetTarget, 0)},
        {"Control+6 picks Speaking", Qt::Key_6, Control, {}, act(KeyAction::SetTarget, 5)},
        {"Control+6 in a field still picks Speaking", Qt::Key_6, Control, inField, act(KeyAction::SetTarget, 5)},
        {"Control+7 is left", Qt::Key_7, Control, {}, ignored},
        {"Control+8 is left", Qt::Key_8, Control, {}, ignored},
        {"Control+9 is left", Qt::Key_9, Control, {}, ignored},
        {"Control+Shift+1 is left", Qt::Key_1, Control | Shift, {}, ignored},
        {"an auto-repeated Cmd+R is left", Qt::Key_R, Cmd, {}, ignored, true},
        {"an auto-repeated Escape is left", Qt::Key_Escape, {}, {}, ignored, true},
        {"a released Cmd+R is left", Qt::Key_R, Cmd, {}, ignored, false, false},
    };
    for (const Row &row : rows) {
        KeyPress press;
        press.key = row.key;
        press.modifiers = row.modifiers;
        press.autoRepeat = row.autoRepeat;
        press.down = row.down;
        KeyContext context;
        context.composing = row.context.composing;
        context.editingText = row.context.editingText;
        context.chipCount = row.context.chips;
        context.toneCount = row.context.tones;
        const KeyDecision got = mapKey(press, context);
        EXPECT_EQ(got, row.expected) << row.what << ": got " << describe(got) << ", want " << describe(row.expected);
    }
}
