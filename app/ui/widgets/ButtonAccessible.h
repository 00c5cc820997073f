#pragma once
// How accessibility reads the buttons that show an icon or a drawn face instead of text
// (IconButton, MenuButton): named by their tooltip's text, described only by what their owner
// says (never by the tooltip's markup, which Qt's own reading falls back to), with the keys
// that press them as their shortcut (the Accelerator text and the press action's key
// binding), checkable ones as check boxes, menu buttons as menu buttons that open their menu.

namespace inkfold {

// Installs the reading once per process; the buttons call it when they are made.
void installButtonAccessibility();

} // namespace inkfold
