/*
 * Tests the key map: mapKey turns a key press, the focus context and the platform into a
 * KeyDecision, and hintKeys gives the keys a hint shows for an action at a place. Rows of expected
 * decisions are checked on macOS, then the Linux target row; an exhaustive sweep over keys,
 * modifiers and contexts shows both platforms agree everywhere except SetTarget. The last two
 * tests walk kHinted, feeding each hint's keys back through mapKey and checking that Linux rows
 * and hints avoid combinations the desktops bind. decide and act build the inputs and expected
 * answers that every test but the first shares.
 */
#include "app/ui/KeyMap.h"

#include <QKeySequence>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace inkfold;

namespace {

// Named for macOS keys: Qt reports Command as ControlModifier and the Control key as MetaModifier
// there, so on Linux the rows read Cmd as Ctrl, Option as Alt and Control as Super, as the Linux
// row labels show.
constexpr auto Cmd = Qt::ControlModifier;
constexpr auto Control = Qt::MetaModifier;
constexpr auto Option = Qt::AltModifier;
constexpr auto Shift = Qt::ShiftModifier;
// Digits from the numeric keypad carry this modifier; every row that adds it expects the key to be
// left alone.
constexpr auto Keypad = Qt::KeypadModifier;

// Focus state copied field by field into a KeyContext. Aggregate order matters: {true} is
// composing, {false, true} is in a field, the third value is the chip count and the fourth the
// tone count; the defaults give two chips and three tone levels.
struct Context
{
    bool composing = false;
    bool editingText = false;
    int chips = 2;
    int tones = 3;
};

// One expected answer. autoRepeat and down default to a fresh press; only the first test copies
// them into the KeyPress, since decide takes a bare key combination.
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

// A handled decision for `action` at `index`, in KeyDecision's order {action, index, handled};
// single-key actions use index 0.
KeyDecision act(KeyAction action, int index = 0) { return {action, index, true}; }

// Splits the combination into key and modifiers and copies the context, leaving autoRepeat and
// down as KeyPress initialises them.
KeyDecision decide(QKeyCombination keys, const Context &c, bool macOS)
{
    KeyPress press;
    press.key = keys.key();
    press.modifiers = keys.keyboardModifiers();
    KeyContext context;
    context.composing = c.composing;
    context.editingText = c.editingText;
    context.chipCount = c.chips;
    context.toneCount = c.tones;
    return mapKey(press, context, macOS);
}

const char *platformName(bool macOS) { return macOS ? "macOS" : "Linux"; }

// Every action with keys, and the places its hint is shown for.
struct Hinted
{
    KeyAction action;
    int first;
    int last;
};
// first and last are an inclusive range of indices. SetLanguage runs 0 to 8 because only Cmd+1 to
// Cmd+9 pick chips (Cmd+0 is left), SetTone runs 1 to 4 because tone indices match the digit
// (Option+3 gives SetTone 3), and SetTarget runs 0 to 5 for six targets.
constexpr Hinted kHinted[] = {
    {KeyAction::Run, 0, 0},         {KeyAction::Paste, 0, 0},         {KeyAction::Copy, 0, 0},
    {KeyAction::Quit, 0, 0},        {KeyAction::Close, 0, 0},         {KeyAction::Settings, 0, 0},
    {KeyAction::TogglePin, 0, 0},   {KeyAction::TogglePrivate, 0, 0}, {KeyAction::SwitchTask, 0, 0},
    {KeyAction::FocusNote, 0, 0},   {KeyAction::ToneDown, 0, 0},      {KeyAction::ToneUp, 0, 0},
    {KeyAction::SetLanguage, 0, 8}, {KeyAction::SetTone, 1, 4},       {KeyAction::SetTarget, 0, 5},
};
// A default KeyDecision is the answer for a key the map leaves to others; consumedOnly is handled
// with no action, the answer for Cmd+R while composing.
constexpr KeyDecision ignored{};
const KeyDecision consumedOnly{KeyAction::None, 0, true};

// Prints the action as its integer value so a failing row shows both decisions.
std::string describe(const KeyDecision &d)
{
    return "action " + std::to_string(int(d.action)) + " index " + std::to_string(d.index)
           + (d.handled ? " handled" : " ignored");
}

} // namespace

// The rows as they read on macOS, where Control+digit picks the target.
TEST(KeyMap, EveryRowInItsOrder)
{
    // Each context changes one thing from the default: composing, a focused text field, ten chips,
    // or four tone levels.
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
    // Builds the KeyPress by hand rather than through decide so the auto-repeat and release rows
    // reach mapKey, always with macOS true.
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
        const KeyDecision got = mapKey(press, context, true);
        EXPECT_EQ(got, row.expected) << row.what << ": got " << describe(got) << ", want " << describe(row.expected);
    }
}

// Off macOS the target row sits on Ctrl+Alt+digit: Super+digit belongs to the desktop.
TEST(KeyMap, LinuxTargetRow)
{
    const Context inField{false, true};
    const Context composing{true};
    // The same Row shape read with macOS false: Cmd | Option is Ctrl+Alt, and Control is Super.
    const Row rows[] = {
        {"Ctrl+Alt+1 picks General", Qt::Key_1, Cmd | Option, {}, act(KeyAction::SetTarget, 0)},
        {"Ctrl+Alt+6 picks Speaking", Qt::Key_6, Cmd | Option, {}, act(KeyAction::SetTarget, 5)},
        {"Ctrl+Alt+6 in a field still picks Speaking", Qt::Key_6, Cmd | Option, inField, act(KeyAction::SetTarget, 5)},
        {"Ctrl+Alt+2 while composing picks Slack", Qt::Key_2, Cmd | Option, composing, act(KeyAction::SetTarget, 1)},
        {"Ctrl+Alt+7 is left", Qt::Key_7, Cmd | Option, {}, ignored},
        {"Ctrl+Alt+9 is left", Qt::Key_9, Cmd | Option, {}, ignored},
        {"Ctrl+Alt+1 on the keypad is left (Xfce's)", Qt::Key_1, Cmd | Option | Keypad, {}, ignored},
        {"Ctrl+Alt+Shift+1 is left", Qt::Key_1, Cmd | Option | Shift, {}, ignored},
        {"Ctrl+Alt+Super+1 is left", Qt::Key_1, Cmd | Option | Control, {}, ignored},
        {"Super+1 is left to the desktop", Qt::Key_1, Control, {}, ignored},
        {"Super+6 in a field is left to the desktop", Qt::Key_6, Control, inField, ignored},
        {"Ctrl+1 still picks the first chip", Qt::Key_1, Cmd, {}, act(KeyAction::SetLanguage, 0)},
        {"Alt+3 outside a field still sets tone 3", Qt::Key_3, Option, {}, act(KeyAction::SetTone, 3)},
        {"Alt+3 in a field is left to the field", Qt::Key_3, Option, inField, ignored},
        {"Super+Alt+3 in a field sets tone 3", Qt::Key_3, Option | Control, inField, act(KeyAction::SetTone, 3)},
    };
    for (const Row &row : rows) {
        // row.key is stored as int, so it is cast back to Qt::Key for the combination; autoRepeat
        // and down are not used here.
        const KeyDecision got =
            decide(QKeyCombination(row.modifiers, Qt::Key(row.key)), row.context, false);
        EXPECT_EQ(got, row.expected) << row.what << ": got " << describe(got) << ", want " << describe(row.expected);
    }
}

// Apart from the digit rows, both platforms read every key alike.
TEST(KeyMap, PlatformsDifferOnlyInTheTargetRow)
{
    // Thirteen modifier sets, from none to all four; Keypad is left out, so keypad digits are not
    // swept.
    const Qt::KeyboardModifiers all[] = {
        {}, Cmd, Control, Option, Shift, Cmd | Shift, Cmd | Option, Cmd | Control, Control | Option,
        Option | Shift, Cmd | Shift | Option, Cmd | Shift | Control, Cmd | Option | Control | Shift,
    };
    const int keys[] = {Qt::Key_R, Qt::Key_Return, Qt::Key_Enter, Qt::Key_W, Qt::Key_Q, Qt::Key_Escape,
                        Qt::Key_Comma, Qt::Key_P, Qt::Key_X, Qt::Key_E, Qt::Key_N, Qt::Key_M,
                        Qt::Key_BracketLeft, Qt::Key_BracketRight, Qt::Key_1, Qt::Key_3, Qt::Key_7, Qt::Key_0};
    // Outside a field, in a field, and composing, each with the default two chips and three tones.
    for (const Context &context : {Context{}, Context{false, true}, Context{true}}) {
        for (int key : keys) {
            for (Qt::KeyboardModifiers modifiers : all) {
                const QKeyCombination keys(modifiers, Qt::Key(key));
                const KeyDecision mac = decide(keys, context, true);
                const KeyDecision onLinux = decide(keys, context, false);
                // The target row sits on different keys (Control+digit on macOS, Ctrl+Alt+digit on
                // Linux), so any pair where either side picks a target is skipped; every other
                // answer must match exactly, action, index and handled alike.
                if (mac.action == KeyAction::SetTarget || onLinux.action == KeyAction::SetTarget)
                    continue;
                EXPECT_EQ(mac, onLinux) << QKeySequence(keys).toString().toStdString()
                                      << " (field " << context.editingText << ", composing " << context.composing
                                      << "): macOS " << describe(mac) << ", Linux " << describe(onLinux);
            }
        }
    }
}

// What a hint shows is what the map answers, wherever the focus is; no two actions share keys.
TEST(KeyMap, EveryHintReachesItsActionAndNoTwoRowsShareKeys)
{
    // Nine chips and four tones make every index in kHinted reachable, so a mismatch cannot come
    // from an index beyond the context's counts.
    const Context outside{false, false, 9, 4};
    const Context inField{false, true, 9, 4};
    for (bool macOS : {true, false}) {
        // Cleared for each platform: the same keys may serve different actions on macOS and Linux,
        // but never two actions within one platform.
        std::vector<std::pair<QKeyCombination, std::string>> seen;
        for (const Hinted &h : kHinted) {
            for (int index = h.first; index <= h.last; ++index) {
                const QKeyCombination keys = hintKeys(h.action, index, macOS);
                const std::string what = std::string(platformName(macOS)) + " action "
                                         + std::to_string(int(h.action)) + " at " + std::to_string(index);
                // A key of zero means hintKeys gave no keys for this action and index; the assert
                // stops the test before the empty combination is decided or compared.
                ASSERT_NE(keys.key(), Qt::Key(0)) << what;
                for (const Context &context : {outside, inField})
                    EXPECT_EQ(decide(keys, context, macOS), act(h.action, index))
                        << what << (context.editingText ? " in a field" : "");
                // Each new combination is compared with every one seen before on this platform, so
                // a clash is reported under both descriptions.
                for (const auto &[other, otherWhat] : seen)
                    EXPECT_NE(other, keys) << what << " shares its keys with " << otherWhat;
                seen.emplace_back(keys, what);
            }
        }
    }
}

// Keys that GNOME, KDE, Xfce or Ubuntu's dock bind by default never reach a window there:
// no row of the Linux map needs one, and none is shown.
TEST(KeyMap, LinuxRowsLeaveTheDesktopsKeys)
{
    // Qt's Key_0 to Key_9 are consecutive codes, so the loop covers every digit with the four
    // modifier sets each desktop binds; Control here is Super on Linux and Cmd is Ctrl.
    std::vector<QKeyCombination> taken;
    for (int digit = Qt::Key_0; digit <= Qt::Key_9; ++digit) {
        const Qt::Key key = Qt::Key(digit);
        taken.push_back(QKeyCombination(Control, key));                   // GNOME, KDE: task bar entry n
        taken.push_back(QKeyCombination(Control | Shift, key));           // Ubuntu dock: new window
        taken.push_back(QKeyCombination(Control | Cmd, key));             // GNOME, Ubuntu dock
        taken.push_back(QKeyCombination(Cmd | Option | Keypad, key));     // Xfce: window to workspace n
    }
    // Key_F1 to Key_F12 are consecutive as well, giving Ctrl+F1 to Ctrl+F12.
    for (int f = Qt::Key_F1; f <= Qt::Key_F12; ++f)
        taken.push_back(QKeyCombination(Cmd, Qt::Key(f)));                // KDE, Xfce: workspace n
    // Ten chips and four tones, both outside and inside a field, so an ignored answer cannot come
    // merely from a digit beyond the chip or tone counts.
    const Context contexts[] = {{false, false, 10, 4}, {false, true, 10, 4}};
    for (const QKeyCombination &keys : taken) {
        for (const Context &context : contexts)
            EXPECT_EQ(decide(keys, context, false), ignored) << QKeySequence(keys).toString().toStdString();
        // No hint shown on Linux may name a taken combination either, across every index range in
        // kHinted.
        for (const Hinted &h : kHinted)
            for (int index = h.first; index <= h.last; ++index)
                EXPECT_NE(hintKeys(h.action, index, false), keys) << QKeySequence(keys).toString().toStdString();
    }
}
