#pragma once
// How accessibility reads the buttons that show an icon or a drawn face instead of text
// (IconButton, MenuButton): named by their tooltip's text, described only by what their owner
// says (never by the tooltip's markup, which Qt's own reading falls back to), with the keys
// that press them as their shortcut (the Accelerator text and the press action's key
// binding), checkable ones as check boxes, menu buttons as menu buttons that open their menu.
// A button of a row of exclusive choices reads as a radio button, while Tab still stops on
// each (auto-exclusive buttons would leave the unchosen ones out of the Tab chain).

class QAbstractButton;

namespace inkfold {

// Marks a checkable button as one of a row of which exactly one is chosen.
void markExclusiveChoice(QAbstractButton *button);

// Marks a button that opens an address (a web page, a mail) as a link, pressed as a
// button is.
void markLink(QAbstractButton *button);

// Installs the reading once per process; the buttons call it when they are made.
void installButtonAccessibility();

} // namespace inkfold
