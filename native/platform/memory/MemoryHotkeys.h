#pragma once
// System-wide hotkeys in memory: registrations and handlers, combinations and
// handlers the system refuses, presses delivered on the main queue, and a record of
// every call in order.

#include "native/platform/HotkeyService.h"
#include "native/platform/MainQueue.h"

#include <QStringList>
#include <map>
#include <set>

namespace inkfold::host {

class MemoryHotkeys final : public HotkeyService
{
public:
    explicit MemoryHotkeys(MainQueue &mainQueue) : _mainQueue(mainQueue) {}

    std::optional<HandlerRef> installHandler(HotkeyEventType type, Handler handler) override;
    std::optional<HotkeyRef> registerHotkey(quint32 keyCode, quint32 modifiers, HotkeyIdentifier id) override;
    void unregisterHotkey(HotkeyRef ref) override;
    void removeHandler(HandlerRef ref) override;

    // --- Script ---
    bool refuseHandlers = false;
    // Combinations (key code, modifier mask) the system refuses, as when another
    // program holds them.
    std::set<std::pair<quint32, quint32>> refused;
    // The user presses the combination. When it is registered, the press reaches the
    // handlers of the pressed-event type that are installed when the main queue
    // delivers it. Answers whether it was registered.
    bool press(quint32 keyCode, quint32 modifiers);

    // --- State ---
    struct Registration
    {
        quint32 keyCode;
        quint32 modifiers;
        HotkeyIdentifier id;
    };
    std::map<HotkeyRef, Registration> registrations;
    std::size_t handlerCount() const { return _handlers.size(); }

    // --- Records: "install", "install refused", "register 49 0xa00", "register 49 0xa00 refused",
    // "unregister 49 0xa00", "remove", in call order ---
    QStringList calls;
    int registerCalls() const;

private:
    struct InstalledHandler
    {
        HotkeyEventType type;
        Handler handler;
    };
    MainQueue &_mainQueue;
    std::map<HandlerRef, InstalledHandler> _handlers;
    quint64 _next = 1;
};

} // namespace inkfold::host
