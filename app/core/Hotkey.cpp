/*
 * Maps keys to stored hotkey maps and back. A key event is first normalized: keypad keys are
 * rejected and shifted digit symbols are turned back into digits. It is then looked up by Qt key
 * in a table built once and becomes a JSON map holding both platform codes and four modifier
 * flags. Reading a map goes the other way: the platform's code field picks a table entry, a
 * missing code falls back to Space, and a flag counts only when it is exactly true.
 */
#include "app/core/Hotkey.h"

#include <QKeyEvent>

namespace inkfold {

// Built once on first use and shared. Lookups scan it in order and take the first hit, so its
// order is the search order.
const std::vector<std::pair<Qt::Key, HotkeyKey>> &hotkeyKeys()
{
    static const std::vector<std::pair<Qt::Key, HotkeyKey>> keys = [] {
        std::vector<std::pair<Qt::Key, HotkeyKey>> out;
        out.push_back({Qt::Key_Space, {QStringLiteral("Space"), 49, 32}});
        // macOS key codes of A..Z.
        static const int letterCodes[26] = {0,  11, 8,  2,  14, 3,  5,  4,  34, 38, 40, 37, 46,
                                            45, 31, 35, 12, 15, 1,  17, 32, 9,  13, 7,  16, 6};
        // Relies on Qt's letter keys being consecutive. The Windows code runs 65 + i, so i = 2
        // gives label C with virtualKey 67.
        for (int i = 0; i < 26; ++i)
            out.push_back({Qt::Key(Qt::Key_A + i), {QString(QChar(u'A' + i)), letterCodes[i], 65 + i}});
        // macOS key codes of 0..9.
        static const int digitCodes[10] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
        for (int i = 0; i < 10; ++i)
            out.push_back({Qt::Key(Qt::Key_0 + i), {QString(QChar(u'0' + i)), digitCodes[i], 48 + i}});
        // macOS key codes of F1..F12.
        static const int functionCodes[12] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
        // Labels are built from the index: i = 0 gives "F1" with virtualKey 112, and i = 11 gives
        // "F12" with 123.
        for (int i = 0; i < 12; ++i)
            out.push_back({Qt::Key(Qt::Key_F1 + i),
                           {QStringLiteral("F") + QString::number(i + 1), functionCodes[i], 112 + i}});
        return out;
    }();
    return keys;
}

// Linear search by Qt key. The pointer points into the static table, so it stays valid; null means
// the key cannot be a hotkey.
const HotkeyKey *hotkeyKeyFor(int qtKey)
{
    for (const auto &[key, entry] : hotkeyKeys()) {
        if (key == qtKey)
            return &entry;
    }
    return nullptr;
}

// Both codes are always written, so the map works on either platform; only the reading of
// modifiers depends on it. On macOS, Command+Space arrives with ControlModifier and so sets
// "command", not "control".
Json hotkeyFromKey(const HotkeyKey &key, Qt::KeyboardModifiers modifiers, bool macOS)
{
    const Qt::KeyboardModifier control = macOS ? Qt::MetaModifier : Qt::ControlModifier;
    const Qt::KeyboardModifier command = macOS ? Qt::ControlModifier : Qt::MetaModifier;
    Json map = Json::object();
    map["keyCode"] = key.keyCode;
    map["virtualKey"] = key.virtualKey;
    map["control"] = modifiers.testFlag(control);
    map["option"] = modifiers.testFlag(Qt::AltModifier);
    map["command"] = modifiers.testFlag(command);
    map["shift"] = modifiers.testFlag(Qt::ShiftModifier);
    return map;
}

namespace {

// Shift+digit arrives as the shifted symbol of the US layout; only read so with Shift held.
int unshiftedDigit(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_ParenRight: return Qt::Key_0;
    case Qt::Key_Exclam: return Qt::Key_1;
    case Qt::Key_At: return Qt::Key_2;
    case Qt::Key_NumberSign: return Qt::Key_3;
    case Qt::Key_Dollar: return Qt::Key_4;
    case Qt::Key_Percent: return Qt::Key_5;
    case Qt::Key_AsciiCircum: return Qt::Key_6;
    case Qt::Key_Ampersand: return Qt::Key_7;
    case Qt::Key_Asterisk: return Qt::Key_8;
    case Qt::Key_ParenLeft: return Qt::Key_9;
    default: return qtKey;
    }
}

// Only a JSON boolean true counts; 1, "true", a missing key or a non-object map all read as false.
bool flagSet(const Json &map, const char *key)
{
    if (!map.is_object())
        return false;
    const auto it = map.find(key);
    return it != map.end() && it->is_boolean() && it->get<bool>();
}

// Only an integer value is a code; floats and strings read as absent, like a missing key.
std::optional<qint64> codeAt(const Json &map, const char *key)
{
    if (!map.is_object())
        return std::nullopt;
    const auto it = map.find(key);
    if (it == map.end())
        return std::nullopt;
    if (it->is_number_integer())
        return it->get<qint64>();
    return std::nullopt;
}

} // namespace

// Keypad keys are rejected first, so a numpad 1 never becomes the main-row 1. Shift+1 arrives as
// Key_Exclam, becomes Key_1, and yields label "1" with "shift" true.
std::optional<Json> hotkeyFromKeyEvent(const QKeyEvent &event, bool macOS)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (modifiers.testFlag(Qt::KeypadModifier))
        return std::nullopt;
    int key = event.key();
    if (modifiers.testFlag(Qt::ShiftModifier))
        key = unshiftedDigit(key);
    const HotkeyKey *entry = hotkeyKeyFor(key);
    if (!entry)
        return std::nullopt;
    return hotkeyFromKey(*entry, modifiers, macOS);
}

bool hotkeyHasModifier(const Json &map)
{
    return flagSet(map, "control") || flagSet(map, "option") || flagSet(map, "command")
        || flagSet(map, "shift");
}

bool hotkeyFlag(const Json &map, const char *flag) { return flagSet(map, flag); }

qint64 hotkeyCodeOf(const Json &map, bool macOS)
{
    // An absent or non-integer code reads as Space: an empty map on macOS gives 49.
    return codeAt(map, macOS ? "keyCode" : "virtualKey").value_or(defaultHotkeyCode(macOS));
}

const std::pair<Qt::Key, HotkeyKey> *hotkeyEntryOf(const Json &map, bool macOS)
{
    const qint64 code = hotkeyCodeOf(map, macOS);
    for (const auto &entry : hotkeyKeys()) {
        if ((macOS ? entry.second.keyCode : entry.second.virtualKey) == code)
            return &entry;
    }
    return nullptr;
}

QString hotkeyLabel(const Json &map, bool macOS)
{
    QString label;
    if (flagSet(map, "control"))
        label += QStringLiteral("⌃");
    if (flagSet(map, "option"))
        label += QStringLiteral("⌥");
    if (flagSet(map, "shift"))
        label += QStringLiteral("⇧");
    if (flagSet(map, "command"))
        label += QStringLiteral("⌘");
    return label + hotkeyKeyLabel(map, macOS);
}

QString hotkeyKeyLabel(const Json &map, bool macOS)
{
    if (const auto *entry = hotkeyEntryOf(map, macOS))
        return entry->second.label;
    // A code outside the table still shows, e.g. 200 reads "#200".
    return QStringLiteral("#") + QString::number(hotkeyCodeOf(map, macOS));
}

int defaultHotkeyCode(bool macOS) { return macOS ? 49 : 32; }

} // namespace inkfold
