#pragma once
// A text area's inner area (its viewport) passes the focus on to the area, so Qt's reading
// would report it focused beside the area itself: two objects with the focus for a screen
// reader. Viewports of scroll areas read as never focused; the area alone has the focus.

namespace inkfold {

// Installs that reading once per process; text areas call it when they are made.
void installViewportAccessibility();

} // namespace inkfold
