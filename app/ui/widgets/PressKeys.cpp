/*
 * Treats a bare Return or keypad Enter as a button press: isPressKey checks the key and its
 * modifiers, and pressOnEnter clicks the button and consumes the event.
 */
#include "app/ui/widgets/PressKeys.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace inkfold {

bool isPressKey(const QKeyEvent *event)
{
    const int key = event->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    // The keypad flag is masked off so keypad Enter counts as bare.
    return (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool pressOnEnter(QAbstractButton *button, QKeyEvent *event)
{
    if (!isPressKey(event))
        return false;
    // Accepted even when disabled or repeating, so the key goes no further.
    event->accept();
    // A held key presses once.
    if (!event->isAutoRepeat() && button->isEnabled())
        button->click();
    return true;
}

} // namespace inkfold
