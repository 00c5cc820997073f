/*
 * Keeps what the user enters within a grapheme limit by restoring or cutting the text after each
 * edit. Edit signals snapshot the last text within the limit, with its caret and whether a
 * selection was open. The user's edits and each input-method event then check the new text against
 * that snapshot. `_enforcing` stops the text, caret and selection signals raised by the field's
 * own `setText` from calling back in.
 */
#include "app/ui/widgets/ComposingLineEdit.h"

#include "app/support/Text.h"

#include <QInputMethodEvent>

#include <algorithm>

namespace inkfold {

ComposingLineEdit::ComposingLineEdit(QWidget *parent) : QLineEdit(parent)
{
    // textEdited comes from the user only (typing, pasting, committing), never from setText.
    connect(this, &QLineEdit::textEdited, this, [this] { enforceLimit(); });
    // Also runs for `setText`, but records only a text within the limit while no composition is
    // open, so `_lastText` is always one the limit allows.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (!_enforcing && !isComposing() && (_maxGraphemes <= 0 || graphemeCount(text()) <= _maxGraphemes))
            remember();
    });
    // Caret moves over an unchanged text update the snapshot, so a rejected keystroke puts the
    // caret back where it was.
    connect(this, &QLineEdit::cursorPositionChanged, this, [this] {
        if (!_enforcing && text() == _lastText)
            remember();
    });
    connect(this, &QLineEdit::selectionChanged, this, [this] {
        if (!_enforcing && text() == _lastText)
            remember();
    });
}

void ComposingLineEdit::setMaxGraphemes(int graphemes)
{
    _maxGraphemes = std::max(0, graphemes);
}

bool ComposingLineEdit::compositionJustEnded() const
{
    return !isComposing() && _compositionEnded != std::chrono::steady_clock::time_point()
           && std::chrono::steady_clock::now() - _compositionEnded < _compositionGrace;
}

void ComposingLineEdit::inputMethodEvent(QInputMethodEvent *event)
{
    QLineEdit::inputMethodEvent(event);
    // The event carries the whole pre-edit as it stands now.
    const bool wasComposing = isComposing();
    _preedit = event->preeditString();
    if (wasComposing && !isComposing())
        _compositionEnded = std::chrono::steady_clock::now();
    enforceLimit();
}

void ComposingLineEdit::remember()
{
    _lastText = text();
    _lastCursor = cursorPosition();
    _lastCollapsed = !hasSelectedText();
}

void ComposingLineEdit::enforceLimit()
{
    if (_maxGraphemes <= 0 || isComposing() || _enforcing)
        return;
    const QString now = text();
    if (graphemeCount(now) <= _maxGraphemes) {
        remember();
        return;
    }
    _enforcing = true;
    // With a limit of 5, a last text "abcde" and a collapsed caret at 2, typing "x" restores
    // "abcde" with the caret at 2. A paste over a selection is instead cut to its first 5
    // graphemes.
    if (_lastCollapsed && graphemeCount(_lastText) == _maxGraphemes) {
        // Typing into a full field changes nothing.
        setText(_lastText);
        setCursorPosition(std::min(_lastCursor, int(_lastText.size())));
    } else {
        const int keep = int(graphemePrefixLength(now, _maxGraphemes));
        // Read before `setText`, which moves the caret to the end.
        const int cursor = std::min(cursorPosition(), keep);
        setText(now.left(keep));
        setCursorPosition(cursor);
    }
    _enforcing = false;
    remember();
}

} // namespace inkfold
