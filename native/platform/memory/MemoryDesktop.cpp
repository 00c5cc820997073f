/*
 * Builds the in-memory desktop's wiring so that a posted key event becomes an editing command in
 * the frontmost application. The keyboard reads held modifiers from the applications. Its posted
 * events come back through deliver, which finds the front application and translates the key code
 * with the current layout. desktop() hands out each part as the platform interface it implements.
 */
#include "native/platform/memory/MemoryDesktop.h"

#include "native/platform/EventFlags.h"

namespace inkfold::host {

// Each event the keyboard creates carries the applications' current modifier flags.
MemoryDesktop::MemoryDesktop()
    : keyboard(clock, [this] { return applications.modifierFlags(); })
{
    // Captures this, which is why the desktop cannot be copied.
    keyboard.onPosted = [this](const KeyEvent &event) { deliver(event); };
}

Desktop MemoryDesktop::desktop()
{
    // The clock fills two places, being both the HostTime and the MainQueue.
    return Desktop{clock, clock, applications, workspace, accessibility, pasteboard, keyboard, hotkeys};
}

std::shared_ptr<MemoryApp> MemoryDesktop::addApp(Pid pid, QString bundleId, QString name)
{
    return applications.add(pid, std::move(bundleId), std::move(name));
}

std::shared_ptr<MemoryElement> MemoryDesktop::textField(const QString &role, const QString &value, AxRange selection)
{
    auto element = std::make_shared<MemoryElement>(role);
    // The role goes to the element's constructor and is also set as its "AXRole" attribute.
    element->set(QStringLiteral("AXRole"), role);
    element->makeTextField(value, selection);
    return element;
}

void MemoryDesktop::focus(const std::shared_ptr<MemoryApp> &app, const std::shared_ptr<MemoryElement> &element)
{
    app->keyboardFocus = element;
    // Sets both the app's own keyboard focus and what accessibility reports.
    accessibility.application(app->pid())->set(QStringLiteral("AXFocusedUIElement"), AxElement(element));
}

void MemoryDesktop::deliver(const KeyEvent &event)
{
    // Applications act on the key-down of a command key, read in the current layout
    // (the US one when there is none).
    if (!event.down || !(event.flags & EventFlag::Command))
        return;
    // With no application in front, or a terminated one, the key is dropped.
    std::shared_ptr<MemoryApp> front = applications.frontmostApp();
    if (!front || front->terminated)
        return;
    std::shared_ptr<const KeyboardLayout> layout = keyboard.layout;
    if (!layout)
        layout = MemoryLayout::us();
    // The layout decides the command for the same key code: code 0 reads "a" on the US layout and
    // "q" on AZERTY.
    const std::optional<QString> text = layout->translate(event.code);
    // Empty text (a dead key or a code missing from the table) and a failed translation both send
    // nothing.
    if (text && !text->isEmpty())
        front->command(*text);
}

} // namespace inkfold::host
