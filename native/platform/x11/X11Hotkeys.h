#pragma once
// System-wide hotkeys as passive key grabs on the root window.
//
// A registration names a host key code (the hotkey table's) and modifier mask. The key
// code becomes a keysym through the hotkey key table and then the keycode that types it
// in the current keymap; it is grabbed four times, as Caps Lock and Num Lock (Mod2)
// would otherwise hide the combination. When the server refuses any of the four
// (another client holds it) the others are released and the registration is refused.
// After a keyboard mapping change every registration is grabbed again on its new key.
//
// On the hotkey's KeyPress the server hands us the whole keyboard until the key is
// released; it is given back at once, before the press is delivered, or keys posted
// by the handler would come back to us. A held key repeats its KeyPress: a press counts
// only when the key was seen up since the last one counted. Presses reach the handlers
// installed for the pressed-event type on the main queue, and are dropped when they
// would run while the host sleeps (the sleep runs the event loop; see EventLoopHostTime).

#include "native/platform/HotkeyService.h"
#include "native/platform/MainQueue.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace inkfold::host {

class X11Connection;
class X11Keyboard;

// The keysym of a host key code: Space, a to z, 0 to 9 and F1 to F12 as the hotkey key
// table names them; none for any other code.
std::optional<xkb_keysym_t> hotkeyKeysym(quint32 keyCode);

class X11Hotkeys final : public HotkeyService
{
public:
    // sleeping tells whether the host is inside a sleep right now.
    X11Hotkeys(X11Connection &connection, X11Keyboard &keyboard, MainQueue &mainQueue,
               std::function<bool()> sleeping = {});
    ~X11Hotkeys() override;

    std::optional<HandlerRef> installHandler(HotkeyEventType type, Handler handler) override;
    std::optional<HotkeyRef> registerHotkey(quint32 keyCode, quint32 modifiers, HotkeyIdentifier id) override;
    void unregisterHotkey(HotkeyRef ref) override;
    void removeHandler(HandlerRef ref) override;

    // How often a held hotkey is looked at until it is up.
    std::chrono::milliseconds heldKeyPoll{30};

private:
    struct Registration
    {
        xkb_keysym_t keysym;
        quint16 modifiers;
        xcb_keycode_t keycode = 0; // 0 while its key is grabbed nowhere
    };

    std::optional<xcb_keycode_t> keycodeOf(xkb_keysym_t keysym) const;
    // Grabs the four variants; on a refusal releases those it made. False when refused.
    bool grab(xcb_keycode_t keycode, quint16 modifiers);
    void ungrab(xcb_keycode_t keycode, quint16 modifiers);
    void onEvent(const xcb_generic_event_t &event);
    void onKeyPress(const xcb_key_press_event_t &event);
    void regrabAll();
    void pollHeldKeys();
    void deliverPress();

    X11Connection &_connection;
    X11Keyboard &_keyboard;
    MainQueue &_mainQueue;
    std::function<bool()> _sleeping;
    quint64 _listener = 0;
    std::map<HotkeyRef, Registration> _registrations;
    std::map<HandlerRef, std::pair<HotkeyEventType, Handler>> _handlers;
    quint64 _next = 1;
    // Keys of counted presses not yet seen up.
    std::set<xcb_keycode_t> _held;
    // The time of the last release seen per key: a press at the same time is the
    // server's repeat of a held key.
    std::map<xcb_keycode_t, xcb_timestamp_t> _releasedAt;
    QTimer _heldTimer;
    // Deliveries still queued hold this weakly, so none runs after destruction.
    std::shared_ptr<X11Hotkeys *> _self;
};

} // namespace inkfold::host
