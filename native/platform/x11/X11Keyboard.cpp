#include "native/platform/x11/X11Keyboard.h"

#include "native/platform/x11/X11Connection.h"
#include "native/platform/x11/X11Modifiers.h"

#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>

namespace inkfold::host {

namespace {

struct ContextFree
{
    void operator()(xkb_context *c) const { xkb_context_unref(c); }
};
struct StateFree
{
    void operator()(xkb_state *s) const { xkb_state_unref(s); }
};

bool isDown(const quint8 *keys, xcb_keycode_t keycode)
{
    return keys[keycode / 8] & (1u << (keycode % 8));
}

} // namespace

X11Keyboard::X11Keyboard(X11Connection &connection)
    : _connection(connection)
{
    const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(connection.connection(), &xcb_test_id);
    _canPost = xtest && xtest->present;
    _xkbConnection = xcb_connect(connection.displayName(), nullptr);
    if (xcb_connection_has_error(_xkbConnection))
        return;
    if (!xkb_x11_setup_xkb_extension(_xkbConnection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return;
    _xkbDevice = xkb_x11_get_core_keyboard_device_id(_xkbConnection);
}

X11Keyboard::~X11Keyboard()
{
    if (_xkbConnection)
        xcb_disconnect(_xkbConnection);
}

X11Keyboard::Keymap X11Keyboard::currentKeymap() const
{
    if (_xkbDevice < 0 || xcb_connection_has_error(_xkbConnection))
        return {};
    std::unique_ptr<xkb_context, ContextFree> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!context)
        return {};
    XkbKeymap keymap = adoptKeymap(
        xkb_x11_keymap_new_from_device(context.get(), _xkbConnection, _xkbDevice, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap)
        return {};
    std::unique_ptr<xkb_state, StateFree> state(xkb_x11_state_new_from_device(keymap.get(), _xkbConnection, _xkbDevice));
    // Nothing is selected on this connection, but drop whatever the server sent anyway.
    while (xcb_generic_event_t *event = xcb_poll_for_queued_event(_xkbConnection))
        std::free(event);
    const xkb_layout_index_t effective =
        state ? xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE) : 0;
    return {std::move(keymap), effective};
}

std::shared_ptr<const KeyboardLayout> X11Keyboard::currentAsciiCapableLayout() const
{
    const Keymap now = currentKeymap();
    return X11KeyboardLayout::asciiCapable(now.keymap, now.effectiveLayout);
}

std::optional<KeyEvent> X11Keyboard::createKeyEvent(quint16 code, bool down)
{
    if (!_canPost || _connection.broken())
        return std::nullopt;
    const xcb_setup_t *setup = xcb_get_setup(_connection.connection());
    const quint16 keycode = x11Keycode(code);
    if (keycode < setup->min_keycode || keycode > setup->max_keycode)
        return std::nullopt;
    xcb_connection_t *c = _connection.connection();
    XcbReply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(c, xcb_query_pointer(c, _connection.root()), nullptr));
    _connection.readQueuedLater();
    return KeyEvent{keycode, down, pointer ? eventFlagsFromX11State(pointer->mask) : 0};
}

std::vector<xcb_keycode_t> X11Keyboard::modifierMap(int &perRow)
{
    xcb_connection_t *c = _connection.connection();
    XcbReply<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    _connection.readQueuedLater();
    if (!reply) {
        perRow = 0;
        return {};
    }
    perRow = reply->keycodes_per_modifier;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply.get());
    return std::vector<xcb_keycode_t>(codes, codes + 8 * perRow);
}

void X11Keyboard::fake(quint8 type, xcb_keycode_t keycode)
{
    xcb_test_fake_input(_connection.connection(), type, keycode, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
}

void X11Keyboard::postKeyEvent(const KeyEvent &event)
{
    if (!_canPost || _connection.broken())
        return;
    const xcb_keycode_t key = xcb_keycode_t(x11Keycode(event.code));
    xcb_connection_t *c = _connection.connection();
    if (event.down) {
        int perRow = 0;
        const std::vector<xcb_keycode_t> modifiers = modifierMap(perRow);
        XcbReply<xcb_query_keymap_reply_t> keymap(xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
        if (keymap) {
            for (xcb_keycode_t modifier : modifiers) {
                if (modifier != 0 && isDown(keymap->keys, modifier))
                    fake(XCB_KEY_RELEASE, modifier);
            }
        }
        std::vector<xcb_keycode_t> pressed;
        for (const PostedModifier &posted : kPostedModifiers) {
            if (!(event.flags & posted.flag) || perRow == 0)
                continue;
            for (int i = 0; i < perRow; ++i) {
                const xcb_keycode_t modifier = modifiers[std::size_t(posted.row * perRow + i)];
                if (modifier != 0) {
                    fake(XCB_KEY_PRESS, modifier);
                    pressed.push_back(modifier);
                    break;
                }
            }
        }
        fake(XCB_KEY_PRESS, key);
        _pressedWith[key] = std::move(pressed);
    } else {
        fake(XCB_KEY_RELEASE, key);
        auto it = _pressedWith.find(key);
        if (it != _pressedWith.end()) {
            for (auto m = it->second.rbegin(); m != it->second.rend(); ++m)
                fake(XCB_KEY_RELEASE, *m);
            _pressedWith.erase(it);
        }
    }
    // Handled by the server before the caller goes on, so that what it does next (a
    // look at the clipboard, another key) comes after these keys.
    _connection.sync();
}

} // namespace inkfold::host
