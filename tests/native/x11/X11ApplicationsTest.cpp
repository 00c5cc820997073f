// Running applications of the X server: the application in front, its process and class,
// activation with and without a window manager, and the modifier keys held.
#include "native/platform/EventFlags.h"
#include "native/platform/x11/X11Applications.h"
#include "native/platform/x11/X11Connection.h"
#include "tests/native/x11/X11Session.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>

using namespace inkfold;
using namespace inkfold::host;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

// Gives 0 when nothing is in front, so a comparison with a real process id fails instead of
// reading through an empty reference.
Pid frontPid(Applications &apps)
{
    const ApplicationRef front = apps.frontmost();
    return front ? front->pid() : 0;
}

class X11ApplicationsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(desktop.x11); }
    X11Applications &apps() { return desktop.x11->applications(); }

    // Starts an editor and waits until it is in front.
    std::unique_ptr<TestEditor> startEditor()
    {
        // These are EXPECTs because gtest's fatal assertions only work in functions returning
        // void; a failed start is reported here and the caller's own checks fail later.
        auto editor = std::make_unique<TestEditor>();
        EXPECT_TRUE(editor->ready());
        EXPECT_TRUE(waitUntil([&] { return frontPid(apps()) == Pid(editor->pid()); }));
        return editor;
    }

    // The modifier state as the server reports it.
    quint16 pointerMask()
    {
        // The pointer query's mask carries the server's modifier and lock bits. A missing reply
        // counts as no modifiers, and std::free on that null reply does nothing.
        xcb_query_pointer_reply_t *reply = xcb_query_pointer_reply(
            typist.connection(), xcb_query_pointer(typist.connection(), typist.root()), nullptr);
        const quint16 mask = reply ? reply->mask : 0;
        std::free(reply);
        return mask;
    }

    SessionDesktop desktop;
    Typist typist;
};

TEST_F(X11ApplicationsTest, FrontmostIsTheFocusedEditorWithItsProcessAndClass)
{
    std::unique_ptr<TestEditor> editor = startEditor();
    const ApplicationRef front = apps().frontmost();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid(), Pid(editor->pid()));
    EXPECT_EQ(front->bundleIdentifier(), QStringLiteral("TestEditor"));
    EXPECT_EQ(front->localizedName(), QStringLiteral("TestEditor"));
    EXPECT_FALSE(front->isTerminated());
    EXPECT_TRUE(sameApplication(front, apps().frontmost()));
    // current() is this test process, never the editor in front.
    EXPECT_FALSE(sameApplication(front, apps().current()));
    EXPECT_EQ(apps().current()->pid(), Pid(QCoreApplication::applicationPid()));
    EXPECT_FALSE(apps().current()->isTerminated());

    editor->kill();
    // The reference taken before the kill stays usable and reports the end at once, while the
    // front needs time to change.
    EXPECT_TRUE(front->isTerminated());
    // The focus went back to the root: no application is in front.
    EXPECT_TRUE(waitUntil([&] { return !apps().frontmost(); }));
}

TEST_F(X11ApplicationsTest, NoApplicationWithoutAFocusWindow)
{
    std::unique_ptr<TestEditor> editor = startEditor();
    // Neither the focus values None and PointerRoot nor the root window itself belong to an
    // application. XCB_INPUT_FOCUS_NONE is also passed below as the revert-to mode.
    for (xcb_window_t focus : {xcb_window_t(XCB_INPUT_FOCUS_NONE), xcb_window_t(XCB_INPUT_FOCUS_POINTER_ROOT),
                               typist.root()}) {
        SCOPED_TRACE(focus);
        xcb_set_input_focus(typist.connection(), XCB_INPUT_FOCUS_NONE, focus, XCB_CURRENT_TIME);
        // The sync makes the server apply the focus change before frontmost() reads it.
        typist.sync();
        EXPECT_FALSE(apps().frontmost());
    }
}

TEST_F(X11ApplicationsTest, ActivationWithoutWindowManagerFocusesTheWindowSeenAtCapture)
{
    std::unique_ptr<TestEditor> first = startEditor();
    const ApplicationRef firstApp = apps().frontmost();
    std::unique_ptr<TestEditor> second = startEditor();
    ASSERT_EQ(frontPid(apps()), Pid(second->pid()));

    // With no window manager running, activation sets the focus directly on the first editor's
    // window, the one seen when firstApp was taken, and that editor's "editor" field gets the
    // focus back.
    firstApp->activate(*apps().current());
    EXPECT_TRUE(waitUntil([&] { return frontPid(apps()) == Pid(first->pid()); }));
    EXPECT_TRUE(waitUntil([&] { return first->focusedField() == QLatin1String("editor"); }));
}

TEST_F(X11ApplicationsTest, AWindowManagersActiveWindowWinsAndActivationAsksIt)
{
    std::unique_ptr<TestEditor> first = startEditor();
    const xcb_window_t firstWindow = apps().frontWindow();
    const ApplicationRef firstApp = apps().frontmost();
    std::unique_ptr<TestEditor> second = startEditor();
    const xcb_window_t secondWindow = apps().frontWindow();
    ASSERT_NE(firstWindow, secondWindow);

    // The test plays a window manager: it keeps _NET_ACTIVE_WINDOW, naming the first
    // editor although the second has the focus, and takes the requests sent to the root.
    xcb_connection_t *wm = typist.connection();
    X11Connection &ours = desktop.x11->connection();
    const xcb_atom_t active = ours.atom("_NET_ACTIVE_WINDOW");
    xcb_change_property(wm, XCB_PROP_MODE_REPLACE, typist.root(), active, XCB_ATOM_WINDOW, 32, 1, &firstWindow);
    const quint32 redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    ASSERT_EQ(xcb_request_check(wm, xcb_change_window_attributes_checked(wm, typist.root(), XCB_CW_EVENT_MASK,
                                                                         &redirect)),
              nullptr);
    typist.sync();
    // The property names the first editor and wins over the server's focus, which is on the
    // second.
    EXPECT_EQ(frontPid(apps()), Pid(first->pid()));

    // Now the window manager names the second; activating the first asks the manager.
    xcb_change_property(wm, XCB_PROP_MODE_REPLACE, typist.root(), active, XCB_ATOM_WINDOW, 32, 1, &secondWindow);
    typist.sync();
    EXPECT_EQ(frontPid(apps()), Pid(second->pid()));
    firstApp->activate(*apps().current());

    std::optional<xcb_client_message_event_t> request;
    // With redirect on the root, the activation request arrives as a client message on the
    // typist's connection. Masking with 0x7f clears the bit marking sent events, and the event is
    // copied out before xcb's buffer is freed.
    waitUntil([&] {
        while (xcb_generic_event_t *event = xcb_poll_for_event(wm)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE)
                request = *reinterpret_cast<xcb_client_message_event_t *>(event);
            std::free(event);
        }
        return request.has_value();
    });
    // The redirect and the property are dropped before the asserts below, so a failed assert
    // cannot leave this playacted manager in place.
    const quint32 none = 0;
    xcb_change_window_attributes(wm, typist.root(), XCB_CW_EVENT_MASK, &none);
    xcb_delete_property(wm, typist.root(), active);
    typist.sync();

    ASSERT_TRUE(request);
    EXPECT_EQ(request->type, active);
    EXPECT_EQ(request->window, firstWindow);
    EXPECT_EQ(request->format, 32);
    EXPECT_EQ(request->data.data32[0], 2u); // on the user's behalf
    // The focus is the manager's to give: nothing else moved it.
    EXPECT_EQ(frontPid(apps()), Pid(second->pid()));
}

// Each row presses its keys, reads the flags, then releases and expects 0, so a key left held
// shows up in its own row.
TEST_F(X11ApplicationsTest, ModifierFlagsFollowTheKeysHeld)
{
    struct Row
    {
        const char *name;
        std::vector<xkb_keysym_t> held;
        quint64 flags;
    };
    const Row rows[] = {
        {"nothing", {}, 0},
        {"shift", {XKB_KEY_Shift_L}, EventFlag::Shift},
        {"control", {XKB_KEY_Control_L}, EventFlag::Control},
        {"alt", {XKB_KEY_Alt_L}, EventFlag::Option},
        {"super", {XKB_KEY_Super_L}, EventFlag::Command},
        {"shift and alt", {XKB_KEY_Shift_L, XKB_KEY_Alt_L}, EventFlag::Shift | EventFlag::Option},
        {"all four", {XKB_KEY_Shift_L, XKB_KEY_Control_L, XKB_KEY_Alt_L, XKB_KEY_Super_L}, EventFlag::HeldModifiers},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        for (xkb_keysym_t k : row.held)
            typist.press(k);
        EXPECT_EQ(apps().modifierFlags(), row.flags);
        for (xkb_keysym_t k : row.held)
            typist.release(k);
        EXPECT_EQ(apps().modifierFlags(), 0u);
    }

    // Locks count while locked: Caps Lock as its flag, Num Lock (Mod2) not at all.
    struct Lock
    {
        xkb_keysym_t key;
        quint16 x11Mask;
        quint64 flags;
    };
    // A lock key toggles, so one chord locks it and the chord at the end unlocks it. The mask
    // check confirms the server's keymap puts that key on the expected modifier, so a wrong flag
    // is not blamed on the mapping.
    for (const Lock &lock : {Lock{XKB_KEY_Caps_Lock, XCB_MOD_MASK_LOCK, EventFlag::CapsLock},
                             Lock{XKB_KEY_Num_Lock, XCB_MOD_MASK_2, 0}}) {
        SCOPED_TRACE(lock.key);
        typist.chord({lock.key});
        EXPECT_TRUE(pointerMask() & lock.x11Mask) << "the server's keymap locks another modifier";
        EXPECT_EQ(apps().modifierFlags(), lock.flags);
        typist.press(XKB_KEY_Shift_L);
        // Shift while locked adds its flag on top of the lock's, and for Num Lock that is Shift
        // alone.
        EXPECT_EQ(apps().modifierFlags(), lock.flags | EventFlag::Shift);
        typist.release(XKB_KEY_Shift_L);
        // Unlocking here leaves the next lock, and later tests, with no lock on.
        typist.chord({lock.key});
        EXPECT_EQ(apps().modifierFlags(), 0u);
    }
}

} // namespace
