#pragma once
// Links a text field with a text held in the model, in both directions, without ever
// replacing the text under an open input-method composition. A model change that arrives
// while the field composes is held back and put into the field when the composition ends
// (unless the field then already shows it); while a text is held back nothing passes from
// the field to the model. Owners call sync() from their model's listener; a model change
// that the field's next edit finds before it was announced is taken as announced then.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace inkfold {

class ComposingTextEdit;

class EditorBinding : public QObject
{
public:
    using Reader = std::function<QString()>;
    // The field's text and whether it is composing.
    using EditHandler = std::function<void(const QString &text, bool composing)>;

    // Starts listening to the field; last = read(). The binding belongs to the field.
    EditorBinding(ComposingTextEdit *field, QString name, Reader read, EditHandler onEdited);

    // Model to field.
    void sync();
    // Puts a model text into the field: nothing when the field shows it already, else the
    // whole text with the caret collapsed at its end.
    void replace(const QString &text);
    // Stops listening to the field.
    void dispose();

    const QString &name() const { return _name; }
    const QString &last() const { return _last; }
    const std::optional<QString> &deferred() const { return _deferred; }
    bool editing() const { return _editing; }

private:
    // Field to model, on every change of the field's text, selection or composition.
    void edited();

    QPointer<ComposingTextEdit> _field;
    QString _name;
    Reader _read;
    EditHandler _onEdited;
    QString _last;
    std::optional<QString> _deferred;
    bool _editing = false;
    QMetaObject::Connection _connection;
};

} // namespace inkfold
