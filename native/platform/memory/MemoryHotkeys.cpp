/*
 * Keeps system-wide hotkeys in memory. Handler refs and hotkey refs both come from the one counter
 * _next, so no two refs are ever equal. Registration is refused for combinations in refused or
 * already registered. press posts a task to the main queue, which calls the pressed-type handlers
 * installed when it runs.
 */
#include "native/platform/memory/MemoryHotkeys.h"

namespace inkfold::host {

namespace {

QString combination(quint32 keyCode, quint32 modifiers)
{
    // Key code in decimal, modifiers in hex: 49 with 2560 gives "49 0xa00".
    return QStringLiteral("%1 0x%2").arg(keyCode).arg(modifiers, 0, 16);
}

} // namespace

std::optional<HotkeyService::HandlerRef> MemoryHotkeys::installHandler(HotkeyEventType type, Handler handler)
{
    // A refused install records the call but takes no ref.
    if (refuseHandlers) {
        calls << QStringLiteral("install refused");
        return std::nullopt;
    }
    calls << QStringLiteral("install");
    const HandlerRef ref = _next++;
    _handlers[ref] = {type, std::move(handler)};
    return ref;
}

std::optional<HotkeyService::HotkeyRef> MemoryHotkeys::registerHotkey(quint32 keyCode, quint32 modifiers,
                                                                      HotkeyIdentifier id)
{
    bool taken = refused.count({keyCode, modifiers}) > 0;
    // A combination counts as taken when any registration has it, whatever its identifier.
    for (const auto &[ref, r] : registrations)
        taken = taken || (r.keyCode == keyCode && r.modifiers == modifiers);
    if (taken) {
        calls << QStringLiteral("register %1 refused").arg(combination(keyCode, modifiers));
        return std::nullopt;
    }
    calls << QStringLiteral("register %1").arg(combination(keyCode, modifiers));
    const HotkeyRef ref = _next++;
    registrations[ref] = {keyCode, modifiers, id};
    return ref;
}

void MemoryHotkeys::unregisterHotkey(HotkeyRef ref)
{
    auto it = registrations.find(ref);
    if (it == registrations.end()) {
        calls << QStringLiteral("unregister unknown");
        return;
    }
    calls << QStringLiteral("unregister %1").arg(combination(it->second.keyCode, it->second.modifiers));
    registrations.erase(it);
}

void MemoryHotkeys::removeHandler(HandlerRef ref)
{
    // erase gives 1 for a known ref and 0 otherwise, which picks the record.
    calls << (_handlers.erase(ref) ? QStringLiteral("remove") : QStringLiteral("remove unknown"));
}

bool MemoryHotkeys::press(quint32 keyCode, quint32 modifiers)
{
    bool registered = false;
    for (const auto &[ref, r] : registrations)
        registered = registered || (r.keyCode == keyCode && r.modifiers == modifiers);
    // Only registered combinations post anything. A registered one returns true even when no
    // handler is installed.
    if (!registered)
        return false;
    _mainQueue.post([this] {
        // Copies: a handler may install or remove handlers.
        std::vector<Handler> receivers;
        // Handlers are chosen when the task runs, not at the press. Ones installed in between
        // receive it.
        for (const auto &[ref, h] : _handlers) {
            if (h.type == kHotkeyPressed)
                receivers.push_back(h.handler);
        }
        for (const Handler &handler : receivers)
            handler();
    });
    return true;
}

int MemoryHotkeys::registerCalls() const
{
    int n = 0;
    for (const QString &call : calls)
        n += call.startsWith(QLatin1String("register")) ? 1 : 0;
    return n;
}

} // namespace inkfold::host
