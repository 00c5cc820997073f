#pragma once
// One registration of the system-wide hotkey with the handler that receives its
// presses. A HotKey exists only while both are in place: creation fails when the
// system refuses either, and destruction removes both.

#include "channel/EncodableValue.h"
#include "native/platform/HotkeyService.h"

#include <functional>
#include <memory>

namespace inkfold::host {

// A key combination as the system registers it.
struct HotkeySpec
{
    quint32 keyCode = 49;
    quint32 modifiers = HotkeyModifier::Option | HotkeyModifier::Shift;
    bool operator==(const HotkeySpec &) const = default;
};

// The hotkey map the library sends: "control" and "command" count when exactly true,
// "option" and "shift" unless exactly false; "keyCode" is a number taken modulo 2^32
// (a double truncated toward zero first), else 49 (Space). "virtualKey" is not read.
HotkeySpec hotkeySpecFromMap(const EncodableMap &map);

class HotKey
{
public:
    // The registration's identifier: the signature 'PNMK' with id 1.
    static constexpr HotkeyIdentifier kIdentifier{fourCharCode("PNMK"), 1};

    // None when the system refuses the handler or the combination.
    static std::unique_ptr<HotKey> create(HotkeyService &service, quint32 keyCode, quint32 modifiers,
                                          std::function<void()> callback);
    ~HotKey();

    HotKey(const HotKey &) = delete;
    HotKey &operator=(const HotKey &) = delete;

private:
    explicit HotKey(HotkeyService &service, std::function<void()> callback);

    HotkeyService &_service;
    std::optional<HotkeyService::HotkeyRef> _hotKeyRef;
    std::optional<HotkeyService::HandlerRef> _handlerRef;
    // The handler reaches the callback only through a weak reference: once this object
    // is gone, a press still on its way finds nothing to call.
    std::shared_ptr<const std::function<void()>> _callback;
};

} // namespace inkfold::host
