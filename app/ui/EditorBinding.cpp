#include "app/ui/EditorBinding.h"

#include "app/support/Launch.h"
#include "app/support/Text.h"
#include "app/ui/widgets/ComposingTextEdit.h"

namespace inkfold {

EditorBinding::EditorBinding(ComposingTextEdit *field, QString name, Reader read, EditHandler onEdited)
    : QObject(field), _field(field), _name(std::move(name)), _read(std::move(read)), _onEdited(std::move(onEdited))
{
    _last = _read();
    _connection = connect(field, &ComposingTextEdit::valueChanged, this, &EditorBinding::edited);
}

void EditorBinding::sync()
{
    if (_editing || !_field)
        return; // the edit being passed on raised this notification
    const QString text = _read();
    if (text == _last)
        return;
    follow(_last, text);
    if (_field->isComposing()) {
        _deferred = text;
        return;
    }
    replace(text);
}

void EditorBinding::replace(const QString &text)
{
    if (!_field || _field->text() == text)
        return;
    _field->setText(text);
}

void EditorBinding::dispose()
{
    disconnect(_connection);
    _deferred.reset();
}

void EditorBinding::edited()
{
    if (!_field)
        return;
    if (!_deferred && !_editing) {
        // The model moved and has not said so yet (a capture sets the input, then waits for
        // the window before it notifies). Its text wins over an edit of the old one, as a
        // held-back text would: passing the edit on would overwrite it.
        const QString model = _read();
        if (model != _last) {
            follow(_last, model);
            if (_field->isComposing()) {
                _deferred = model;
                return;
            }
            if (_field->text() != model) {
                replace(model);
                return;
            }
        }
    }
    if (_deferred) {
        if (_field->isComposing())
            return;
        const QString held = *std::exchange(_deferred, std::nullopt);
        if (_field->text() != held) {
            // The replacement raises its own change, which is passed on below.
            replace(held);
            return;
        }
    }
    _editing = true;
    try {
        _onEdited(_field->text(), _field->isComposing());
    } catch (...) {
        // A throwing model must not unwind through Qt's signal delivery.
        reportLaunchFailure(QStringLiteral("editor ") + _name, std::current_exception());
    }
    _editing = false;
    follow(_last, _read()); // the model may have changed the text it accepted
}

} // namespace inkfold
