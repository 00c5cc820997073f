#pragma once
// One switch for everything that moves on its own (spinners, running progress bars, the
// caret's blink, the theme fade): the screenshot program freezes it so that every picture
// shows the same frame. The desktop may also ask for reduced motion (animations turned off):
// the host says how to ask, and what moves asks when it starts to move, so a change on the
// desktop counts from the next animation on.

#include <functional>

namespace inkfold::motion {

bool frozen();
void setFrozen(bool frozen);

// How to ask the desktop whether animations are off; none: they are on.
void setReducedQuery(std::function<bool()> query);
// The desktop has turned animations off (asked now).
bool reduced();
// Nothing may move now: frozen, or reduced by the desktop.
bool still();

} // namespace inkfold::motion
