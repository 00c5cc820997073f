#pragma once
// An editor application on the in-memory desktop: one window with a title, holding text
// fields of which one has the keyboard and accessibility focus. The focused field acts
// on the command keys as an editor's does: Cmd+C copies its selection, Cmd+A selects
// all of it, Cmd+V replaces the selection with the pasteboard's text (after Cmd+A,
// everything). Its value, selected text and selected range read through accessibility
// as the field's state. What the user does in it (selecting, typing, moving the focus,
// a field turning into a password field) happens now or at a virtual time.

#include "native/platform/memory/MemoryDesktop.h"

#include <functional>
#include <memory>
#include <vector>

namespace inkfold::host {

class MemoryEditor
{
public:
    using ms = std::chrono::milliseconds;
    using Field = std::shared_ptr<MemoryElement>;

    // A running editor (not yet in front) whose window holds one focused, empty field.
    MemoryEditor(MemoryDesktop &desktop, Pid pid, QString bundleId, QString name,
                 QString windowTitle = QStringLiteral("Untitled"));
    MemoryEditor(const MemoryEditor &) = delete;
    MemoryEditor &operator=(const MemoryEditor &) = delete;

    const std::shared_ptr<MemoryApp> &app() const { return _app; }
    const std::shared_ptr<MemoryElement> &window() const { return _window; }
    // The field that has the focus.
    const Field &field() const { return _focused; }
    // Another field in the window, without the focus.
    Field addField(const QString &value, const QString &role = QStringLiteral("AXTextArea"));

    // --- The user ---
    void bringToFront();
    void focus(const Field &field);
    // The focused field's whole text; the caret goes to its end.
    void setText(const QString &text, std::optional<AxRange> selection = std::nullopt);
    void select(qint64 location, qint64 length);
    // Selects the first occurrence of the part; nothing when the part is not there.
    void select(const QString &part);
    // Types over the selection, as a user does.
    void type(const QString &text);
    // The focused field turns into a password field.
    void makeSecure();
    // The user does this at a virtual time (the editor must outlive the desktop's clock).
    void at(ms time, std::function<void(MemoryEditor &)> action);

    // --- State ---
    QString text() const;
    AxRange selection() const;

private:
    MemoryDesktop &_desktop;
    std::shared_ptr<MemoryApp> _app;
    std::shared_ptr<MemoryElement> _window;
    std::vector<Field> _fields;
    Field _focused;
};

} // namespace inkfold::host
