#pragma once
// Sizes on the screens: a point of the layout tables is one device-independent pixel, and
// sizes that follow the user's text size are multiplied by one text scale s (1 at the
// default text size; tests and the screenshot program set it).

#include <QFont>

namespace inkfold::metrics {

double textScale();
void setTextScale(double scale);

// A size that follows the text size: points · s.
inline double scaled(double points) { return points * textScale(); }

// The application font at `points` of text size (scaled), in pixels, with a CSS weight
// (400 regular, 500 medium, 600 semibold).
QFont font(double points, int weight = 400);

} // namespace inkfold::metrics
