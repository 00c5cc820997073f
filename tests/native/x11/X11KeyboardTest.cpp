// The server's keyboard: its keymap, key events posted into another application, and
// the host's copy through the clipboard, which needs both the posting and a sleep that
// lets the clipboard hear of the other application's copy.
#include "native/Ax.h"
#include "native/platform/EventFlags.h"
#include "native/platform/x11/X11Keyboard.h"
#include "tests/native/x11/X11Session.h"

#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>

using namespace inkfold;
using namespace inkfold::host;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

class X11KeyboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desktop.x11);
        ASSERT_TRUE(editor.ready());
        ax.emplace(desktop.x11->desktop());
    }

    SessionDesktop desktop;
    Typist typist;
    TestEditor editor;
    std::optional<Ax> ax;
};

TEST_F(X11KeyboardTest, TheServersKeymapGivesTheLettersKeys)
{
    ASSERT_TRUE(desktop.x11->keyboard().currentAsciiCapableLayout());
    // Xvfb's keymap is a US one.
    EXPECT_EQ(ax->keyCode(u"a"), 38);
    EXPECT_EQ(ax->keyCode(u"c"), 54);
    EXPECT_EQ(ax->keyCode(u"v"), 55);
    EXPECT_EQ(ax->keyCode(u"€"), std::nullopt);
}

TEST_F(X11KeyboardTest, KeyEventsAreMadeForKeysOfTheServerWithTheModifiersHeld)
{
    X11Keyboard &keyboard = desktop.x11->keyboard();
    struct Row
    {
        quint16 code;
        std::optional<quint16> keycode;
    };
    const Row rows[] = {{0, 38}, {8, 54}, {9, 55}, {65, 65}, {255, 255}, {256, std::nullopt}, {9000, std::nullopt}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.code);
        const std::optional<KeyEvent> event = keyboard.createKeyEvent(row.code, true);
        EXPECT_EQ(event ? std::optional(event->code) : std::nullopt, row.keycode);
    }
    typist.press(XKB_KEY_Shift_L);
    typist.press(XKB_KEY_Super_L);
    EXPECT_EQ(keyboard.createKeyEvent(9, false), (KeyEvent{55, false, EventFlag::Shift | EventFlag::Command}));
    typist.release(XKB_KEY_Super_L);
    typist.release(XKB_KEY_Shift_L);
    EXPECT_EQ(keyboard.createKeyEvent(9, true), (KeyEvent{55, true, 0}));
}

TEST_F(X11KeyboardTest, PostedShortcutsReachTheFocusedFieldWhateverModifiersTheUserHolds)
{
    const std::vector<std::vector<xkb_keysym_t>> heldSets = {
        {}, {XKB_KEY_Shift_L}, {XKB_KEY_Shift_L, XKB_KEY_Alt_L}, {XKB_KEY_Control_L}, {XKB_KEY_Super_L},
    };
    for (const std::vector<xkb_keysym_t> &held : heldSets) {
        SCOPED_TRACE(held.size());
        ASSERT_TRUE(editor.setText("editor", "hello world"));
        for (xkb_keysym_t k : held)
            typist.press(k);
        // Command+A selects all; a plain v then types over the selection.
        ax->postKey(u"a", Ax::kKeyA, EventFlag::Command);
        ax->postKey(u"v", Ax::kKeyV, 0);
        EXPECT_TRUE(editor.waitForText("editor", "v")) << editor.text("editor").value_or("<none>").toStdString();
        for (xkb_keysym_t k : held)
            typist.release(k);
    }
    // Shift as a flag of the event types the upper case.
    ax->postKey(u"v", Ax::kKeyV, EventFlag::Shift);
    EXPECT_TRUE(editor.waitForText("editor", "vV"));
    // Nothing stays held after the posting.
    EXPECT_EQ(desktop.x11->applications().modifierFlags(), 0u);
}

TEST_F(X11KeyboardTest, CopyThroughTheClipboardTakesTheSelectionAndPutsTheClipboardBack)
{
    struct Row
    {
        const char *field;
        int start;
        int end;
        std::optional<QString> copied;
    };
    const Row rows[] = {
        {"editor", 6, 11, QStringLiteral("world")},
        {"line", 0, 5, QStringLiteral("hello")},
        // Nothing selected: nothing is copied within the 20 looks.
        {"editor", 3, 3, std::nullopt},
        // A field that shows text but copies it only on Ctrl+C.
        {"painted", 0, 0, QStringLiteral("painted words")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.field);
        desktop.pasteboard.setString(QStringLiteral("the user's clipboard"));
        if (QLatin1String(row.field) == QLatin1String("painted")) {
            editor.send({{"focus", "painted"}});
            ASSERT_TRUE(waitUntil([&] { return editor.focusedField() == QLatin1String("painted"); }));
        } else {
            ASSERT_TRUE(editor.setText(row.field, "hello world"));
            ASSERT_TRUE(editor.select(row.field, row.start, row.end));
        }
        EXPECT_EQ(ax->copySelectionViaClipboard(), row.copied);
        EXPECT_EQ(desktop.pasteboard.string(), QStringLiteral("the user's clipboard"));
    }
}

} // namespace
