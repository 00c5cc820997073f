#pragma once
// One switch for everything that moves on its own (spinners, running progress bars, the
// caret's blink, the theme fade): the screenshot program freezes it so that every picture
// shows the same frame.

namespace inkfold::motion {

bool frozen();
void setFrozen(bool frozen);

} // namespace inkfold::motion
