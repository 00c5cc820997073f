/*
 * Turns the library's hotkey map into a key code and modifier mask, and creates registrations that
 * pair a system hotkey with a press handler. create installs the handler first, then registers the
 * combination; if either step fails it returns null, and the destructor of the partly built object
 * removes whatever was installed. Presses reach the user callback only through a weak reference,
 * so a press that arrives after destruction calls nothing.
 */
#include "native/HotKey.h"

#include <cmath>

namespace inkfold::host {

namespace {

constexpr quint32 kDefaultKeyCode = 49;

quint32 keyCodeOf(const EncodableValue *value)
{
    if (!value)
        return kDefaultKeyCode;
    if (value->isInt())
        return quint32(value->toInt()); // modulo 2^32
    if (value->isDouble()) {
        const double d = value->toDouble();
        if (!std::isfinite(d))
            return kDefaultKeyCode;
        // Converting an out-of-range double to an integer is undefined: reduce it first.
        // fmod is exact, so the result is the truncated value modulo 2^32.
        double reduced = std::fmod(std::trunc(d), 4294967296.0);
        // fmod keeps the sign of its argument: -1.5 truncates to -1, fmod leaves -1, and adding
        // 2^32 gives 4294967295.
        if (reduced < 0)
            reduced += 4294967296.0;
        return quint32(reduced);
    }
    return kDefaultKeyCode;
}

bool isTrue(const EncodableValue *value)
{
    // A missing or non-bool value counts as neither true nor false.
    return value && value->isBool() && value->toBool();
}

bool isFalse(const EncodableValue *value)
{
    return value && value->isBool() && !value->toBool();
}

} // namespace

HotkeySpec hotkeySpecFromMap(const EncodableMap &map)
{
    quint32 modifiers = 0;
    if (isTrue(map.find(QStringLiteral("control"))))
        modifiers |= HotkeyModifier::Control;
    // A missing or non-bool option still sets Option; only an explicit false clears it, so an
    // empty map yields Option and Shift with key code 49.
    if (!isFalse(map.find(QStringLiteral("option"))))
        modifiers |= HotkeyModifier::Option;
    if (isTrue(map.find(QStringLiteral("command"))))
        modifiers |= HotkeyModifier::Command;
    if (!isFalse(map.find(QStringLiteral("shift"))))
        modifiers |= HotkeyModifier::Shift;
    return HotkeySpec{keyCodeOf(map.find(QStringLiteral("keyCode"))), modifiers};
}

HotKey::HotKey(HotkeyService &service, std::function<void()> callback)
    : _service(service)
    , _callback(std::make_shared<const std::function<void()>>(std::move(callback)))
{
}

std::unique_ptr<HotKey> HotKey::create(HotkeyService &service, quint32 keyCode, quint32 modifiers,
                                       std::function<void()> callback)
{
    std::unique_ptr<HotKey> hotKey(new HotKey(service, std::move(callback)));
    std::weak_ptr<const std::function<void()>> userData = hotKey->_callback;
    // The handler does not look at which hotkey was pressed.
    hotKey->_handlerRef = service.installHandler(kHotkeyPressed, [userData] {
        if (std::shared_ptr<const std::function<void()>> callback = userData.lock()) {
            if (*callback)
                (*callback)();
        }
    });
    if (!hotKey->_handlerRef)
        return nullptr;
    hotKey->_hotKeyRef = service.registerHotkey(keyCode, modifiers, kIdentifier);
    if (!hotKey->_hotKeyRef)
        return nullptr; // the destructor removes the handler
    return hotKey;
}

HotKey::~HotKey()
{
    if (_hotKeyRef)
        _service.unregisterHotkey(*_hotKeyRef);
    if (_handlerRef)
        _service.removeHandler(*_handlerRef);
    // Releasing the only strong reference makes the handler's lock fail from here on.
    _callback.reset();
}

} // namespace inkfold::host
