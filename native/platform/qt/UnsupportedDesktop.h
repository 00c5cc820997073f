#pragma once
// The desktop services Qt does not offer, for a desktop the host cannot reach: no
// application is ever in front, the accessibility interface never trusts this
// program, there is no keyboard layout, no key event can be made (or reaches anyone),
// and every hotkey is refused. Capture then falls back to the clipboard and paste to copying.

#include "native/platform/Accessibility.h"
#include "native/platform/Applications.h"
#include "native/platform/HotkeyService.h"
#include "native/platform/Keyboard.h"

namespace inkfold::host {

class UnsupportedDesktop final : public Applications, public Accessibility, public Keyboard, public HotkeyService
{
public:
    UnsupportedDesktop();

    ApplicationRef frontmost() const override { return {}; }
    ApplicationRef current() const override { return _self; }
    quint64 modifierFlags() const override { return 0; }

    AxElement applicationElement(Pid pid) override;
    AxElement systemWideElement() override;
    AxValue copyAttribute(const AxElement &, const QString &) override { return AxFailed{}; }
    void setAttribute(const AxElement &, const QString &, const AxValue &) override {}
    bool isTrusted(bool) override { return false; }

    std::shared_ptr<const KeyboardLayout> currentAsciiCapableLayout() const override { return {}; }
    std::optional<KeyEvent> createKeyEvent(quint16, bool) override { return std::nullopt; }
    void postKeyEvent(const KeyEvent &) override {}
    bool postsToOthers() const override { return false; }

    std::optional<HandlerRef> installHandler(HotkeyEventType, Handler) override { return std::nullopt; }
    std::optional<HotkeyRef> registerHotkey(quint32, quint32, HotkeyIdentifier) override { return std::nullopt; }
    void unregisterHotkey(HotkeyRef) override {}
    void removeHandler(HandlerRef) override {}

private:
    ApplicationRef _self;
};

} // namespace inkfold::host
