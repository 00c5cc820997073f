/*
 * Holds keyboard layouts as maps from key code to optional text, plus a keyboard that creates and
 * posts events. AZERTY starts from the US table and overrides some codes; with() copies a layout
 * with one key changed. createKeyEvent stamps events with the modifiers held at creation.
 * postKeyEvent records each event with the clock's time, then hands it to onPosted when events
 * reach other applications.
 */
#include "native/platform/memory/MemoryKeyboard.h"

namespace inkfold::host {

namespace {

// The characters of the ANSI US keys, by macOS key code, without modifiers.
MemoryLayout::Keys usKeys()
{
    MemoryLayout::Keys keys;
    const std::pair<quint16, const char *> table[] = {
        {0, "a"},  {1, "s"},  {2, "d"},  {3, "f"},  {4, "h"},  {5, "g"},  {6, "z"},  {7, "x"},  {8, "c"},
        {9, "v"},  {10, "§"}, {11, "b"}, {12, "q"}, {13, "w"}, {14, "e"}, {15, "r"}, {16, "y"}, {17, "t"},
        {18, "1"}, {19, "2"}, {20, "3"}, {21, "4"}, {22, "6"}, {23, "5"}, {24, "="}, {25, "9"}, {26, "7"},
        {27, "-"}, {28, "8"}, {29, "0"}, {30, "]"}, {31, "o"}, {32, "u"}, {33, "["}, {34, "i"}, {35, "p"},
        {36, "\r"}, {37, "l"}, {38, "j"}, {39, "'"}, {40, "k"}, {41, ";"}, {42, "\\"}, {43, ","}, {44, "/"},
        {45, "n"}, {46, "m"}, {47, "."}, {48, "\t"}, {49, " "}, {50, "`"}, {51, "\b"}, {53, "\x1b"},
    };
    for (const auto &[code, text] : table)
        keys[code] = QString::fromUtf8(text);
    return keys;
}

MemoryLayout::Keys azertyKeys()
{
    // Codes missing from the override table below keep their US text.
    MemoryLayout::Keys keys = usKeys();
    const std::pair<quint16, const char *> table[] = {
        {0, "q"},  {6, "w"},  {12, "a"}, {13, "z"}, {10, "@"}, {18, "&"}, {19, "é"}, {20, "\""}, {21, "'"},
        {22, "§"}, {23, "("}, {24, "-"}, {25, "ç"}, {26, "è"}, {27, ")"}, {28, "!"}, {29, "à"}, {30, "$"},
        {39, "ù"}, {41, "m"}, {42, "`"}, {43, ";"}, {44, "="}, {46, ","}, {47, ":"}, {50, "<"},
    };
    for (const auto &[code, text] : table)
        keys[code] = QString::fromUtf8(text);
    keys[33] = QString(); // the circumflex is a dead key
    return keys;
}

} // namespace

std::shared_ptr<const MemoryLayout> MemoryLayout::us()
{
    return std::make_shared<MemoryLayout>(usKeys());
}

std::shared_ptr<const MemoryLayout> MemoryLayout::azerty()
{
    return std::make_shared<MemoryLayout>(azertyKeys());
}

std::shared_ptr<const MemoryLayout> MemoryLayout::with(quint16 code, std::optional<QString> text) const
{
    // The table is copied, so the original layout is left unchanged and keeps its code range.
    Keys keys = _keys;
    keys[code] = std::move(text);
    return std::make_shared<MemoryLayout>(std::move(keys), _range);
}

std::optional<QString> MemoryLayout::translate(quint16 code) const
{
    auto it = _keys.find(code);
    // A code absent from the table yields the empty text, as a dead key does.
    if (it == _keys.end())
        return QString();
    // This may be an empty optional, which is how a failing translation is represented.
    return it->second;
}

MemoryKeyboard::MemoryKeyboard(const HostTime &clock, std::function<quint64()> heldModifiers)
    : _clock(clock)
    , _heldModifiers(std::move(heldModifiers))
{
}

std::optional<KeyEvent> MemoryKeyboard::createKeyEvent(quint16 code, bool down)
{
    // The count rises even when creation is made to fail.
    ++creations;
    if (failEventCreation)
        return std::nullopt;
    // With no modifier source, events carry no flags.
    return KeyEvent{code, down, _heldModifiers ? _heldModifiers() : 0};
}

void MemoryKeyboard::postKeyEvent(const KeyEvent &event)
{
    // Recorded with the current virtual time whether or not anything receives the event.
    posted.push_back({event, _clock.now()});
    if (onPosted && reachesOthers)
        onPosted(event);
}

} // namespace inkfold::host
