#include "native/platform/x11/X11KeyboardLayout.h"

#include <algorithm>
#include <array>

namespace inkfold::host {

namespace {

struct ContextFree
{
    void operator()(xkb_context *c) const { xkb_context_unref(c); }
};

// A key's keysyms at one level of a layout. Keys with fewer layouts than the keymap wrap
// around, as the server does by default.
int keysymsAt(xkb_keymap *keymap, xkb_keycode_t key, xkb_layout_index_t layout, xkb_level_index_t level,
              const xkb_keysym_t **syms)
{
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, key);
    if (layouts == 0)
        return 0;
    return xkb_keymap_key_get_syms_by_level(keymap, key, layout % layouts, level, syms);
}

bool typesLatinLetter(xkb_keymap *keymap, xkb_layout_index_t layout)
{
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap);
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= last; ++key) {
        const xkb_keysym_t *syms = nullptr;
        const int n = keysymsAt(keymap, key, layout, 0, &syms);
        for (int i = 0; i < n; ++i) {
            if (syms[i] >= XKB_KEY_a && syms[i] <= XKB_KEY_z)
                return true;
        }
    }
    return false;
}

std::optional<xkb_keycode_t> findInLayout(xkb_keymap *keymap, xkb_layout_index_t layout, xkb_keysym_t keysym,
                                          bool firstLevelOnly)
{
    const xkb_keycode_t first = xkb_keymap_min_keycode(keymap);
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap);
    for (xkb_keycode_t key = first; key <= last; ++key) {
        const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, key);
        if (layouts == 0)
            continue;
        const xkb_level_index_t levels =
            firstLevelOnly ? 1 : xkb_keymap_num_levels_for_key(keymap, key, layout % layouts);
        for (xkb_level_index_t level = firstLevelOnly ? 0 : 1; level < levels; ++level) {
            const xkb_keysym_t *syms = nullptr;
            const int n = keysymsAt(keymap, key, layout, level, &syms);
            for (int i = 0; i < n; ++i) {
                if (syms[i] == keysym)
                    return key;
            }
        }
    }
    return std::nullopt;
}

} // namespace

XkbKeymap adoptKeymap(xkb_keymap *keymap)
{
    return XkbKeymap(keymap, [](xkb_keymap *k) {
        if (k)
            xkb_keymap_unref(k);
    });
}

XkbKeymap keymapFromNames(const char *layouts, const char *variants)
{
    std::unique_ptr<xkb_context, ContextFree> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!context)
        return {};
    xkb_rule_names names{};
    names.rules = "evdev";
    names.model = "pc105";
    names.layout = layouts;
    names.variant = variants;
    names.options = "";
    xkb_keymap *keymap = xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    return keymap ? adoptKeymap(keymap) : XkbKeymap();
}

X11KeyboardLayout::X11KeyboardLayout(XkbKeymap keymap, xkb_layout_index_t layout)
    : _keymap(std::move(keymap))
    , _layout(layout)
{
}

std::shared_ptr<const X11KeyboardLayout> X11KeyboardLayout::asciiCapable(const XkbKeymap &keymap,
                                                                        xkb_layout_index_t effective)
{
    if (!keymap)
        return nullptr;
    const xkb_layout_index_t count = xkb_keymap_num_layouts(keymap.get());
    if (effective < count && typesLatinLetter(keymap.get(), effective))
        return std::make_shared<X11KeyboardLayout>(keymap, effective);
    for (xkb_layout_index_t layout = 0; layout < count; ++layout) {
        if (typesLatinLetter(keymap.get(), layout))
            return std::make_shared<X11KeyboardLayout>(keymap, layout);
    }
    return nullptr;
}

KeyCodeRange X11KeyboardLayout::codes() const
{
    return {quint16(xkb_keymap_min_keycode(_keymap.get())), quint16(std::min<xkb_keycode_t>(
                                                                 xkb_keymap_max_keycode(_keymap.get()), 0xffff))};
}

std::optional<QString> X11KeyboardLayout::translate(quint16 code) const
{
    const xkb_keysym_t *syms = nullptr;
    const int n = keysymsAt(_keymap.get(), code, _layout, 0, &syms);
    if (n <= 0)
        return std::nullopt;
    const char32_t ch = xkb_keysym_to_utf32(syms[0]);
    if (ch == 0)
        return QString();
    return QString::fromUcs4(&ch, 1);
}

std::optional<xkb_keycode_t> keycodeForKeysym(xkb_keymap *keymap, xkb_layout_index_t effective, xkb_keysym_t keysym)
{
    if (!keymap)
        return std::nullopt;
    const xkb_layout_index_t count = xkb_keymap_num_layouts(keymap);
    if (count == 0)
        return std::nullopt;
    if (effective >= count)
        effective = 0;
    for (bool firstLevel : {true, false}) {
        if (auto key = findInLayout(keymap, effective, keysym, firstLevel))
            return key;
    }
    for (xkb_layout_index_t layout = 0; layout < count; ++layout) {
        if (layout == effective)
            continue;
        for (bool firstLevel : {true, false}) {
            if (auto key = findInLayout(keymap, layout, keysym, firstLevel))
                return key;
        }
    }
    return std::nullopt;
}

quint16 x11Keycode(quint16 code)
{
    // a s d f h g z x c v at their PC positions (evdev codes plus 8).
    static constexpr std::array<quint16, 10> ansi{38, 39, 40, 41, 43, 42, 52, 53, 54, 55};
    return code < ansi.size() ? ansi[code] : code;
}

} // namespace inkfold::host
