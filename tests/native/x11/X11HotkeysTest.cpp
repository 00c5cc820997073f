// System-wide hotkeys as key grabs: presses typed on the server, combinations held by
// other clients, mapping changes, and keys posted while the hotkey is still held.
#include "native/Ax.h"
#include "native/GlobalHotkey.h"
#include "native/platform/EventFlags.h"
#include "native/platform/x11/X11Hotkeys.h"
#include "tests/native/x11/X11Session.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

using namespace inkfold;
using namespace inkfold::host;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

constexpr quint32 kSpace = 49;
constexpr quint32 kF5 = 96;
constexpr quint32 kShiftOption = HotkeyModifier::Shift | HotkeyModifier::Option;
constexpr quint32 kControlShift = HotkeyModifier::Control | HotkeyModifier::Shift;
constexpr HotkeyIdentifier kId{fourCharCode("TEST"), 1};

// Long enough for a press that should not come to have come.
constexpr auto kQuiet = 300ms;

class X11HotkeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desktop.x11);
        handler = hotkeys().installHandler(kHotkeyPressed, [this] { ++presses; });
    }
    void TearDown() override
    {
        for (HotkeyService::HotkeyRef ref : refs)
            hotkeys().unregisterHotkey(ref);
        if (handler)
            hotkeys().removeHandler(*handler);
    }

    X11Hotkeys &hotkeys() { return desktop.x11->hotkeys(); }
    std::optional<HotkeyService::HotkeyRef> registerHotkey(quint32 keyCode, quint32 modifiers)
    {
        std::optional<HotkeyService::HotkeyRef> ref = hotkeys().registerHotkey(keyCode, modifiers, kId);
        if (ref)
            refs.push_back(*ref);
        return ref;
    }
    // Waits until `count` presses arrived, then a while more, so that one too many shows.
    void expectPresses(int count)
    {
        waitUntil([&] { return presses >= count; });
        test::runFor(kQuiet);
        EXPECT_EQ(presses, count);
    }

    SessionDesktop desktop;
    Typist typist;
    std::optional<HotkeyService::HandlerRef> handler;
    std::vector<HotkeyService::HotkeyRef> refs;
    int presses = 0;
};

TEST_F(X11HotkeysTest, EachPressFiresOnceAndAHeldKeyOnlyOnce)
{
    ASSERT_TRUE(registerHotkey(kSpace, kShiftOption));

    // Held past the server's autorepeat delay (660 ms on Xvfb), the key repeats as a
    // release and a press at the same time, every 40 ms, each press through our grab.
    typist.press(XKB_KEY_Shift_L);
    typist.press(XKB_KEY_Alt_L);
    typist.press(XKB_KEY_space);
    test::runFor(1500ms);
    expectPresses(1);
    typist.release(XKB_KEY_space);
    typist.release(XKB_KEY_Alt_L);
    typist.release(XKB_KEY_Shift_L);
    test::runFor(kQuiet);

    // Released after the keyboard was given back, the key goes up where we do not see
    // its release; it counts as up all the same, and the next press fires.
    typist.press(XKB_KEY_Shift_L);
    typist.press(XKB_KEY_Alt_L);
    typist.press(XKB_KEY_space);
    expectPresses(2);
    typist.release(XKB_KEY_space);
    typist.release(XKB_KEY_Alt_L);
    typist.release(XKB_KEY_Shift_L);
    test::runFor(kQuiet);

    typist.chord({XKB_KEY_Shift_L, XKB_KEY_Alt_L, XKB_KEY_space});
    expectPresses(3);
    typist.chord({XKB_KEY_Alt_L, XKB_KEY_Shift_L, XKB_KEY_space});
    expectPresses(4);
}

TEST_F(X11HotkeysTest, LocksDoNotHideTheCombination)
{
    ASSERT_TRUE(registerHotkey(kSpace, kShiftOption));
    const std::vector<std::vector<xkb_keysym_t>> lockSets = {
        {XKB_KEY_Caps_Lock}, {XKB_KEY_Num_Lock}, {XKB_KEY_Caps_Lock, XKB_KEY_Num_Lock}};
    int expected = 0;
    for (const std::vector<xkb_keysym_t> &locks : lockSets) {
        SCOPED_TRACE(locks.size());
        for (xkb_keysym_t lock : locks)
            typist.chord({lock});
        typist.chord({XKB_KEY_Shift_L, XKB_KEY_Alt_L, XKB_KEY_space});
        expectPresses(++expected);
        for (xkb_keysym_t lock : locks)
            typist.chord({lock});
    }
}

TEST_F(X11HotkeysTest, OtherCombinationsAndReleasedOnesDoNotFire)
{
    const std::optional<HotkeyService::HotkeyRef> ref = registerHotkey(kSpace, kShiftOption);
    ASSERT_TRUE(ref);
    const std::vector<std::vector<xkb_keysym_t>> others = {
        {XKB_KEY_space},
        {XKB_KEY_Shift_L, XKB_KEY_space},
        {XKB_KEY_Alt_L, XKB_KEY_space},
        {XKB_KEY_Control_L, XKB_KEY_Shift_L, XKB_KEY_Alt_L, XKB_KEY_space},
        {XKB_KEY_Shift_L, XKB_KEY_Alt_L, XKB_KEY_Return},
    };
    for (const std::vector<xkb_keysym_t> &keys : others) {
        for (xkb_keysym_t k : keys)
            typist.press(k);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            typist.release(*it);
    }
    test::runFor(kQuiet);
    EXPECT_EQ(presses, 0);

    hotkeys().unregisterHotkey(*ref);
    refs.clear();
    typist.chord({XKB_KEY_Shift_L, XKB_KEY_Alt_L, XKB_KEY_space});
    test::runFor(kQuiet);
    EXPECT_EQ(presses, 0);
}

TEST_F(X11HotkeysTest, CombinationsThatCannotBeGrabbedAreRefused)
{
    struct Row
    {
        const char *name;
        quint32 keyCode;
        quint32 modifiers;
    };
    ASSERT_TRUE(registerHotkey(kF5, kControlShift));
    const Row rows[] = {
        {"a key outside the hotkey table", 50, kShiftOption},
        {"a modifier X11 has no grab for (Caps Lock's mask)", kSpace, 0x400},
        {"a combination already registered", kF5, kControlShift},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(registerHotkey(row.keyCode, row.modifiers), std::nullopt);
    }
    // The first registration still fires.
    typist.chord({XKB_KEY_Control_L, XKB_KEY_Shift_L, XKB_KEY_F5});
    expectPresses(1);
}

// Another client holds one lock variant of Ctrl+Shift+F5.
TEST_F(X11HotkeysTest, ACombinationHeldByAnotherClientIsRefusedAndLeavesNoGrabBehind)
{
    xcb_connection_t *other = typist.connection();
    const xcb_keycode_t f5 = typist.keycode(XKB_KEY_F5);
    ASSERT_NE(f5, 0);
    const quint16 base = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
    const quint16 variants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
    for (quint16 held : variants) {
        SCOPED_TRACE(held);
        ASSERT_EQ(xcb_request_check(other, xcb_grab_key_checked(other, 1, typist.root(), quint16(base | held), f5,
                                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)),
                  nullptr);
        EXPECT_EQ(registerHotkey(kF5, kControlShift), std::nullopt);
        xcb_ungrab_key(other, f5, typist.root(), quint16(base | held));
        typist.sync();
        // Nothing of ours is left: the other client can take all four.
        for (quint16 variant : variants) {
            xcb_generic_error_t *error = xcb_request_check(
                other, xcb_grab_key_checked(other, 1, typist.root(), quint16(base | variant), f5, XCB_GRAB_MODE_ASYNC,
                                            XCB_GRAB_MODE_ASYNC));
            EXPECT_EQ(error, nullptr) << "variant " << variant << " is still grabbed";
            std::free(error);
        }
        for (quint16 variant : variants)
            xcb_ungrab_key(other, f5, typist.root(), quint16(base | variant));
        typist.sync();
    }
    // Free again, it can be registered.
    EXPECT_TRUE(registerHotkey(kF5, kControlShift));
}

TEST_F(X11HotkeysTest, ARefusedNewCombinationLeavesThePreviousOneFiring)
{
    int globalPresses = 0;
    GlobalHotkey global(hotkeys(), [&] { ++globalPresses; });
    ASSERT_TRUE(global.registerHotkey(kSpace, kShiftOption));

    xcb_connection_t *other = typist.connection();
    const xcb_keycode_t f5 = typist.keycode(XKB_KEY_F5);
    const quint16 taken = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
    ASSERT_EQ(xcb_request_check(other, xcb_grab_key_checked(other, 1, typist.root(), taken, f5, XCB_GRAB_MODE_ASYNC,
                                                            XCB_GRAB_MODE_ASYNC)),
              nullptr);
    EXPECT_FALSE(global.registerHotkey(kF5, kControlShift));
    EXPECT_EQ(global.hotkeySpec(), (HotkeySpec{kSpace, kShiftOption}));

    typist.chord({XKB_KEY_Shift_L, XKB_KEY_Alt_L, XKB_KEY_space});
    EXPECT_TRUE(waitUntil([&] { return globalPresses == 1; }));
    xcb_ungrab_key(other, f5, typist.root(), taken);
    typist.sync();
}

TEST_F(X11HotkeysTest, AMappingChangeMovesTheGrabToTheKeyThatNowTypesIt)
{
    ASSERT_TRUE(registerHotkey(kF5, kControlShift));
    xcb_connection_t *c = typist.connection();
    const xcb_keycode_t oldKey = typist.keycode(XKB_KEY_F5);
    // A keycode that types nothing: F5 moves there, and its old key types F13 instead.
    const xcb_setup_t *setup = xcb_get_setup(c);
    xcb_keycode_t spare = 0;
    for (int k = setup->max_keycode; k > setup->min_keycode && !spare; --k) {
        const xcb_keycode_t key = xcb_keycode_t(k);
        xcb_get_keyboard_mapping_reply_t *r = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, key, 1), nullptr);
        bool empty = true;
        for (int i = 0; r && i < r->keysyms_per_keycode; ++i)
            empty = empty && xcb_get_keyboard_mapping_keysyms(r)[i] == XCB_NO_SYMBOL;
        if (r && empty)
            spare = key;
        std::free(r);
    }
    ASSERT_NE(spare, 0);
    const auto setKey = [&](xcb_keycode_t key, xcb_keysym_t sym) {
        const xcb_keysym_t syms[2] = {sym, sym};
        xcb_change_keyboard_mapping(c, 1, key, 2, syms);
    };
    setKey(oldKey, XKB_KEY_F13);
    setKey(spare, XKB_KEY_F5);
    typist.sync();

    // The new key fires once the mapping change has reached the hotkeys.
    EXPECT_TRUE(waitUntil([&] {
        typist.press(XKB_KEY_Control_L);
        typist.press(XKB_KEY_Shift_L);
        xcb_test_fake_input(c, XCB_KEY_PRESS, spare, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_KEY_RELEASE, spare, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
        typist.release(XKB_KEY_Shift_L);
        typist.release(XKB_KEY_Control_L);
        test::runFor(100ms);
        return presses >= 1;
    }));
    // The old key no longer does.
    const int before = presses;
    typist.chord({XKB_KEY_Control_L, XKB_KEY_Shift_L, XKB_KEY_F13});
    test::runFor(kQuiet);
    EXPECT_EQ(presses, before);

    setKey(spare, XCB_NO_SYMBOL);
    setKey(oldKey, XKB_KEY_F5);
    typist.sync();
    test::runFor(kQuiet);
}

TEST_F(X11HotkeysTest, KeysPostedOnAPressReachTheEditorWhileTheHotkeyIsStillHeld)
{
    TestEditor editor;
    ASSERT_TRUE(editor.ready());
    ASSERT_TRUE(editor.setText("editor", "some text"));
    Ax ax(desktop.x11->desktop());
    hotkeys().removeHandler(*handler);
    handler = hotkeys().installHandler(kHotkeyPressed, [&] {
        ++presses;
        // Select all, then type over it: both while the user still holds Shift+Alt+Space.
        ax.postKey(u"a", Ax::kKeyA, EventFlag::Command);
        ax.postKey(u"x", 0, 0);
    });
    ASSERT_TRUE(registerHotkey(kSpace, kShiftOption));

    typist.press(XKB_KEY_Shift_L);
    typist.press(XKB_KEY_Alt_L);
    typist.press(XKB_KEY_space);
    EXPECT_TRUE(editor.waitForText("editor", "x"));
    typist.release(XKB_KEY_space);
    typist.release(XKB_KEY_Alt_L);
    typist.release(XKB_KEY_Shift_L);
    EXPECT_EQ(presses, 1);
}

TEST_F(X11HotkeysTest, PressesWhileTheHostSleepsAreDropped)
{
    ASSERT_TRUE(registerHotkey(kSpace, kShiftOption));
    // The press comes while a sleep runs the event loop, as during a capture.
    QTimer::singleShot(50ms, [&] { typist.chord({XKB_KEY_Shift_L, XKB_KEY_Alt_L, XKB_KEY_space}); });
    desktop.x11->time().sleep(1000ms);
    test::runFor(kQuiet);
    EXPECT_EQ(presses, 0);

    typist.chord({XKB_KEY_Shift_L, XKB_KEY_Alt_L, XKB_KEY_space});
    expectPresses(1);
}

} // namespace
