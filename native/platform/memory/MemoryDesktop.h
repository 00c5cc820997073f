#pragma once
// A whole desktop in memory, driven in virtual time: every platform interface of the
// host, wired together so that keys posted with Command reach the application in
// front, which answers Cmd+C, Cmd+A and Cmd+V on the shared pasteboard and its
// focused field. Tests script it through the public parts and pump its clock.

#include "native/platform/Desktop.h"
#include "native/platform/memory/MemoryAccessibility.h"
#include "native/platform/memory/MemoryApplications.h"
#include "native/platform/memory/MemoryClock.h"
#include "native/platform/memory/MemoryHotkeys.h"
#include "native/platform/memory/MemoryKeyboard.h"
#include "native/platform/memory/MemoryPasteboard.h"
#include "native/platform/memory/MemoryWorkspace.h"

namespace inkfold::host {

class MemoryDesktop
{
public:
    MemoryDesktop();
    MemoryDesktop(const MemoryDesktop &) = delete;
    MemoryDesktop &operator=(const MemoryDesktop &) = delete;

    Desktop desktop();

    // --- Conveniences ---
    // A running application (not yet in front).
    std::shared_ptr<MemoryApp> addApp(Pid pid, QString bundleId, QString name);
    // A text control with a role, a value and a selection.
    static std::shared_ptr<MemoryElement> textField(const QString &role, const QString &value, AxRange selection = {});
    // The element has the keyboard focus in the application, and its application
    // element answers "AXFocusedUIElement" with it.
    void focus(const std::shared_ptr<MemoryApp> &app, const std::shared_ptr<MemoryElement> &element);

    MemoryClock clock;
    MemoryPasteboard pasteboard;
    MemoryApplications applications{clock, pasteboard};
    MemoryAccessibility accessibility{clock};
    MemoryKeyboard keyboard;
    MemoryHotkeys hotkeys{clock};
    MemoryWorkspace workspace{clock};

private:
    void deliver(const KeyEvent &event);
};

} // namespace inkfold::host
