/*
 * Global hotkeys made from passive key grabs on the root window of the host's own X connection.
 * registerHotkey maps a Qt key code to a keysym, then to the current keymap's keycode, and grabs
 * it under every Caps and Num Lock combination. Key events arrive through the connection's
 * listener. A matching press is posted to the main queue for the kHotkeyPressed handlers. _held
 * and _releasedAt allow one delivery per physical press despite auto-repeat, and a timer polls the
 * keyboard until the held keys are up. A keyboard mapping change grabs every registration again.
 */
#include "native/platform/x11/X11Hotkeys.h"

#include "app/core/Hotkey.h"
#include "native/platform/x11/X11Connection.h"
#include "native/platform/x11/X11Keyboard.h"
#include "native/platform/x11/X11Modifiers.h"

#include <array>

namespace inkfold::host {

namespace {

// The lock modifiers a grab must not depend on: Caps Lock and Num Lock (Mod2).
constexpr std::array<quint16, 4> kLockVariants{0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                               XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// The eight core modifier bits; the pointer-button bits above them are dropped from event states.
constexpr quint16 kModifierBits = 0xff;

} // namespace

std::optional<xkb_keysym_t> hotkeyKeysym(quint32 keyCode)
{
    // The first entry with this key code whose Qt key lies in a handled range decides; entries
    // outside those ranges are passed over.
    for (const auto &[qtKey, key] : hotkeyKeys()) {
        if (quint32(key.keyCode) != keyCode)
            continue;
        if (qtKey == Qt::Key_Space)
            return XKB_KEY_space;
        // Letters map to the lower-case keysym: Qt::Key_C gives XKB_KEY_a + 2, which is XKB_KEY_c.
        if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
            return xkb_keysym_t(XKB_KEY_a + (qtKey - Qt::Key_A));
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
            return xkb_keysym_t(XKB_KEY_0 + (qtKey - Qt::Key_0));
        if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
            return xkb_keysym_t(XKB_KEY_F1 + (qtKey - Qt::Key_F1));
    }
    return std::nullopt;
}

// _self gives posted tasks a handle that expires when this object is destroyed.
X11Hotkeys::X11Hotkeys(X11Connection &connection, X11Keyboard &keyboard, MainQueue &mainQueue,
                       std::function<bool()> sleeping)
    : _connection(connection)
    , _keyboard(keyboard)
    , _mainQueue(mainQueue)
    , _sleeping(std::move(sleeping))
    , _self(std::make_shared<X11Hotkeys *>(this))
{
    _listener = _connection.listen([this](const xcb_generic_event_t &event) { onEvent(event); });
    QObject::connect(&_heldTimer, &QTimer::timeout, [this] { pollHeldKeys(); });
}

X11Hotkeys::~X11Hotkeys()
{
    // Unlisten first, so no event arrives while the grabs are given back; registrations holding
    // keycode 0 have nothing to release.
    _connection.unlisten(_listener);
    for (const auto &[ref, r] : _registrations) {
        if (r.keycode != 0)
            ungrab(r.keycode, r.modifiers);
    }
    xcb_flush(_connection.connection());
}

std::optional<HotkeyService::HandlerRef> X11Hotkeys::installHandler(HotkeyEventType type, Handler handler)
{
    const HandlerRef ref = _next++;
    _handlers[ref] = {type, std::move(handler)};
    return ref;
}

void X11Hotkeys::removeHandler(HandlerRef ref)
{
    _handlers.erase(ref);
}

std::optional<xcb_keycode_t> X11Hotkeys::keycodeOf(xkb_keysym_t keysym) const
{
    const X11Keyboard::Keymap now = _keyboard.currentKeymap();
    const std::optional<xkb_keycode_t> key = keycodeForKeysym(now.keymap.get(), now.effectiveLayout, keysym);
    // Core X keycodes are 8-bit, so a key above 255 cannot be grabbed.
    if (!key || *key > 255)
        return std::nullopt;
    return xcb_keycode_t(*key);
}

bool X11Hotkeys::grab(xcb_keycode_t keycode, quint16 modifiers)
{
    xcb_connection_t *c = _connection.connection();
    std::array<xcb_void_cookie_t, kLockVariants.size()> cookies{};
    for (std::size_t i = 0; i < kLockVariants.size(); ++i) {
        // All four requests are sent before any is checked.
        cookies[i] = xcb_grab_key_checked(c, 1, _connection.root(), quint16(modifiers | kLockVariants[i]), keycode,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    }
    std::array<bool, kLockVariants.size()> made{};
    bool refused = false;
    for (std::size_t i = 0; i < kLockVariants.size(); ++i) {
        XcbReply<xcb_generic_error_t> error(xcb_request_check(c, cookies[i]));
        made[i] = !error;
        // BadAccess: another client holds it. Any other error refuses as well.
        refused = refused || error;
    }
    _connection.readQueuedLater();
    if (!refused)
        return true;
    // All or nothing: the variants that were granted are released again.
    for (std::size_t i = 0; i < kLockVariants.size(); ++i) {
        if (made[i])
            xcb_ungrab_key(c, keycode, _connection.root(), quint16(modifiers | kLockVariants[i]));
    }
    // A round trip, not a flush: the combination is free for other programs once we answer.
    _connection.sync();
    return false;
}

void X11Hotkeys::ungrab(xcb_keycode_t keycode, quint16 modifiers)
{
    for (quint16 variant : kLockVariants)
        xcb_ungrab_key(_connection.connection(), keycode, _connection.root(), quint16(modifiers | variant));
}

std::optional<HotkeyService::HotkeyRef> X11Hotkeys::registerHotkey(quint32 keyCode, quint32 modifiers,
                                                                   HotkeyIdentifier)
{
    if (_connection.broken())
        return std::nullopt;
    const std::optional<xkb_keysym_t> keysym = hotkeyKeysym(keyCode);
    const std::optional<quint16> mask = x11GrabModifiers(modifiers);
    if (!keysym || !mask)
        return std::nullopt;
    const std::optional<xcb_keycode_t> keycode = keycodeOf(*keysym);
    if (!keycode)
        return std::nullopt;
    // The same combination twice is refused, as another client's would be.
    for (const auto &[ref, r] : _registrations) {
        // Matching on the keycode as well catches two keysyms on one physical key, which would
        // need the same server grab.
        if (r.modifiers == *mask && (r.keysym == *keysym || r.keycode == *keycode))
            return std::nullopt;
    }
    if (!grab(*keycode, *mask))
        return std::nullopt;
    const HotkeyRef ref = _next++;
    _registrations[ref] = {*keysym, *mask, *keycode};
    return ref;
}

void X11Hotkeys::unregisterHotkey(HotkeyRef ref)
{
    auto it = _registrations.find(ref);
    if (it == _registrations.end())
        return;
    if (it->second.keycode != 0) {
        ungrab(it->second.keycode, it->second.modifiers);
        // Free for other programs (and a new grab of ours) once this returns.
        _connection.sync();
    }
    _registrations.erase(it);
}

void X11Hotkeys::regrabAll()
{
    // After a keyboard mapping change a keysym may sit on another keycode, so each grab is dropped
    // and made anew; one that fails leaves keycode 0, and the registration stays inert until the
    // next change.
    for (auto &[ref, r] : _registrations) {
        if (r.keycode != 0)
            ungrab(r.keycode, r.modifiers);
        r.keycode = 0;
        const std::optional<xcb_keycode_t> keycode = keycodeOf(r.keysym);
        if (keycode && grab(*keycode, r.modifiers))
            r.keycode = *keycode;
    }
    xcb_flush(_connection.connection());
}

void X11Hotkeys::onEvent(const xcb_generic_event_t &event)
{
    // The high bit marks events that another client sent; masking it off dispatches them like the
    // server's own.
    switch (event.response_type & 0x7f) {
    case XCB_KEY_PRESS:
        onKeyPress(reinterpret_cast<const xcb_key_press_event_t &>(event));
        break;
    case XCB_KEY_RELEASE: {
        const auto &release = reinterpret_cast<const xcb_key_release_event_t &>(event);
        _held.erase(release.detail);
        // The next press compares its time with this: server auto-repeat sends a release and a
        // press with one timestamp.
        _releasedAt[release.detail] = release.time;
        break;
    }
    case XCB_MAPPING_NOTIFY: {
        const auto &mapping = reinterpret_cast<const xcb_mapping_notify_event_t &>(event);
        // Only keyboard mapping changes lead to a regrab; modifier and pointer mapping changes are
        // ignored.
        if (mapping.request == XCB_MAPPING_KEYBOARD)
            regrabAll();
        break;
    }
    default:
        break;
    }
}

void X11Hotkeys::onKeyPress(const xcb_key_press_event_t &event)
{
    // Any key press here came through a grab of ours, which now holds the keyboard:
    // give it back before anything else happens.
    xcb_ungrab_keyboard(_connection.connection(), XCB_CURRENT_TIME);
    xcb_flush(_connection.connection());

    // Lock and Mod2 are dropped because the grab covers every state of them; the remaining bits
    // must equal the registration exactly.
    const quint16 state = event.state & kModifierBits & quint16(~(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2));
    bool registered = false;
    for (const auto &[ref, r] : _registrations)
        registered = registered || (r.keycode != 0 && r.keycode == event.detail && r.modifiers == state);
    if (!registered)
        return;
    if (_held.count(event.detail))
        return;
    _held.insert(event.detail);
    if (!_heldTimer.isActive())
        _heldTimer.start(heldKeyPoll);
    auto released = _releasedAt.find(event.detail);
    // Example: a release at time 5000 followed by a press at 5000 is a repeat; _held was refilled
    // above, so later repeats stop at the held check.
    if (released != _releasedAt.end() && released->second == event.time)
        return; // the release just seen was the server's repeat, not the user's
    // A press that arrives during a sleep is dropped, not deferred.
    if (_sleeping && _sleeping())
        return;
    deliverPress();
}

void X11Hotkeys::pollHeldKeys()
{
    if (_held.empty() || _connection.broken()) {
        _heldTimer.stop();
        return;
    }
    xcb_connection_t *c = _connection.connection();
    XcbReply<xcb_query_keymap_reply_t> keymap(xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
    _connection.readQueuedLater();
    // With no reply the keys stay held, and the next tick asks again.
    if (!keymap)
        return;
    for (auto it = _held.begin(); it != _held.end();) {
        // Example: keycode 38 is bit 38 % 8 = 6 of byte 38 / 8 = 4; a key found up leaves _held
        // even if its release event was never seen.
        const bool down = keymap->keys[*it / 8] & (1u << (*it % 8));
        it = down ? std::next(it) : _held.erase(it);
    }
    if (_held.empty())
        _heldTimer.stop();
}

void X11Hotkeys::deliverPress()
{
    std::weak_ptr<X11Hotkeys *> self = _self;
    _mainQueue.post([self] {
        std::shared_ptr<X11Hotkeys *> alive = self.lock();
        if (!alive)
            return;
        X11Hotkeys &hotkeys = **alive;
        // Checked again, because a sleep may have begun between the press and this task.
        if (hotkeys._sleeping && hotkeys._sleeping())
            return;
        // Copies: a handler may install or remove handlers.
        std::vector<Handler> receivers;
        for (const auto &[ref, h] : hotkeys._handlers) {
            if (h.first == kHotkeyPressed)
                receivers.push_back(h.second);
        }
        for (const Handler &handler : receivers)
            handler();
    });
}

} // namespace inkfold::host
