#pragma once
// Applies a theme to the whole application and lets the old look fade out over the root:
// a picture of the root taken before the change is laid on top (it takes no input and no
// focus) and its opacity runs to 0. Without a visible root, a duration of 0, frozen motion
// or animations turned off on the desktop, the theme just changes.

#include "app/ui/Theme.h"

#include <chrono>

class QWidget;

namespace inkfold {

void applyThemeWithFade(QWidget *root, const Theme &theme, std::chrono::milliseconds duration);

} // namespace inkfold
