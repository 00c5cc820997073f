/*
 * Tests the hotkey key table and the JSON hotkey maps built from it. hotkeyKeys lists every key
 * with a macOS key code and a Windows virtual-key code. hotkeyFromKeyEvent turns a Qt key event
 * into a map holding both codes and four modifier flags, with the flag mapping chosen by platform.
 * hotkeyLabel renders a map as modifier symbols plus a key label, read from the code column of the
 * platform asked for.
 */
#include "app/core/Hotkey.h"

#include <QKeyEvent>
#include <QSet>
#include <gtest/gtest.h>

using namespace inkfold;

namespace {

// Modifiers as Qt reports them on macOS (Ctrl is Command, Meta is Control).
std::optional<Json> fromEvent(int key, Qt::KeyboardModifiers modifiers, const QString &text = {})
{
    // Always uses the macOS modifier mapping.
    const QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    return hotkeyFromKeyEvent(event, true);
}

} // namespace

TEST(Hotkey, KeyTableHasBothCodeColumns)
{
    const auto &keys = hotkeyKeys();
    // Space, letters A–Z, digits 0–9 and F1–F12.
    ASSERT_EQ(keys.size(), 1u + 26u + 10u + 12u);
    struct Case {
        Qt::Key key;
        const char *label;
        int keyCode;
        int virtualKey;
    } cases[] = {
        {Qt::Key_Space, "Space", 49, 32}, {Qt::Key_A, "A", 0, 65},   {Qt::Key_I, "I", 34, 73},
        {Qt::Key_W, "W", 13, 87},         {Qt::Key_Z, "Z", 6, 90},   {Qt::Key_0, "0", 29, 48},
        {Qt::Key_5, "5", 23, 53},         {Qt::Key_6, "6", 22, 54},  {Qt::Key_9, "9", 25, 57},
        {Qt::Key_F1, "F1", 122, 112},     {Qt::Key_F3, "F3", 99, 114}, {Qt::Key_F12, "F12", 111, 123},
    };
    for (const auto &c : cases) {
        const HotkeyKey *k = hotkeyKeyFor(c.key);
        ASSERT_NE(k, nullptr) << c.label;
        EXPECT_EQ(k->label, QString::fromUtf8(c.label));
        EXPECT_EQ(k->keyCode, c.keyCode) << c.label;
        EXPECT_EQ(k->virtualKey, c.virtualKey) << c.label;
    }
    // A mistyped code would make two keys share one and mislabel the other.
    QSet<int> mac, windows;
    for (const auto &[key, entry] : keys) {
        mac.insert(entry.keyCode);
        windows.insert(entry.virtualKey);
    }
    EXPECT_EQ(mac.size(), qsizetype(keys.size()));
    EXPECT_EQ(windows.size(), qsizetype(keys.size()));
    // Space comes first, and its codes 49 and 32 are the ones defaultHotkeyCode returns below.
    EXPECT_EQ(keys.front().first, Qt::Key_Space);
    EXPECT_EQ(hotkeyKeyFor(Qt::Key_Escape), nullptr);
}

TEST(Hotkey, FromKeyEvent)
{
    const auto w = fromEvent(Qt::Key_W, Qt::AltModifier | Qt::ShiftModifier, QStringLiteral("W"));
    ASSERT_TRUE(w);
    EXPECT_EQ(dumpCompact(*w).toStdString(),
              R"({"keyCode":13,"virtualKey":87,"control":false,"option":true,"command":false,"shift":true})");
    // Labels list the modifiers in the order control, option, shift, command, as "⌃⌥⇧⌘Space"
    // shows.
    EXPECT_EQ(hotkeyLabel(*w, true), QStringLiteral("⌥⇧W"));

    // Shift+1 arrives as "!" on a US layout.
    const auto shifted = fromEvent(Qt::Key_Exclam, Qt::ShiftModifier | Qt::ControlModifier, QStringLiteral("!"));
    ASSERT_TRUE(shifted);
    // The shifted symbol maps back to its digit key, so "!" is stored with the codes of 1 and
    // labelled 1.
    EXPECT_EQ((*shifted)["keyCode"], 18);
    EXPECT_EQ((*shifted)["virtualKey"], 49);
    EXPECT_EQ((*shifted)["command"], true);
    EXPECT_EQ((*shifted)["control"], false);
    EXPECT_EQ(hotkeyLabel(*shifted, true), QStringLiteral("⇧⌘1"));
    EXPECT_EQ((*fromEvent(Qt::Key_ParenRight, Qt::ShiftModifier))["virtualKey"], 48);

    // Meta is the control key.
    EXPECT_EQ(hotkeyLabel(*fromEvent(Qt::Key_F5, Qt::MetaModifier), true), QStringLiteral("⌃F5"));

    // Not hotkey keys: keypad digits, "!" without Shift, keys outside the table.
    EXPECT_FALSE(fromEvent(Qt::Key_1, Qt::KeypadModifier | Qt::AltModifier));
    EXPECT_FALSE(fromEvent(Qt::Key_Exclam, Qt::AltModifier));
    EXPECT_FALSE(fromEvent(Qt::Key_Escape, Qt::AltModifier));
    // A bare modifier key is not in the table.
    EXPECT_FALSE(fromEvent(Qt::Key_Shift, Qt::ShiftModifier));
}

TEST(Hotkey, ModifierKeysByPlatform)
{
    // Qt reports Command as Ctrl and Control as Meta on macOS only; elsewhere Ctrl is Control
    // and Meta is the Windows/Super key, which the map calls command.
    struct Case {
        Qt::KeyboardModifiers modifiers;
        bool macOS;
        const char *label;
    } cases[] = {
        {Qt::ControlModifier | Qt::AltModifier, false, "⌃⌥W"},
        {Qt::MetaModifier | Qt::ShiftModifier, false, "⇧⌘W"},
        {Qt::ControlModifier | Qt::AltModifier, true, "⌥⌘W"},
        {Qt::MetaModifier | Qt::ShiftModifier, true, "⌃⇧W"},
    };
    for (const auto &c : cases) {
        const QKeyEvent event(QEvent::KeyPress, Qt::Key_W, c.modifiers, QStringLiteral("w"));
        const auto map = hotkeyFromKeyEvent(event, c.macOS);
        ASSERT_TRUE(map) << c.label;
        EXPECT_EQ(hotkeyLabel(*map, true), QString::fromUtf8(c.label)) << c.label;
        // hotkeyFromKey with the same modifiers gives the same label as the event path.
        EXPECT_EQ(hotkeyLabel(hotkeyFromKey(*hotkeyKeyFor(Qt::Key_W), c.modifiers, c.macOS), true),
                  QString::fromUtf8(c.label));
    }
}

TEST(Hotkey, Labels)
{
    struct Case {
        Json map;
        bool macOS;
        const char *label;
        bool hasModifier;
    } cases[] = {
        {Json::parse(R"({"keyCode":49,"virtualKey":32,"control":true,"option":true,"command":true,"shift":true})"),
         true, "⌃⌥⇧⌘Space", true},
        {Json::parse(R"({"keyCode":50})"), true, "#50", false},
        {Json::object(), true, "Space", false},
        {Json::object(), false, "Space", false},
        // Windows column; the macOS code is ignored there.
        {Json::parse(R"({"keyCode":13,"virtualKey":65,"command":true})"), false, "⌘A", true},
        {Json::parse(R"({"keyCode":0,"virtualKey":999})"), false, "#999", false},
        // A flag counts only when exactly true.
        {Json::parse(R"({"keyCode":1,"option":"true","shift":1,"control":null,"command":false})"), true, "S", false},
        {Json::parse(R"({"keyCode":"x","shift":true})"), true, "⇧Space", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(hotkeyLabel(c.map, c.macOS), QString::fromUtf8(c.label)) << c.map.dump();
        // hotkeyHasModifier is true only when at least one flag is exactly true.
        EXPECT_EQ(hotkeyHasModifier(c.map), c.hasModifier) << c.map.dump();
    }
    // hotkeyKeyLabel gives the key part of the label alone, without modifier symbols.
    EXPECT_EQ(hotkeyKeyLabel(Json::parse(R"({"keyCode":111})"), true), QStringLiteral("F12"));
    EXPECT_EQ(defaultHotkeyCode(true), 49);
    EXPECT_EQ(defaultHotkeyCode(false), 32);
}
