#pragma once
// The keyboard in memory: layouts as tables of key code to text (US, French AZERTY,
// or scripted), event creation that can be made to fail, and a record of every
// posted event. Posted events go to onPosted, which the desktop routes to the
// application in front.

#include "native/platform/Keyboard.h"
#include "native/platform/memory/MemoryClock.h"

#include <functional>
#include <map>
#include <vector>

namespace inkfold::host {

class MemoryLayout final : public KeyboardLayout
{
public:
    // Per key: its text, the empty text for a dead key, none for a failing translation.
    // Keys not in the table yield no text.
    using Keys = std::map<quint16, std::optional<QString>>;

    explicit MemoryLayout(Keys keys, KeyCodeRange range = {}) : _keys(std::move(keys)), _range(range) {}

    // The ANSI US layout.
    static std::shared_ptr<const MemoryLayout> us();
    // The French AZERTY layout: "a" on 12, "q" on 0, "z" on 13, "w" on 6, "m" on 41.
    static std::shared_ptr<const MemoryLayout> azerty();
    // This layout with one key changed.
    std::shared_ptr<const MemoryLayout> with(quint16 code, std::optional<QString> text) const;

    KeyCodeRange codes() const override { return _range; }
    std::optional<QString> translate(quint16 code) const override;

private:
    Keys _keys;
    KeyCodeRange _range;
};

class MemoryKeyboard final : public Keyboard
{
public:
    using ms = std::chrono::milliseconds;

    // heldModifiers gives the flags a new event carries.
    MemoryKeyboard(const HostTime &clock, std::function<quint64()> heldModifiers);

    std::shared_ptr<const KeyboardLayout> currentAsciiCapableLayout() const override { return layout; }
    std::optional<KeyEvent> createKeyEvent(quint16 code, bool down) override;
    void postKeyEvent(const KeyEvent &event) override;
    bool postsToOthers() const override { return reachesOthers; }

    // --- Script ---
    // False: a desktop (Wayland) where posted events reach no other application; they
    // are still recorded, but nothing delivers them.
    bool reachesOthers = true;
    // None: no ASCII-capable layout (or one without character data).
    std::shared_ptr<const KeyboardLayout> layout = MemoryLayout::us();
    bool failEventCreation = false;
    std::function<void(const KeyEvent &)> onPosted;

    // --- Records ---
    struct Posted
    {
        KeyEvent event;
        ms at;
    };
    std::vector<Posted> posted;
    int creations = 0;

private:
    const HostTime &_clock;
    std::function<quint64()> _heldModifiers;
};

} // namespace inkfold::host
