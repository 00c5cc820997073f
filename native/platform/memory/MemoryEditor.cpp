/*
 * Drives an editor application on a MemoryDesktop. The constructor registers the app, gives it a
 * titled window that accessibility reports as focused, and creates and focuses one empty field.
 * After that, _focused is set, so the user actions and state readers all work on that field. at()
 * defers an action through the desktop's clock.
 */
#include "native/platform/memory/MemoryEditor.h"

namespace inkfold::host {

MemoryEditor::MemoryEditor(MemoryDesktop &desktop, Pid pid, QString bundleId, QString name, QString windowTitle)
    : _desktop(desktop)
    , _app(desktop.addApp(pid, std::move(bundleId), std::move(name)))
    , _window(std::make_shared<MemoryElement>(QStringLiteral("window")))
{
    _window->set(QStringLiteral("AXRole"), QStringLiteral("AXWindow"));
    _window->set(QStringLiteral("AXTitle"), windowTitle);
    _desktop.accessibility.application(pid)->set(QStringLiteral("AXFocusedWindow"), AxElement(_window));
    // Copies take the focused field's selection, at once.
    _app->copyAnswer = {MemoryApp::CopyAnswer::Kind::Selection, ms(0), {}};
    // Because of this, _focused is never null once construction ends.
    focus(addField(QString()));
}

MemoryEditor::Field MemoryEditor::addField(const QString &value, const QString &role)
{
    // The caret starts at the end: "hello" gives the range {5, 0}.
    Field field = MemoryDesktop::textField(role, value, AxRange{value.size(), 0});
    field->set(QStringLiteral("AXEditable"), true);
    // Stored here so the editor keeps each field alive, focused or not.
    _fields.push_back(field);
    return field;
}

void MemoryEditor::bringToFront()
{
    _desktop.applications.setFrontmost(_app);
}

void MemoryEditor::focus(const Field &field)
{
    _focused = field;
    // Both the editor's own pointer and the desktop's focus records move together.
    _desktop.focus(_app, field);
}

void MemoryEditor::setText(const QString &text, std::optional<AxRange> selection)
{
    _focused->text = text;
    // Without a selection the caret goes after the last character: "abc" gives {3, 0}.
    _focused->selection = selection.value_or(AxRange{text.size(), 0});
}

void MemoryEditor::select(qint64 location, qint64 length)
{
    _focused->selection = {location, length};
}

void MemoryEditor::select(const QString &part)
{
    // Only the first match counts: in "one two two", "two" selects {4, 3}.
    const qsizetype at = text().indexOf(part);
    // With no match, the previous selection stays.
    if (at >= 0)
        select(at, part.size());
}

void MemoryEditor::type(const QString &text)
{
    _focused->replaceSelection(text);
}

void MemoryEditor::makeSecure()
{
    _focused->set(QStringLiteral("AXSubrole"), QStringLiteral("AXSecureTextField"));
}

void MemoryEditor::at(ms time, std::function<void(MemoryEditor &)> action)
{
    // Captures this, so the action runs on this editor when the clock reaches the time.
    _desktop.clock.at(time, [this, action = std::move(action)] { action(*this); });
}

QString MemoryEditor::text() const
{
    // A field with no text value reads as empty.
    return _focused->text.value_or(QString());
}

AxRange MemoryEditor::selection() const
{
    return _focused->selection;
}

} // namespace inkfold::host
