// The X11 desktop's conversions that need no server: keymaps compiled from layout
// names, host key codes and modifier masks, and AT-SPI text offsets.
#include "native/Ax.h"
#include "native/platform/EventFlags.h"
#include "native/platform/HotkeyService.h"
#include "native/platform/memory/MemoryDesktop.h"
#include "native/platform/qt/QtMainQueue.h"
#include "native/platform/qt/QtPasteboard.h"
#include "native/platform/qt/QtWorkspace.h"
#include "native/platform/atspi/AtspiAccessibility.h"
#include "native/platform/x11/X11Applications.h"
#include "native/platform/x11/X11Connection.h"
#include "native/platform/x11/X11Desktop.h"
#include "native/platform/x11/X11Hotkeys.h"
#include "native/platform/x11/X11KeyboardLayout.h"
#include "native/platform/x11/X11Modifiers.h"

#include <gtest/gtest.h>

#include <optional>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-keysyms.h>

using namespace inkfold;
using namespace inkfold::host;

namespace {

// A keyboard whose layout is a compiled keymap, for the host's key-code search.
class KeymapKeyboard final : public Keyboard
{
public:
    std::shared_ptr<const KeyboardLayout> layout;
    std::shared_ptr<const KeyboardLayout> currentAsciiCapableLayout() const override { return layout; }
    std::optional<KeyEvent> createKeyEvent(quint16 code, bool down) override { return KeyEvent{code, down, 0}; }
    void postKeyEvent(const KeyEvent &event) override { posted.push_back(event); }
    std::vector<KeyEvent> posted;
};

TEST(X11KeymapTest, KeyCodeOfALetterInTheLayoutsOfKeymapsBuiltFromNames)
{
    struct Row
    {
        const char *layouts;
        xkb_layout_index_t effective;
        const char16_t *letter;
        std::optional<quint16> keycode;
    };
    const Row rows[] = {
        {"us", 0, u"v", 55},
        {"us", 0, u"a", 38},
        {"fr", 0, u"a", 24}, // AZERTY: a where the US q is
        {"fr", 0, u"q", 38},
        {"de", 0, u"y", 52}, // QWERTZ: y and z swap
        {"de", 0, u"z", 29},
        // The effective layout types no Latin letter: the first one that does is used.
        {"us,ru", 1, u"v", 55},
        {"ru,fr", 0, u"a", 24},
        // No layout types one: no key code, the caller falls back to the ANSI one.
        {"ru", 0, u"v", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.layouts) + " " + QString::fromUtf16(row.letter).toStdString());
        const XkbKeymap keymap = keymapFromNames(row.layouts);
        ASSERT_TRUE(keymap);
        MemoryDesktop memory;
        KeymapKeyboard keyboard;
        keyboard.layout = X11KeyboardLayout::asciiCapable(keymap, row.effective);
        Ax ax(memory.clock, memory.applications, memory.accessibility, memory.pasteboard, keyboard);
        EXPECT_EQ(ax.keyCode(row.letter), row.keycode);
    }
}

TEST(X11KeymapTest, PostedFallbackOnAKeymapWithoutLatinLettersIsTheAnsiPosition)
{
    const XkbKeymap keymap = keymapFromNames("ru");
    ASSERT_TRUE(keymap);
    EXPECT_EQ(X11KeyboardLayout::asciiCapable(keymap, 0), nullptr);
    MemoryDesktop memory;
    KeymapKeyboard keyboard;
    Ax ax(memory.clock, memory.applications, memory.accessibility, memory.pasteboard, keyboard);
    ax.postKey(u"v", Ax::kKeyV, EventFlag::Command);
    ASSERT_EQ(keyboard.posted.size(), 2u);
    EXPECT_EQ(x11Keycode(keyboard.posted[0].code), 55);
}

TEST(X11KeymapTest, AnsiLetterCodesAreTheKeysOfThoseLettersOnAPcKeyboard)
{
    // The host's codes 0 to 9 are a s d f h g z x c v; a US keymap types them there.
    const XkbKeymap keymap = keymapFromNames("us");
    ASSERT_TRUE(keymap);
    const X11KeyboardLayout us(keymap, 0);
    const QString letters = QStringLiteral("asdfhgzxcv");
    for (quint16 code = 0; code < 10; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(us.translate(x11Keycode(code)), QString(letters.at(code)));
    }
    EXPECT_EQ(x11Keycode(0), 38);
    EXPECT_EQ(x11Keycode(8), 54);
    EXPECT_EQ(x11Keycode(9), 55);
    // Every other code is a keycode already.
    for (quint16 code : {10, 38, 55, 255})
        EXPECT_EQ(x11Keycode(code), code);
}

TEST(X11KeymapTest, TranslationOfKeysWithoutText)
{
    const XkbKeymap intl = keymapFromNames("us", "intl");
    ASSERT_TRUE(intl);
    const X11KeyboardLayout layout(intl, 0);
    EXPECT_EQ(layout.translate(48), QString()); // dead acute: no text
    EXPECT_EQ(layout.translate(50), QString()); // Shift_L: no text
    EXPECT_EQ(layout.translate(38), QStringLiteral("a"));
    EXPECT_EQ(layout.translate(8), std::nullopt); // no key there
    // The keymap's keycodes, from Escape's on.
    EXPECT_EQ(layout.codes().first, 9);
    EXPECT_GE(layout.codes().last, 255);
}

TEST(X11KeymapTest, AsciiCapableLayoutIsTheEffectiveOneOrTheFirstWithLatinLetters)
{
    struct Row
    {
        const char *layouts;
        xkb_layout_index_t effective;
        std::optional<xkb_layout_index_t> chosen;
    };
    const Row rows[] = {
        {"us", 0, 0}, {"fr,us", 0, 0}, {"fr,us", 1, 1}, {"us,ru", 1, 0}, {"ru,us", 0, 1}, {"ru,gr", 1, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.layouts) + " " + std::to_string(row.effective));
        const auto layout = X11KeyboardLayout::asciiCapable(keymapFromNames(row.layouts), row.effective);
        EXPECT_EQ(layout ? std::optional(layout->layout()) : std::nullopt, row.chosen);
    }
}

TEST(X11HotkeyKeysTest, HostKeyCodesBecomeKeysymsAndKeycodesOfTheKeymap)
{
    struct Row
    {
        quint32 hostCode;
        std::optional<xkb_keysym_t> keysym;
        const char *layouts;
        xkb_layout_index_t effective;
        std::optional<xkb_keycode_t> keycode;
    };
    const Row rows[] = {
        {49, XKB_KEY_space, "us", 0, 65},
        {0, XKB_KEY_a, "us", 0, 38},
        {0, XKB_KEY_a, "fr", 0, 24},
        {16, XKB_KEY_y, "de", 0, 52},
        {9, XKB_KEY_v, "us", 0, 55},
        {29, XKB_KEY_0, "us", 0, 19},
        {18, XKB_KEY_1, "us", 0, 10},
        {18, XKB_KEY_1, "fr", 0, 10}, // a shifted level on AZERTY
        {122, XKB_KEY_F1, "us", 0, 67},
        {111, XKB_KEY_F12, "us", 0, 96},
        // A letter only another layout types: that layout's key.
        {0, XKB_KEY_a, "ru,us", 0, 38},
        {0, XKB_KEY_a, "ru", 0, std::nullopt},
        // Not in the hotkey table.
        {50, std::nullopt, "us", 0, std::nullopt},
        {36, std::nullopt, "us", 0, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.hostCode) + " " + row.layouts);
        const std::optional<xkb_keysym_t> keysym = hotkeyKeysym(row.hostCode);
        EXPECT_EQ(keysym, row.keysym);
        if (!keysym)
            continue;
        const XkbKeymap keymap = keymapFromNames(row.layouts);
        EXPECT_EQ(keycodeForKeysym(keymap.get(), row.effective, *keysym), row.keycode);
    }
}

TEST(X11ModifiersTest, HotkeyMasksBecomeGrabModifiers)
{
    struct Row
    {
        quint32 hotkey;
        std::optional<quint16> x11;
    };
    const Row rows[] = {
        {0, 0},
        {HotkeyModifier::Shift, XCB_MOD_MASK_SHIFT},
        {HotkeyModifier::Control, XCB_MOD_MASK_CONTROL},
        {HotkeyModifier::Option, XCB_MOD_MASK_1},
        {HotkeyModifier::Command, XCB_MOD_MASK_4},
        {HotkeyModifier::Option | HotkeyModifier::Shift, XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT},
        {0x400, std::nullopt}, // Caps Lock's mask: X11 grabs no lock
        {HotkeyModifier::Shift | 0x1, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.hotkey);
        EXPECT_EQ(x11GrabModifiers(row.hotkey), row.x11);
    }
}

TEST(X11ModifiersTest, X11StatesBecomeEventFlags)
{
    struct Row
    {
        quint16 state;
        quint64 flags;
    };
    const Row rows[] = {
        {0, 0},
        {XCB_MOD_MASK_SHIFT, EventFlag::Shift},
        {XCB_MOD_MASK_LOCK, EventFlag::CapsLock},
        {XCB_MOD_MASK_CONTROL, EventFlag::Control},
        {XCB_MOD_MASK_1, EventFlag::Option},
        {XCB_MOD_MASK_4, EventFlag::Command},
        // Num Lock, AltGr (Mod5), Mod3 and pointer buttons are no flags.
        {XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_5 | XCB_KEY_BUT_MASK_BUTTON_1, 0},
        {XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_2 | XCB_MOD_MASK_4, EventFlag::Shift | EventFlag::Command},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.state);
        EXPECT_EQ(eventFlagsFromX11State(row.state), row.flags);
    }
}

TEST(AtspiOffsetsTest, RangesBecomeUtf16UnitsWhateverTheApplicationCounts)
{
    const QString text = QStringLiteral("a😀b c😀d"); // 9 UTF-16 units, 7 characters
    struct Row
    {
        const char *name;
        qint64 count;
        qint64 start;
        qint64 end;
        AxRange range;
    };
    const Row rows[] = {
        {"characters", 7, 2, 6, {3, 5}},  // "b c😀"
        {"UTF-16 units (Qt)", 9, 3, 8, {3, 5}},
        {"characters, caret", 7, 6, 6, {8, 0}},
        {"characters, reversed", 7, 6, 2, {3, 5}},
        {"characters, past the end", 7, 5, 40, {6, 3}},
        {"units, past the end", 9, 8, 40, {8, 1}},
        {"characters, negative", 7, -3, 1, {0, 1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(atspiRangeInUtf16(text, row.count, row.start, row.end), row.range);
    }
    // Without characters outside the BMP both counts agree.
    EXPECT_EQ(atspiRangeInUtf16(QStringLiteral("hello"), 5, 1, 3), (AxRange{1, 2}));
}

TEST(X11DesktopTest, GlibIsLeftOutUnlessTheCallerLeftItOutAlready)
{
    const QByteArray saved = qgetenv("QT_NO_GLIB");
    const bool wasSet = qEnvironmentVariableIsSet("QT_NO_GLIB");
    struct Row
    {
        std::optional<QByteArray> before;
        bool sets;
    };
    // Qt reads an empty value as not set: GLib would run the main thread.
    const Row rows[] = {{std::nullopt, true}, {QByteArray(""), true}, {QByteArray("1"), false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.before ? row.before->constData() : "unset");
        if (row.before)
            qputenv("QT_NO_GLIB", *row.before);
        else
            qunsetenv("QT_NO_GLIB");
        EXPECT_EQ(X11Desktop::prepareProcess(), row.sets);
        EXPECT_FALSE(qEnvironmentVariableIsEmpty("QT_NO_GLIB"));
    }
    if (wasSet)
        qputenv("QT_NO_GLIB", saved);
    else
        qunsetenv("QT_NO_GLIB");
}

TEST(X11ApplicationsTest, AZombieHasEnded)
{
    EXPECT_FALSE(processEnded(Pid(::getpid())));
    EXPECT_TRUE(processEnded(0));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    // Not collected yet: a zombie, which kill() still finds.
    bool ended = false;
    for (int i = 0; i < 1000 && !ended; ++i) {
        ended = processEnded(Pid(child));
        if (!ended)
            ::usleep(10000);
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(::kill(child, 0), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(processEnded(Pid(child)));
}

TEST(AtspiOffsetsTest, AUtf16RangeBecomesTheApplicationsOffsetsForAnEdit)
{
    const QString text = QStringLiteral("a😀b c😀d"); // 9 UTF-16 units, 7 characters
    struct Row
    {
        const char *name;
        qint64 count;
        AxRange range;
        std::pair<qint64, qint64> offsets;
    };
    const Row rows[] = {
        {"characters", 7, {3, 5}, {2, 6}}, // "b c😀"
        {"UTF-16 units (Qt)", 9, {3, 5}, {3, 8}},
        {"characters, caret after an astral character", 7, {3, 0}, {2, 2}},
        {"characters, the whole text", 7, {0, 9}, {0, 7}},
        {"characters, past the end", 7, {6, 40}, {5, 7}},
        {"units, negative start", 9, {-2, 3}, {0, 1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(atspiOffsetsOfUtf16(text, row.count, row.range), row.offsets);
        // And back again, where the range is whole characters.
        const auto [start, end] = row.offsets;
        if (row.range.location >= 0 && row.range.location + row.range.length <= text.size())
            EXPECT_EQ(atspiRangeInUtf16(text, row.count, start, end), row.range);
    }
}

TEST(X11DesktopTest, NoX11DesktopOffQtsXcbPlatformOrWithoutADisplay)
{
    // These tests run on the offscreen platform.
    QtMainQueue mainQueue;
    QtWorkspace workspace;
    QtPasteboard pasteboard;
    EXPECT_EQ(makeX11Desktop(mainQueue, workspace, pasteboard), nullptr);
    // A display nobody serves.
    EXPECT_EQ(X11Connection::open(":4095"), nullptr);
}

} // namespace
