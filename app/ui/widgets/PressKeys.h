#pragma once
// Enter and Return press a focused button, as Space does, the way the desktop's own
// buttons behave. Only a bare key counts (the keypad's Enter too): with Ctrl, Alt, Shift
// or Super held the key is left to the window's key map, where Ctrl+Return pastes the
// selected result.

class QAbstractButton;
class QKeyEvent;

namespace inkfold {

bool isPressKey(const QKeyEvent *event);
// Clicks an enabled button for a press key and accepts the event; false for any other key.
bool pressOnEnter(QAbstractButton *button, QKeyEvent *event);

} // namespace inkfold
