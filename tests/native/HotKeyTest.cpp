/*
 * Checks two pieces against the in-memory desktop: how a configuration map becomes a hotkey spec,
 * and how GlobalHotkey registers, swaps and releases a combination. The memory hotkey service
 * records each call as text and refuses the combinations or handlers a test names. It queues
 * presses on the desktop's virtual clock, so callbacks run only when that clock is run. Tests
 * compare the call records, the live registrations and handler count, and what the owner believes
 * it holds.
 */
#include "native/GlobalHotkey.h"
#include "native/platform/memory/MemoryDesktop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace inkfold;
using namespace inkfold::host;

namespace {

constexpr quint32 kSpace = 49;
constexpr quint32 kOptShift = HotkeyModifier::Option | HotkeyModifier::Shift;
constexpr quint32 kCmdShift = HotkeyModifier::Command | HotkeyModifier::Shift;

TEST(HotkeyMap, ConversionTable)
{
    struct Case
    {
        const char *name;
        EncodableMap map;
        HotkeySpec spec;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // With nothing set, the key is 49 and the modifiers are 0xA00, the value the registration
    // records show for kOptShift. Control and command count only when exactly true; option and
    // shift drop only when exactly false. Integer key codes wrap modulo 2^32. Doubles truncate
    // toward zero first, so -1.9 becomes -1 and wraps to 4294967295, and -4294967297 is -(2^32 +
    // 1), which wraps the same way. NaN, infinities and non-numbers fall back to 49.
    const Case cases[] = {
        {"empty map: Option+Shift+Space", {}, {49, 0xA00}},
        {"all four true", {{"control", true}, {"option", true}, {"command", true}, {"shift", true}, {"keyCode", 13}},
         {13, 0x1B00}},
        {"bare key", {{"option", false}, {"shift", false}, {"keyCode", 0}}, {0, 0}},
        {"control and command only when exactly true",
         {{"control", 1}, {"command", "true"}, {"option", false}, {"shift", false}}, {49, 0}},
        {"option and shift unless exactly false", {{"option", 0}, {"shift", "false"}}, {49, 0xA00}},
        {"null entries count as missing", {{"option", nullptr}, {"control", nullptr}}, {49, 0xA00}},
        {"virtualKey is not read", {{"virtualKey", 65}}, {49, 0xA00}},
        {"integer", {{"keyCode", 36}}, {36, 0xA00}},
        {"-1 wraps", {{"keyCode", -1}}, {4294967295u, 0xA00}},
        {"2^32 wraps to 0", {{"keyCode", qint64(4294967296)}}, {0, 0xA00}},
        {"2^32 + 7 wraps to 7", {{"keyCode", qint64(4294967303)}}, {7, 0xA00}},
        {"a double is truncated", {{"keyCode", 12.9}}, {12, 0xA00}},
        {"a negative double truncates toward zero", {{"keyCode", -1.9}}, {4294967295u, 0xA00}},
        {"-0.5 truncates to 0", {{"keyCode", -0.5}}, {0, 0xA00}},
        {"a huge double wraps exactly", {{"keyCode", 1e20}}, {quint32(std::fmod(1e20, 4294967296.0)), 0xA00}},
        {"a huge negative double wraps", {{"keyCode", -4294967297.0}}, {4294967295u, 0xA00}},
        {"NaN", {{"keyCode", nan}}, {49, 0xA00}},
        {"infinity", {{"keyCode", inf}}, {49, 0xA00}},
        {"minus infinity", {{"keyCode", -inf}}, {49, 0xA00}},
        {"text", {{"keyCode", "12"}}, {49, 0xA00}},
        {"a Bool", {{"keyCode", true}}, {49, 0xA00}},
        {"a list", {{"keyCode", EncodableList{12}}}, {49, 0xA00}},
    };
    for (const Case &c : cases) {
        const HotkeySpec spec = hotkeySpecFromMap(c.map);
        EXPECT_EQ(spec.keyCode, c.spec.keyCode) << c.name;
        EXPECT_EQ(spec.modifiers, c.spec.modifiers) << c.name;
    }
}

// Below 2^53 a double holds every integer exactly, so the expected remainder needs no fmod.
TEST(HotkeyMap, HugeDoubleWrapsToTheExactRemainder)
{
    // 2^52 + 5: exactly representable, remainder 5 modulo 2^32.
    EXPECT_EQ(hotkeySpecFromMap({{"keyCode", 4503599627370501.0}}).keyCode, 5u);
}

struct Hotkeys : ::testing::Test
{
    MemoryDesktop world;
    int presses = 0;
    // Declared after world, so it is destroyed first and releases its registration while the
    // hotkey service still exists.
    GlobalHotkey hotkey{world.hotkeys, [this] { ++presses; }};

    // Presses the combination and lets the main queue deliver it.
    bool press(quint32 key, quint32 modifiers)
    {
        // The flag tells whether a live registration matched; the callback runs only once the
        // clock drains the main queue.
        const bool registered = world.hotkeys.press(key, modifiers);
        world.clock.runUntilIdle();
        return registered;
    }
};

TEST_F(Hotkeys, RegistrationUsesTheIdentifierAndTheKeyboardEventType)
{
    ASSERT_TRUE(hotkey.registerHotkey(kSpace, kOptShift));
    ASSERT_EQ(world.hotkeys.registrations.size(), 1u);
    const auto &r = world.hotkeys.registrations.begin()->second;
    // The first registration carries this fixed signature and id 1, and presses arrive as the
    // event class and kind checked next.
    EXPECT_EQ(r.id.signature, 0x504E4D4Bu);
    EXPECT_EQ(r.id.id, 1u);
    EXPECT_EQ(kHotkeyPressed.eventClass, 0x6B657962u);
    EXPECT_EQ(kHotkeyPressed.kind, 5u);
    // The handler is installed before the key is registered; modifiers are recorded in
    // hexadecimal.
    EXPECT_EQ(world.hotkeys.calls, (QStringList{"install", "register 49 0xa00"}));
}

TEST_F(Hotkeys, StateTable)
{
    struct Case
    {
        const char *name;
        std::optional<HotkeySpec> before;
        HotkeySpec next;
        std::set<std::pair<quint32, quint32>> refused; // refused from the second step on
        bool answer;
        std::optional<HotkeySpec> after;
        QStringList calls; // of the second step
    };
    const HotkeySpec s{kSpace, kOptShift};
    const HotkeySpec t{40, kCmdShift};
    const Case cases[] = {
        {"none, accepted", std::nullopt, s, {}, true, s, {"install", "register 49 0xa00"}},
        {"none, refused", std::nullopt, s, {{49, 0xA00}}, false, std::nullopt,
         {"install", "register 49 0xa00 refused", "remove"}},
        {"S to S registers nothing", s, s, {}, true, s, {}},
        {"S to T", s, t, {}, true, t, {"unregister 49 0xa00", "remove", "install", "register 40 0x300"}},
        {"S to T refused, S back", s, t, {{40, 0x300}}, false, s,
         {"unregister 49 0xa00", "remove", "install", "register 40 0x300 refused", "remove", "install",
          "register 49 0xa00"}},
        {"S to T and S refused", s, t, {{40, 0x300}, {49, 0xA00}}, false, std::nullopt,
         {"unregister 49 0xa00", "remove", "install", "register 40 0x300 refused", "remove", "install",
          "register 49 0xa00 refused", "remove"}},
    };
    for (const Case &c : cases) {
        // A fresh desktop and hotkey for each row, so no registration leaks between cases.
        MemoryDesktop w;
        GlobalHotkey g{w.hotkeys, [] {}};
        if (c.before)
            ASSERT_TRUE(g.registerHotkey(c.before->keyCode, c.before->modifiers)) << c.name;
        // Clearing calls and setting refusals only now lets the first step succeed and limits the
        // comparison to the change.
        w.hotkeys.calls.clear();
        w.hotkeys.refused = c.refused;

        // A change unregisters the old key and removes its handler before installing the new one.
        // On refusal the old spec is installed back the same way, and if that is refused too,
        // nothing remains. An identical spec makes no calls.
        EXPECT_EQ(g.registerHotkey(c.next.keyCode, c.next.modifiers), c.answer) << c.name;

        // The owner's view, the system's registrations and the handler count must agree after
        // every row.
        EXPECT_EQ(g.hotkeySpec(), c.after) << c.name;
        EXPECT_EQ(g.hotkey() != nullptr, c.after.has_value()) << c.name;
        EXPECT_EQ(w.hotkeys.calls, c.calls) << c.name;
        // What the system holds matches what the owner believes.
        EXPECT_EQ(w.hotkeys.registrations.size(), c.after ? 1u : 0u) << c.name;
        EXPECT_EQ(w.hotkeys.handlerCount(), c.after ? 1u : 0u) << c.name;
        if (c.after) {
            EXPECT_EQ(w.hotkeys.registrations.begin()->second.keyCode, c.after->keyCode) << c.name;
            EXPECT_EQ(w.hotkeys.registrations.begin()->second.modifiers, c.after->modifiers) << c.name;
        }
    }
}

TEST_F(Hotkeys, ARefusedHandlerRegistersNothing)
{
    world.hotkeys.refuseHandlers = true;
    EXPECT_FALSE(hotkey.registerHotkey(kSpace, kOptShift));
    // With the install refused, the key is never registered.
    EXPECT_EQ(world.hotkeys.calls, QStringList{"install refused"});
    EXPECT_FALSE(hotkey.hotkeySpec());
}

TEST_F(Hotkeys, PressesOfTheLiveCombinationReachTheCallbackOnTheMainQueue)
{
    ASSERT_TRUE(hotkey.registerHotkey(kSpace, kOptShift));
    EXPECT_TRUE(world.hotkeys.press(kSpace, kOptShift));
    EXPECT_EQ(presses, 0); // not inside the press
    world.clock.runUntilIdle();
    EXPECT_EQ(presses, 1);

    // After a refused change the previous combination still captures.
    world.hotkeys.refused = {{40, kCmdShift}};
    // The refused combination has no registration, so its press reports false, while Space still
    // delivers the second press.
    EXPECT_FALSE(hotkey.registerHotkey(40, kCmdShift));
    EXPECT_FALSE(press(40, kCmdShift));
    EXPECT_TRUE(press(kSpace, kOptShift));
    EXPECT_EQ(presses, 2);
}

TEST_F(Hotkeys, APressAfterTheOwnerIsGoneDoesNothing)
{
    struct Owner
    {
        int captures = 0;
    };
    auto owner = std::make_shared<Owner>();
    std::weak_ptr<Owner> weak = owner;
    int callbacks = 0;
    // Counting every call apart from captures separates being called from reaching the owner.
    auto g = std::make_unique<GlobalHotkey>(world.hotkeys, [weak, &callbacks] {
        ++callbacks;
        if (auto o = weak.lock())
            ++o->captures;
    });
    ASSERT_TRUE(g->registerHotkey(kSpace, kOptShift));
    ASSERT_TRUE(press(kSpace, kOptShift));
    EXPECT_EQ(owner->captures, 1);

    // The owner goes while its hotkey lives: the callback holds it weakly, runs, and
    // reaches nothing.
    EXPECT_TRUE(world.hotkeys.press(kSpace, kOptShift));
    // The press was queued before the reset, so the callback still runs, but the lock fails and
    // captures stays 1.
    owner.reset();
    world.clock.runUntilIdle();
    EXPECT_EQ(callbacks, 2);

    // The hotkey goes with a press still queued: the callback is not called at all.
    EXPECT_TRUE(world.hotkeys.press(kSpace, kOptShift));
    // Destroying the GlobalHotkey drops the queued delivery too, and a later press finds no
    // registration.
    g.reset();
    world.clock.runUntilIdle();
    EXPECT_EQ(callbacks, 2);
    EXPECT_FALSE(world.hotkeys.press(kSpace, kOptShift));
}

TEST_F(Hotkeys, ReleaseRemovesTheHandlerAfterUnregistering)
{
    {
        GlobalHotkey g{world.hotkeys, [] {}};
        ASSERT_TRUE(g.registerHotkey(kSpace, kOptShift));
        world.hotkeys.calls.clear();
    }
    // The key is unregistered before its handler is removed, and both records end empty.
    EXPECT_EQ(world.hotkeys.calls, (QStringList{"unregister 49 0xa00", "remove"}));
    EXPECT_TRUE(world.hotkeys.registrations.empty());
    EXPECT_EQ(world.hotkeys.handlerCount(), 0u);
}

} // namespace
